#include "translate.h"

#include "byteforms.h"
#include "datetimeliterals.h"
#include "processes.h"

#include <set>

namespace sqltext {

namespace {

bool isName(const Token& k)
{
    return k.kind == Token::Word || k.kind == Token::Bracketed;
}

// Words that follow a table name without being its alias.
bool notAnAlias(const std::string& w)
{
    static const std::set<std::string> words = {
        "where", "holdlock", "noholdlock", "readpast", "shared", "on", "join", "inner", "left", "right", "full",
        "cross", "outer", "set", "values", "group", "order", "having", "union", "select", "from", "at", "for",
        "compute", "plan", "with", "index", "insert", "update", "delete", "begin", "commit", "rollback", "if",
        "exec", "execute", "lock", "into", "natural", "using"};
    return words.count(w) > 0;
}

bool clauseAfterCondition(const std::string& w)
{
    return w == "group" || w == "order" || w == "having" || w == "union" || w == "compute" || w == "for"
           || w == "plan";
}

bool aggregate(const std::string& w)
{
    return w == "count" || w == "sum" || w == "min" || w == "max" || w == "avg" || w == "group_concat"
           || w == "total" || w == "count_big";
}

class Translator {
public:
    Translator(const Statement& st, const TranslateContext& ctx) : m_st(st), m_t(st.tokens), m_ctx(ctx) {}

    Translation run(const DatetimeUses& uses)
    {
        m_r = Translation();
        m_uses = &uses;
        emit();
        return m_r;
    }

private:
    size_t next(size_t i) const
    {
        ++i;
        while (i < m_t.size() && m_t[i].kind == Token::Space)
            ++i;
        return i;
    }

    std::string word(size_t i) const
    {
        return i < m_t.size() && m_t[i].kind == Token::Word ? lower(m_t[i].text) : std::string();
    }

    std::string aliasAfter(size_t j) const
    {
        size_t n = next(j);
        if (n >= m_t.size())
            return {};
        if (word(n) == "as")
            n = next(n);
        if (n >= m_t.size() || !isName(m_t[n]))
            return {};
        if (m_t[n].kind == Token::Word && (notAnAlias(lower(m_t[n].text)) || m_t[n].text[0] == '@'))
            return {};
        return m_t[n].text;
    }

    // A dotted name from i: db.owner.table, owner.table, db..table or table. Returns the
    // index of its last token.
    size_t tableName(size_t i)
    {
        std::vector<std::string> parts{m_t[i].text};
        size_t j = i;
        for (;;) {
            const size_t dot = j + 1;
            if (dot < m_t.size() && m_t[dot].kind == Token::Punct && m_t[dot].text == ".") {
                if (dot + 1 < m_t.size() && isName(m_t[dot + 1])) {
                    parts.push_back(m_t[dot + 1].text);
                    j = dot + 1;
                    continue;
                }
                if (dot + 1 < m_t.size() && m_t[dot + 1].kind == Token::Punct && m_t[dot + 1].text == ".") {
                    parts.push_back("");   // db..table: the default owner
                    j = dot;
                    continue;
                }
            }
            break;
        }
        std::string db, owner;
        const std::string table = parts.back();
        if (parts.size() >= 2)
            owner = parts[parts.size() - 2];
        if (parts.size() >= 3)
            db = parts[parts.size() - 3];
        if (m_st.verb == "select" && lower(db) == "master" && lower(table) == "sysprocesses"
            && (owner.empty() || lower(owner) == "dbo")) {
            // The session's copy, filled when the statement runs; a reference without an
            // alias keeps working through the table's own name.
            const std::string alias = aliasAfter(j);
            m_r.tables.push_back({sysprocesses::Table, alias, m_depth == 0, false, true});
            m_out += "temp." + quoteIdentifier(sysprocesses::Table) + (alias.empty() ? " AS sysprocesses" : "");
            return j;
        }
        if (!db.empty() && db != m_ctx.currentDatabase && m_r.error.empty())
            m_r.error = db + "." + owner + "." + table;
        const std::string storage = m_ctx.resolve ? m_ctx.resolve(owner, table) : storageName(owner, table);
        if (m_isTarget && m_r.target.empty())
            m_r.target = storage;
        m_r.tables.push_back({storage, aliasAfter(j), m_depth == 0, m_isTarget});
        m_out += quoteIdentifier(storage);
        return j;
    }

    void noteClause(const std::string& w)
    {
        if (m_depth != 0)
            return;
        const bool select = m_st.verb == "select";
        if (w == "from" && select && m_r.selectListEnd == Translation::none) {
            m_r.selectListEnd = m_out.size();
            m_inSelectList = false;
        }
        if (w == "from" && !select && (m_st.verb == "update" || m_sawDeleteTarget))
            m_r.joinedUpdate = true;
        if (w == "where" && m_r.whereBegin == Translation::none && m_r.whereEnd == Translation::none)
            m_pendingWhere = true;
        if (clauseAfterCondition(w) && m_r.whereEnd == Translation::none
            && (m_r.whereBegin != Translation::none || !m_r.tables.empty()))
            m_r.whereEnd = m_out.size();
        if (w == "distinct" || w == "group" || w == "having" || w == "union" || w == "into" || w == "compute")
            m_notSimple = true;
    }

