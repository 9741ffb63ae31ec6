// INSERT, UPDATE and DELETE as ASE runs them: the rows an UPDATE or DELETE looks for are
// locked for update while it looks; each row changed (triggers' rows too) is locked
// exclusively to the end of the transaction. A change that meets another session's lock is
// undone in the file, the lock waited for, and the statement run again.
#include "session.h"

#include "aseerrors.h"
#include "schema.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

struct Finalizer {
    sqlite3_stmt* st = nullptr;
    ~Finalizer() { sqlite3_finalize(st); }
};

const sqltext::TableUse* targetUse(const sqltext::Translation& tr)
{
    for (const auto& t : tr.tables)
        if (t.target)
            return &t;
    return nullptr;
}

// The statement kept to the first `limit` rows its condition selects (0: every row), as
// set rowcount keeps an update or a delete (Reference Manual: Commands, "set", rowcount).
// Which rows ASE takes is its own; here the first in the scan.
std::string limitedChange(const sqltext::Statement& st, const sqltext::Translation& tr, long long limit)
{
    const sqltext::TableUse* use = targetUse(tr);
    if (limit <= 0 || !use || tr.joinedUpdate || (st.verb != "update" && st.verb != "delete"))
        return tr.sql;
    const std::string reference = sqltext::Translation::reference(*use);
    const std::string condition = tr.condition();
    return tr.withCondition(reference + ".rowid IN (SELECT " + reference + ".rowid FROM "
                            + sqltext::quoteIdentifier(use->storage)
                            + (use->alias.empty() ? "" : " " + sqltext::quoteIdentifier(use->alias))
                            + (condition.empty() ? "" : " WHERE " + condition) + " LIMIT " + std::to_string(limit)
                            + ")");
}

} // namespace

// Rows other transactions changed whose values before the change meet the statement's
// condition: the condition is run over each before-image in place of the table (a common
// table expression of the table's name hides the table).
std::vector<int64_t> Session::qualifyingBeforeImages(const sqltext::Translation& tr, const sqltext::TableUse& use,
                                                     SharedTable& table)
{
    std::vector<int64_t> out;
    const auto images = table.othersBeforeImages(&m_owner);
    if (images.empty())
        return out;
    const std::string condition = tr.condition();
    const auto& columns = table.columns();
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += sqltext::quoteIdentifier(columns[i]) + ", ";
        marks += "?" + std::to_string(i + 1) + ", ";
    }
    const std::string sql = "WITH " + sqltext::quoteIdentifier(use.storage) + "(" + names + "_orvantis_rowid) AS (VALUES ("
                            + marks + "?" + std::to_string(columns.size() + 1) + ")) SELECT 1 FROM "
                            + sqltext::quoteIdentifier(use.storage) + (use.alias.empty() ? "" : " " + sqltext::quoteIdentifier(use.alias))
                            + (condition.empty() ? "" : " WHERE " + condition);
    Finalizer st;
    const bool evaluable = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.st, nullptr) == SQLITE_OK && st.st;
    for (const auto& [rowid, image] : images) {
        if (!image.existed)
            continue;   // a row another transaction inserted is in the file: the scan meets it
        bool qualifies = true;   // a condition we cannot run over a row alone: wait to be safe
        if (evaluable && image.values.size() == columns.size()) {
            sqlite3_reset(st.st);
            for (size_t i = 0; i < image.values.size(); ++i)
                image.values[i].bindTo(st.st, int(i + 1));
            sqlite3_bind_int64(st.st, int(columns.size() + 1), rowid);
            qualifies = sqlite3_step(st.st) == SQLITE_ROW;
        }
        if (qualifies)
            out.push_back(rowid);
    }
    return out;
}

// The update locks an UPDATE or DELETE takes on the rows it looks for: those its
// condition selects now and those it selected before another transaction changed them.
bool Session::lockCandidates(const sqltext::Translation& tr, Bytes& out, Outcome& failure)
{
    const sqltext::TableUse* use = targetUse(tr);
    if (!use)
        return true;
    SharedTable& table = sharedTable(use->storage);
    const std::string condition = tr.condition();
    const std::string sql = "SELECT " + sqltext::Translation::reference(*use) + ".rowid FROM "
                            + sqltext::quoteIdentifier(use->storage)
                            + (use->alias.empty() ? "" : " " + sqltext::quoteIdentifier(use->alias))
                            + (condition.empty() ? "" : " WHERE " + condition);
    std::vector<int64_t> rowids;
    {
        Finalizer st;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.st, nullptr) != SQLITE_OK || !st.st)
            return true;   // the statement itself will say what is wrong
        while (sqlite3_step(st.st) == SQLITE_ROW)
            rowids.push_back(sqlite3_column_int64(st.st, 0));
    }
    for (int64_t rowid : qualifyingBeforeImages(tr, *use, table))
        rowids.push_back(rowid);
    std::vector<LockKey> keys;
    for (int64_t rowid : rowids)
        keys.push_back(table.keyFor(rowid));
    std::sort(keys.begin(), keys.end(), [](const LockKey& a, const LockKey& b) { return a.number < b.number; });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const LockKey& key : keys) {
        if (!waitForLock(key, LockMode::Update, true, out, failure))
            return false;
        m_statementUpdateLocks.push_back(key);
    }
    return true;
}

