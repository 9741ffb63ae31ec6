// Running language batches: Transact-SQL statements, set options, @@ variables, catalog
// procedures called by name; reads and writes go to reads.cpp and writes.cpp.
#include "session.h"

#include "aseerrors.h"
#include "catalog.h"
#include "schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

using sqltext::Statement;
using sqltext::Token;

namespace {

std::vector<Token> significant(const std::vector<Token>& tokens)
{
    std::vector<Token> out;
    for (const Token& t : tokens)
        if (t.kind != Token::Space)
            out.push_back(t);
    return out;
}

std::string word(const std::vector<Token>& t, size_t i)
{
    return i < t.size() && t[i].kind == Token::Word ? sqltext::lower(t[i].text) : std::string();
}

bool isDataChange(const std::string& verb)
{
    return verb == "insert" || verb == "update" || verb == "delete" || verb == "truncate";
}

// The command sysprocesses shows while a statement runs: its verb, EXECUTE for a procedure.
std::string commandName(const std::string& verb)
{
    if (verb == "exec" || verb == "execute" || catalog::isCatalogProcedure(verb))
        return "EXECUTE";
    std::string out = verb;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

void Session::runBatch(const std::string& text)
{
    std::string unclosed;
    const auto statements = sqltext::splitBatch(sqltext::tokenize(text, &unclosed));
    Bytes out;
    if (!unclosed.empty()) {
        // The whole batch is refused, as a batch that does not parse is.
        fail(out, aseerrors::unclosedQuote(unclosed));
        tokens::done(out, tokens::DoneError, m_tranCount > 0, 0);
        send(out);
        return;
    }
    m_columnCache.clear();   // another session may have changed the schema since
    // Each statement ends with a DONE, before anything of the next one; the last one of the
    // batch carries no "more" bit, so a statement's DONE is written once another statement
    // is about to run (or the batch ends). A statement its IF skips sends nothing, so a
    // batch whose last statement is skipped ends with a DONE of its own.
    bool pending = false;
    unsigned pendingStatus = 0;
    long long pendingCount = 0;
    tokens::DoneKind pendingKind = tokens::Done;
    bool pendingInTransaction = false;
    for (const Statement& st : statements) {
        m_cancelled = false;
        m_charsLost = false;
        if (pending)
            tokens::done(out, pendingStatus | tokens::DoneMore, pendingInTransaction, pendingCount, pendingKind);
        pending = false;
        const Outcome o = runStatement(st, out);
        endStatement();
        if (!o.ran)
            continue;
        if (m_charsLost)
            fail(out, aseerrors::charsLostForClient(), false);
        pending = true;
        pendingStatus = (o.error ? unsigned(tokens::DoneError) : 0u) | (o.hasCount ? unsigned(tokens::DoneCount) : 0u);
        pendingCount = o.count;
        pendingKind = o.procedure ? tokens::DoneProc : tokens::Done;
        pendingInTransaction = m_tranCount > 0;
        // An attention that came as the statement ended ends the batch here, as one within
        // it does: the batch's last DONE acknowledges it.
        if (o.cancelled || m_io.takeWaitingCancel()) {
            pendingStatus = tokens::DoneAttention;
            m_server.wireLog("CANCEL");
            break;
        }
        if (o.stopBatch || m_io.failed())
            break;
        if (out.size() > 8192) {
            m_io.write(out.data);
            out.data.clear();
        }
    }
    tokens::done(out, pending ? pendingStatus : 0, m_tranCount > 0, pending ? pendingCount : 0,
                 pending ? pendingKind : tokens::Done);
    send(out);
}

Session::Outcome Session::fail(Bytes& out, const tokens::Message& message, bool stopBatch)
{
    tokens::Message m = message;
    m.server = "ORVANTIS_TDS";
    if (m_clientCharset != Charset::Utf8) {
        bool lost = false;
        std::string text;
        fromUtf8(m.text.data(), m.text.size(), m_clientCharset, text, lost);
        m.text = text;
    }
    if (m.number != 2403)
        m_lastError = m.number;
    tokens::eed(out, m, m_tranCount > 0);
    Outcome o;
    o.error = true;
    o.stopBatch = stopBatch;   // we end the batch at its first error
    return o;
}

Session::Outcome Session::failFromSqlite(Bytes& out, int code, const std::string& text)
{
    if (m_cancelled) {
        Outcome o;
        o.cancelled = true;
        return o;
    }
    const auto marker = text.find("orvantis:584:");
    if (marker != std::string::npos)
        return fail(out, aseerrors::identityInsert(text.substr(marker + 13)));
    return fail(out, aseerrors::fromSqlite(code, text));
}

std::map<std::string, std::string> Session::variables() const
{
    return {{"@@identity", m_identity},
            {"@@rowcount", std::to_string(m_rowCount)},
            {"@@trancount", std::to_string(m_tranCount)},
            {"@@spid", std::to_string(m_spid)},
            {"@@error", std::to_string(m_lastError)},
            {"@@textsize", std::to_string(m_textSize)},
            {"@@isolation", std::to_string(m_isolation)},
            {"@@servername", "'ORVANTIS_TDS'"},
            {"@@version", "'" + m_server.options().product + " (Orvantis TDS test server on SQLite)'"}};
}

bool Session::conditionHolds(const std::vector<Token>& condition) const
{
    // The conditions FreeTDS sends: "@@TRANCOUNT > 0". Other conditions hold.
    const auto t = significant(condition);
    if (t.size() != 3 || t[0].kind != Token::Word || t[2].kind != Token::Number)
        return true;
    const auto vars = variables();
    const auto v = vars.find(sqltext::lower(t[0].text));
    if (v == vars.end())
        return true;
    const long long left = std::atoll(v->second.c_str());
    const long long right = std::atoll(t[2].text.c_str());
    const std::string op = t[1].text;
    if (op == ">") return left > right;
    if (op == "<") return left < right;
    if (op == "=") return left == right;
    if (op == ">=") return left >= right;
    if (op == "<=") return left <= right;
    if (op == "<>" || op == "!=") return left != right;
    return true;
}

Session::Outcome Session::runStatement(const Statement& st, Bytes& out)
{
    if (!st.condition.empty() && !conditionHolds(st.condition)) {
        Outcome skipped;
        skipped.ran = false;
        return skipped;
    }
    m_lastError = 0;
    const auto t = significant(st.tokens);
    const std::string verb = st.verb;
    showProcess("running", commandName(verb));
    if (verb == "use") {
        const std::string name = t.size() > 1 ? t[1].text : std::string();
        if (!useDatabase(name, out, nullptr))
            return fail(out, aseerrors::unknownDatabase(name));
        return {};
    }
    if (verb == "set")
        return runSet(st, out);
    if (verb == "begin" || verb == "commit" || verb == "rollback" || verb == "save")
        return runTransactionVerb(st, out);
    if (verb == "alter" && word(t, 1) == "table" && word(t, t.size() - 2) == "lock")
        return runAlterLock(st, out);
    if (verb == "exec" || verb == "execute" || catalog::isCatalogProcedure(verb)) {
        ProcCall call;
        size_t i = verb == "exec" || verb == "execute" ? 1 : 0;
        if (i >= t.size())
            return fail(out, aseerrors::syntaxError(verb));
        const std::string name = t[i].text;
        const auto dot = name.rfind('.');
        call.name = dot == std::string::npos ? name : name.substr(dot + 1);
        // Arguments: [@name =] value, separated by commas.
        for (++i; i < t.size(); ++i) {
            std::string argName;
            if (t[i].kind == Token::Word && t[i].text[0] == '@' && i + 2 < t.size() && t[i + 1].text == "=") {
                argName = t[i].text;
                i += 2;
            }
            std::optional<std::string> value = t[i].text;
            if (t[i].kind == Token::Word && sqltext::lower(t[i].text) == "null")
                value.reset();
            call.args.emplace_back(argName, value);
            if (i + 1 < t.size() && t[i + 1].text == ",")
                ++i;
        }
        return runProcedure(call, out, true);
    }
    if (verb == "select") {
        bool handled = false;
        Outcome o = selectVariables(st, out, handled);
        if (handled)
            return o;
    }
    return runSql(st, out);
}

Session::Outcome Session::runSet(const Statement& st, Bytes& out)
{
    const auto t = significant(st.tokens);
    const std::string option = word(t, 1);
    auto number = [&](size_t i) { return i < t.size() && t[i].kind == Token::Number ? std::atoll(t[i].text.c_str()) : -1LL; };
    if (option == "lock") {
        const std::string mode = word(t, 2);
        if (mode == "nowait") {
            m_lockWaitSeconds = 0;
        } else if (mode == "wait") {
            // "set lock wait" alone goes back to waiting without end.
            m_lockWaitSeconds = int(number(3));
        } else {
            return fail(out, aseerrors::syntaxError(t.size() > 2 ? t[2].text : "lock"));
        }
    } else if (option == "transaction" && word(t, 2) == "isolation" && word(t, 3) == "level") {
        const std::string w4 = word(t, 4), w5 = word(t, 5);
        int level = int(number(4));
        if (w4 == "read" && w5 == "uncommitted") level = 0;
        if (w4 == "read" && w5 == "committed") level = 1;
        if (w4 == "repeatable" && w5 == "read") level = 2;
        if (w4 == "serializable") level = 3;
        if (level < 0 || level > 3)
            return fail(out, aseerrors::syntaxError(t.size() > 4 ? t[4].text : "level"));
        m_isolation = level;
    } else if (option == "textsize") {
        // 0 restores the default (Transact-SQL User's Guide, "Selecting text, unitext, and
        // image values").
        const long long size = number(2);
        if (size < 0)
            return fail(out, aseerrors::syntaxError(t.size() > 2 ? t[2].text : "textsize"));
        m_textSize = size == 0 ? 32768 : int(std::min<long long>(size, 2147483647));
    } else if (option == "dateformat") {
        if (!datetimeinput::parseDateOrder(t.size() > 2 ? sqltext::lower(t[2].text) : "", m_dateOrder))
            return fail(out, aseerrors::syntaxError(t.size() > 2 ? t[2].text : "dateformat"));
    } else if (option == "identity_insert") {
        return setIdentityInsert(t, out);
    } else if (option == "rowcount" && t.size() > 2) {
        m_rowLimit = std::atoll(t[2].text.c_str());
    }
    // Other options (nocount, quoted_identifier ...) are accepted and have no effect here.
    return {};
}

// alter table t lock datarows|datapages|allpages: kept in the file's _orvantis_tables.
Session::Outcome Session::runAlterLock(const Statement& st, Bytes& out)
{
    const auto t = significant(st.tokens);
    LockScheme scheme;
    if (t.size() < 5 || !parseLockScheme(t.back().text, scheme))
        return fail(out, aseerrors::syntaxError(t.empty() ? "alter" : t.back().text));
    std::string owner, name = t[2].text;
    if (t.size() >= 7 && t[3].text == ".") {
        owner = t[2].text;
        name = t[4].text;
    }
    const std::string storage = resolveTable(owner, name);
    if (schema::columnsOf(m_db, storage).empty())
        return fail(out, aseerrors::objectNotFound(name));
    const std::string sql = "CREATE TABLE IF NOT EXISTS _orvantis_tables(name TEXT PRIMARY KEY COLLATE NOCASE,"
                            " lock_scheme TEXT, max_rows_per_page INTEGER);"
                            "INSERT INTO _orvantis_tables(name, lock_scheme) VALUES (" + sqltext::quoteString(storage) + ", "
                            + sqltext::quoteString(lockSchemeName(scheme)) + ") ON CONFLICT(name) DO UPDATE SET lock_scheme = excluded.lock_scheme;";
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failFromSqlite(out, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
    sharedTable(storage).setScheme(scheme);
    return {};
}

Session::Outcome Session::selectVariables(const Statement& st, Bytes& out, bool& handled)
{
    // "select @@identity" and the like: typed as ASE types them (@@identity is
    // numeric(38,0)), which SQLite's own answer to "select 5" would not be.
    const auto t = significant(st.tokens);
    handled = false;
    MemResult r;
    std::vector<Value> row;
    const auto vars = variables();
    for (size_t i = 1; i < t.size(); ++i) {
        if (i % 2 == 0) {
            if (t[i].text != ",")
                return {};
            continue;
        }
        const std::string name = word(t, i);
        if (vars.find(name) == vars.end())
            return {};
        ColumnFormat c;
        c.nullable = false;
        if (name == "@@identity") {
            c.type = AseType{AseKind::Numeric, 0, 38, 0, false};
            row.push_back(Value::of(m_identity));
        } else if (name == "@@version" || name == "@@servername") {
            c.type = AseType{AseKind::VarChar, 255, 0, 0, false};
            std::string text = vars.at(name);
            row.push_back(Value::of(text.substr(1, text.size() - 2)));
        } else {
            c.type = AseType{AseKind::Int, 0, 0, 0, false};
            row.push_back(Value::of(std::atoll(vars.at(name).c_str())));
        }
        r.columns.push_back(c);
    }
    if (r.columns.empty())
        return {};
    handled = true;
    r.rows.push_back(row);
    writeMemResult(out, r);
    m_rowCount = 1;
    Outcome o;
    o.hasCount = true;
    o.count = 1;
    return o;
}

Session::Outcome Session::runProcedure(const ProcCall& call, Bytes& out, bool inBatch)
{
    Outcome ended;
    if (catalog::isCatalogProcedure(call.name)
        && !sitOutStall([this] { return m_server.stalls().catalogStalled(); }, out, ended))
        return ended;
    MemResult r;
    if (!catalog::run(m_db, m_database, m_user, call, r))
        return fail(out, aseerrors::unknownProcedure(call.name));
    if (m_io.takeWaitingCancel()) {
        // Cancelled while the result was made: none of it goes out.
        ended.cancelled = true;
        return ended;
    }
    if (m_clientCharset != Charset::Utf8) {
        for (auto& row : r.rows)
            for (Value& v : row)
                if (!v.null) {
                    std::string text;
                    fromUtf8(v.text.data(), v.text.size(), m_clientCharset, text, m_charsLost);
                    v.text = text;
                }
    }
    writeMemResult(out, r);
    // A procedure's select ends with DONEINPROC, then its return status; the DONEPROC
    // that closes the call follows.
    tokens::done(out, tokens::DoneCount | tokens::DoneMore, m_tranCount > 0, static_cast<long long>(r.rows.size()),
                 tokens::DoneInProc);
    tokens::returnStatus(out, 0);
    m_rowCount = static_cast<long long>(r.rows.size());
    Outcome o;
    o.procedure = inBatch;
    return o;
}

std::string Session::resolveTable(const std::string& owner, const std::string& name)
{
    // A bare name is the current user's object if there is one, else dbo's (Reference
    // Manual: Building Blocks, "Identifiers": "If you omit the owner name and you do not own
    // an object by that name, the SAP ASE server looks for objects of that name owned by
    // the Database Owner").
    if (owner.empty() && m_user != "dbo") {
        const std::string own = sqltext::storageName(m_user, name);
        if (!schema::columnsOf(m_db, own).empty() || schema::isView(m_db, own))
            return own;
    }
    return sqltext::storageName(owner, name);
}

std::vector<std::pair<std::string, AseType>> Session::columnTypes(const std::string& storage)
{
    auto it = m_columnCache.find(storage);
    if (it == m_columnCache.end())
        it = m_columnCache.emplace(storage, schema::columnsOf(m_db, storage)).first;
    return it->second;
}

sqltext::TranslateContext Session::translateContext()
{
    sqltext::TranslateContext ctx;
    ctx.currentDatabase = m_database;
    ctx.variables = variables();
    ctx.resolve = [this](const std::string& owner, const std::string& name) { return resolveTable(owner, name); };
    ctx.columns = [this](const std::string& storage) { return columnTypes(storage); };
    ctx.columnFormat = [this](const std::string& storage, const std::string& column) -> std::optional<ColumnFormat> {
        for (const schema::ColumnInfo& c : schema::tableColumns(m_db, storage))
            if (c.name == column) {
                ColumnFormat format;
                format.type = c.type;
                format.nullable = !c.notNull;
                return format;
            }
        return std::nullopt;
    };
    ctx.dateOrder = m_dateOrder;
    return ctx;
}

Session::Outcome Session::runSql(const Statement& st, Bytes& out)
{
    const auto translation = sqltext::translate(st, translateContext());
    if (!translation.error.empty())
        return fail(out, aseerrors::objectNotFound(translation.error));
    if (!translation.badLiteral.empty())
        return fail(out, aseerrors::dateConversion(translation.badLiteral));
    if (st.verb == "select") {
        const auto& tables = translation.tables;
        Outcome failure;
        if (std::any_of(tables.begin(), tables.end(), [](const sqltext::TableUse& t) { return t.system; })
            && !readProcesses(out, failure))
            return failure;
        return runSelect(translation, out);
    }
    if (isDataChange(st.verb))
        return runChange(st, translation, out);
    return runPlain(translation.sql, out);
}

// Statements that neither read nor change rows (create, drop ...): straight to SQLite.
Session::Outcome Session::runPlain(const std::string& sql, Bytes& out)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "error";
        sqlite3_free(error);
        return failFromSqlite(out, sqlite3_extended_errcode(m_db), text);
    }
    m_columnCache.clear();
    return {};
}