    void emit();

    // A column of the statement's tables so far, by its name.
    std::optional<ColumnFormat> columnNamed(const std::string& name) const
    {
        for (const TableUse& t : m_r.tables)
            if (!t.system)
                if (std::optional<ColumnFormat> c = m_ctx.columnFormat(t.storage, name))
                    return c;
        return std::nullopt;
    }

    const Statement& m_st;
    const std::vector<Token>& m_t;
    const TranslateContext& m_ctx;
    const DatetimeUses* m_uses = nullptr;
    size_t m_closeAfter = std::string::npos;   // the token after which a comparison's column ends
    Translation m_r;
    std::string m_out;
    int m_depth = 0;
    bool m_isTarget = false;
    bool m_pendingWhere = false;
    bool m_inSelectList = true;
    bool m_notSimple = false;
    bool m_sawDeleteTarget = false;
};

void Translator::emit()
{
    std::string& out = m_out;
    out.clear();
    bool expectTable = false;    // the next name is a table
    bool inFromList = false;     // a comma brings another table
    bool afterTable = false;     // just after a table name (hints may follow)
    bool fromSubquery = false;
    const std::string verb = m_st.verb;

    for (size_t i = 0; i < m_t.size(); ++i) {
        const Token& k = m_t[i];
        const std::string w = k.kind == Token::Word ? lower(k.text) : std::string();

        if (k.kind == Token::Punct && k.text == "(") {
            if (expectTable && m_depth == 0 && verb == "select")
                fromSubquery = true;
            ++m_depth;
        }
        if (k.kind == Token::Punct && k.text == ")")
            --m_depth;
        if (m_pendingWhere && k.kind != Token::Space) {
            m_r.whereBegin = out.size();
            m_pendingWhere = false;
        }
        // A datetime column compared with a literal compares at its precision.
        if (const auto wrap = m_uses->compared.find(i); wrap != m_uses->compared.end()) {
            const AseKind kind = wrap->second.second;
            out += kind == AseKind::SmallDateTime ? "orvantis_smalldatetime("
                 : kind == AseKind::Date          ? "orvantis_date("
                 : kind == AseKind::Time          ? "orvantis_time("
                 : kind == AseKind::BigDateTime   ? "orvantis_bigdatetime("
                 : kind == AseKind::BigTime       ? "orvantis_bigtime("
                                                  : "orvantis_datetime(";
            m_closeAfter = wrap->second.first;
        }
        if (m_closeAfter != std::string::npos && i == m_closeAfter + 1) {
            out += ")";
            m_closeAfter = std::string::npos;
        }

        if (expectTable && isName(k) && !(k.kind == Token::Word && (w == "from" || w == "into"))) {
            i = tableName(i);
            expectTable = false;
            m_isTarget = false;
            afterTable = true;
            continue;
        }

        if (k.kind == Token::Word) {
            if (w == "holdlock" || w == "noholdlock" || w == "shared" || w == "readpast") {
                m_r.holdlock = m_r.holdlock || w == "holdlock";
                m_r.noholdlock = m_r.noholdlock || w == "noholdlock";
                m_r.readpast = m_r.readpast || w == "readpast";
                continue;
            }
            if ((w == "datalength" || w == "convert") && m_ctx.columnFormat) {
                if (const auto form = byteForm(m_t, i, [this](const std::string& name) { return columnNamed(name); })) {
                    out += form->first;
                    i = form->second;
                    continue;
                }
            }
            const auto var = m_ctx.variables.find(w);
            if (var != m_ctx.variables.end()) {
                out += var->second;
                continue;
            }
            if (m_inSelectList && m_depth == 0 && verb == "select" && aggregate(w) && next(i) < m_t.size()
                && m_t[next(i)].text == "(")
                m_notSimple = true;
            if (w == "top" && verb == "select") {
                const size_t n = next(i);
                if (n < m_t.size() && m_t[n].kind == Token::Number) {
                    m_r.limit = std::stoll(m_t[n].text);
                    i = n;
                    continue;
                }
            }
            if (w == "getdate") {
                // The clock at ASE's precision, as a datetime column keeps it.
                out += "orvantis_datetime(strftime('%Y-%m-%d %H:%M:%f','now','localtime'))";
                const size_t open = next(i);
                const size_t close = open < m_t.size() ? next(open) : open;
                if (close < m_t.size() && m_t[close].text == ")")
                    i = close;
                continue;
            }
            if (w == "isnull") {
                out += "ifnull";
                continue;
            }
            noteClause(w);
            if (w == "from" || w == "join" || w == "into") {
                expectTable = true;
                inFromList = w == "from" && verb != "delete";
                m_isTarget = (verb == "delete" && !m_sawDeleteTarget) || w == "into";
                if (verb == "delete" && w == "from")
                    m_sawDeleteTarget = true;
                out += k.text;
                continue;
            }
            if (w == "update" && i == 0) {
                expectTable = true;
                m_isTarget = true;
                out += k.text;
                continue;
            }
            if (w == "delete" && i == 0) {
                out += k.text;
                const size_t n = next(i);
                if (n < m_t.size() && lower(m_t[n].text) != "from") {
                    out += " FROM";   // Transact-SQL allows DELETE without FROM
                    expectTable = true;
                    m_isTarget = true;
                    m_sawDeleteTarget = true;
                }
                continue;
            }
            if (w == "insert" && i == 0) {
                out += k.text;
                const size_t n = next(i);
                if (n < m_t.size() && lower(m_t[n].text) != "into") {
                    out += " INTO";
                    expectTable = true;
                    m_isTarget = true;
                }
                continue;
            }
            if (w == "truncate") {
                out += "DELETE FROM";
                const size_t n = next(i);
                if (n < m_t.size() && lower(m_t[n].text) == "table")
                    i = n;
                expectTable = true;
                m_isTarget = true;
                continue;
            }
            static const std::set<std::string> clauseWords = {
                "where", "group", "order", "having", "union", "set", "values", "on", "select",
                "inner", "left", "right", "outer", "cross", "join"};
            if (clauseWords.count(w)) {
                inFromList = false;
                afterTable = false;   // an alias keeps it: "FROM a x, b"
            }
            out += k.text;
            continue;
        }

        switch (k.kind) {
        case Token::Bracketed: out += quoteIdentifier(k.text); break;
        // With quoted_identifier off (ASE's default), "..." is a string.
        case Token::DoubleQuoted: out += quoteString(k.text); break;
        case Token::String: {
            const auto typed = m_uses->literals.find(i);
            if (typed == m_uses->literals.end()) {
                out += quoteString(k.text);
                break;
            }
            const auto stored = datetimeinput::toStorage(k.text, typed->second, m_ctx.dateOrder);
            if (!stored && m_r.badLiteral.empty())
                m_r.badLiteral = k.text;
            out += quoteString(stored ? *stored : k.text);
            break;
        }
        case Token::Hex: out += "X'" + std::string(k.text.size() % 2 ? "0" : "") + k.text + "'"; break;
        case Token::Punct:
            if (k.text == "," && inFromList && m_depth == 0 && afterTable)
                expectTable = true;
            if (k.text == "(" && afterTable) {
                // A table hint such as (index name): skipped, SQLite plans for itself.
                const size_t n = next(i);
                if (n < m_t.size() && lower(m_t[n].text) == "index") {
                    size_t j = n;
                    while (j < m_t.size() && m_t[j].text != ")")
                        ++j;
                    i = j;
                    --m_depth;
                    continue;
                }
            }
            out += k.text;
            break;
        case Token::Space:
            out += " ";
            break;
        default:
            out += k.text;
            break;
        }
    }
    if (m_closeAfter != std::string::npos)
        out += ")";
    if (m_r.whereEnd == Translation::none)
        m_r.whereEnd = out.size();
    bool topTables = false;
    for (const TableUse& t : m_r.tables)
        topTables = topTables || t.topLevel;
    m_r.simpleSelect = verb == "select" && topTables && !fromSubquery && !m_notSimple
                       && m_r.selectListEnd != Translation::none;
    if (m_r.limit >= 0)
        out += " LIMIT " + std::to_string(m_r.limit);
    m_r.sql = std::move(out);
}

} // namespace

std::string Translation::withCondition(const std::string& extra) const
{
    if (whereBegin != none)
        return sql.substr(0, whereBegin) + "(" + sql.substr(whereBegin, whereEnd - whereBegin) + ") AND " + extra + " "
               + sql.substr(whereEnd);
    return sql.substr(0, whereEnd) + " WHERE " + extra + " " + sql.substr(whereEnd);
}

std::string Translation::condition() const
{
    return whereBegin == none ? std::string() : sql.substr(whereBegin, whereEnd - whereBegin);
}

std::string Translation::reference(const TableUse& t)
{
    return t.alias.empty() ? quoteIdentifier(t.storage) : quoteIdentifier(t.alias);
}

Translation translate(const Statement& st, const TranslateContext& ctx)
{
    Translator translator(st, ctx);
    const DatetimeUses none;
    Translation r = translator.run(none);
    if (!ctx.columns || r.tables.empty())
        return r;
    const DatetimeUses uses = datetimeLiterals(st, r.tables, ctx.columns);
    return uses.empty() ? r : translator.run(uses);
}

} // namespace sqltext