Session::Outcome Session::runChange(const sqltext::Statement& st, const sqltext::Translation& tr, Bytes& out)
{
    if (m_server.takeDeadlockNext()) {
        // Chosen as the deadlock victim: ASE rolls the victim's transaction back.
        rollbackAll();
        return fail(out, aseerrors::deadlock(m_spid));
    }
    // A character the server's set has not, sent by a client whose set has it.
    if (m_server.charset() != m_clientCharset)
        for (const auto& k : st.tokens)
            if (k.kind == sqltext::Token::String && !representable(k.text, m_server.charset()))
                return fail(out, aseerrors::clientCharsConversion());
    Outcome failure;
    std::vector<std::string> readOnly;
    for (const auto& t : tr.tables)
        if (!t.target)
            readOnly.push_back(t.storage);
    if (m_isolation > 0 && !readOnly.empty() && !waitForTableReaders(readOnly, false, out, failure))
        return failure;
    const bool looksForRows = (st.verb == "update" || st.verb == "delete") && !tr.joinedUpdate;
    const std::string sql = limitedChange(st, tr, m_rowLimit);
    long long count = 0;
    for (;;) {
        m_triggerRollback = TriggerRollback::None;
        if (looksForRows && !lockCandidates(tr, out, failure))
            return failure;
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failFromSqlite(out, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
        m_guard->beginStatement();
        Finalizer statement;
        int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement.st, nullptr);
        if (rc == SQLITE_OK && statement.st)
            rc = sqlite3_step(statement.st);
        const int code = sqlite3_extended_errcode(m_db);
        const std::string text = sqlite3_errmsg(m_db);
        if (const auto conflict = m_guard->conflict()) {
            sqlite3_finalize(statement.st);
            statement.st = nullptr;
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_guard->abandonStatement();
            if (!waitForLock(*conflict, conflict->kind == LockKind::Table ? LockMode::IntentExclusive : LockMode::Exclusive,
                             true, out, failure))
                return failure;
            continue;
        }
        if (rc != SQLITE_DONE && rc != SQLITE_OK && rc != SQLITE_ROW) {
            sqlite3_finalize(statement.st);
            statement.st = nullptr;
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_guard->abandonStatement();
            return failFromSqlite(out, code, text);
        }
        sqlite3_finalize(statement.st);
        statement.st = nullptr;
        // The count is the statement's own rows. What ASE reports when a trigger of the
        // statement changes other rows is not documented publicly; SQLite leaves trigger
        // changes out of sqlite3_changes(), and so do we.
        count = sqlite3_changes(m_db);
        if (m_triggerRollback == TriggerRollback::Statement) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_guard->abandonStatement();
            count = 0;
        } else {
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            m_guard->finishStatement();
        }
        break;
    }
    // A trigger's "rollback transaction" ends the transaction, this statement's changes
    // with it, and no error is raised (Transact-SQL User's Guide, "Rolling back
    // triggers"). The count it leaves is not documented: the statement's own is kept.
    // Whether the rest of the batch runs we did not find said for ASE; SQL Server, of the
    // same lineage, documents the batch cancelled, and so it ends here (a guess).
    const bool transactionEnded = m_triggerRollback == TriggerRollback::Transaction;
    if (transactionEnded)
        rollbackAll();
    Outcome o;
    o.stopBatch = transactionEnded;
    o.hasCount = true;
    o.count = count;
    m_rowCount = o.count;
    if (st.verb == "insert" && m_triggerRollback == TriggerRollback::None)
        afterInsert(tr.target);
    m_triggerRollback = TriggerRollback::None;
    return o;
}

void Session::afterInsert(const std::string& target)
{
    m_identity = "0";
    if (target.empty())
        return;
    for (const auto& c : schema::tableColumns(m_db, target)) {
        if (!c.type.identity)
            continue;
        Finalizer st;
        sqlite3_prepare_v2(m_db, ("SELECT " + sqltext::quoteIdentifier(c.name) + " FROM main." + sqltext::quoteIdentifier(target)
                                  + " WHERE rowid = last_insert_rowid()").c_str(),
                           -1, &st.st, nullptr);
        if (st.st && sqlite3_step(st.st) == SQLITE_ROW && sqlite3_column_text(st.st, 0))
            m_identity = reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0));
    }
}
