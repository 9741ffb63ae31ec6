// SQLite declares its pre-update hook only when asked; Debian's libsqlite3 is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "changeguard.h"

#include "sqltext.h"

#include <sqlite3.h>

#include <cstring>
#include <set>

namespace {

bool serverOwned(const std::string& table)
{
    const std::string t = sqltext::lower(table);
    return t.rfind("sqlite_", 0) == 0 || t.rfind("_orvantis_", 0) == 0;
}

std::string exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return {};
    std::string text = error ? error : "error";
    sqlite3_free(error);
    return text + "; ";
}

} // namespace

ChangeGuard::ChangeGuard(SharedDatabase& shared, LockOwner& owner, sqlite3* db, TableLookup tables)
    : m_shared(shared)
    , m_owner(owner)
    , m_db(db)
    , m_tables(std::move(tables))
{
    sqlite3_preupdate_hook(m_db, &ChangeGuard::hook, this);
}

ChangeGuard::~ChangeGuard()
{
    sqlite3_preupdate_hook(m_db, nullptr, nullptr);
}

void ChangeGuard::hook(void* self, sqlite3*, int op, const char* database, const char* table, long long oldKey,
                       long long newKey)
{
    if (std::strcmp(database, "main") == 0)
        static_cast<ChangeGuard*>(self)->onChange(op, table, oldKey, newKey);
}

void ChangeGuard::beginStatement()
{
    m_armed = true;
    m_conflict.reset();
    m_touched.clear();
}

void ChangeGuard::onChange(int op, const char* table, int64_t oldKey, int64_t newKey)
{
    if ((!m_armed && !m_undoing) || serverOwned(table))
        return;
    SharedTable& t = m_tables(table);
    if (m_undoing) {
        m_touched.emplace_back(&t, op == SQLITE_INSERT ? newKey : oldKey);
        if (op == SQLITE_UPDATE && newKey != oldKey)
            m_touched.emplace_back(&t, newKey);
        return;
    }
    if (m_conflict)
        return;   // the attempt is rolled back anyway
    // The table's intent lock first: a reader that holds the whole table blocks writers.
    if (!m_shared.locks().tryAcquire(m_owner, t.tableKey(), LockMode::IntentExclusive)) {
        m_conflict = t.tableKey();
        return;
    }
    const bool locked = op == SQLITE_INSERT ? lockRow(t, newKey)
                                            : lockRow(t, oldKey) && (op != SQLITE_UPDATE || newKey == oldKey || lockRow(t, newKey));
    if (!locked || (op != SQLITE_DELETE && collidesWithUncommitted(t)))
        return;
    Entry e{t.id(), op, oldKey, newKey, {}};
    if (op != SQLITE_INSERT) {
        const int n = sqlite3_preupdate_count(m_db);
        for (int i = 0; i < n; ++i) {
            sqlite3_value* v = nullptr;
            sqlite3_preupdate_old(m_db, i, &v);
            e.old.push_back(SqlValue::from(v));
        }
        keepBeforeImage(t, oldKey, true, e.old);
    }
    if (op == SQLITE_INSERT || newKey != oldKey)
        keepBeforeImage(t, newKey, false, {});
    m_touched.emplace_back(&t, op == SQLITE_INSERT ? newKey : oldKey);
    if (op == SQLITE_UPDATE && newKey != oldKey)
        m_touched.emplace_back(&t, newKey);
    m_entries.push_back(std::move(e));
}

bool ChangeGuard::lockRow(SharedTable& t, int64_t rowid)
{
    const LockKey key = t.keyFor(rowid);
    if (m_shared.locks().tryAcquire(m_owner, key, LockMode::Exclusive))
        return true;
    m_conflict = key;
    return false;
}

// A new key value that a row another transaction deleted or changed held before: ASE
// would wait for that transaction before it can tell whether the key is taken.
bool ChangeGuard::collidesWithUncommitted(SharedTable& t)
{
    if (t.uniqueKeys().empty())
        return false;
    const auto images = t.othersBeforeImages(&m_owner);
    if (images.empty())
        return false;
    std::vector<SqlValue> now;
    const int n = sqlite3_preupdate_count(m_db);
    for (int i = 0; i < n; ++i) {
        sqlite3_value* v = nullptr;
        sqlite3_preupdate_new(m_db, i, &v);
        now.push_back(SqlValue::from(v));
    }
    for (const auto& [rowid, image] : images) {
        if (!image.existed)
            continue;
        for (const auto& key : t.uniqueKeys()) {
            bool same = true;
            for (int c : key)
                same = same && size_t(c) < now.size() && size_t(c) < image.values.size() && now[size_t(c)] == image.values[size_t(c)];
            if (same) {
                m_conflict = t.keyFor(rowid);
                return true;
            }
        }
    }
    return false;
}

void ChangeGuard::keepBeforeImage(SharedTable& t, int64_t rowid, bool existed, std::vector<SqlValue> values)
{
    if (t.keepBeforeImage(rowid, BeforeImage{&m_owner, existed, std::move(values)}))
        m_images.emplace_back(&t, rowid);
}

void ChangeGuard::abandonStatement()
{
    m_armed = false;
    m_entries.resize(m_statementStart);
    for (size_t i = m_imagesStart; i < m_images.size(); ++i)
        m_images[i].first->dropBeforeImage(m_images[i].second, &m_owner);
    m_images.resize(m_imagesStart);
    m_touched.clear();
}

void ChangeGuard::publishChanges()
{
    // After SQLite's commit and before the locks go: a reader whose snapshot is older
    // reads these rows again.
    std::set<SharedTable*> tables;
    for (const auto& [t, rowid] : m_touched) {
        t->noteChanged(rowid, m_shared.nextChangeSeq());
        tables.insert(t);
    }
    for (SharedTable* t : tables)
        ++t->version;
    m_touched.clear();
}

void ChangeGuard::finishStatement()
{
    m_armed = false;
    publishChanges();
    m_statementStart = m_entries.size();
    m_imagesStart = m_images.size();
}

void ChangeGuard::commit()
{
    for (const auto& [t, rowid] : m_images)
        t->dropBeforeImage(rowid, &m_owner);
    m_images.clear();
    m_entries.clear();
    m_statementStart = m_imagesStart = 0;
}

std::string ChangeGuard::undo(const Entry& e)
{
    SharedTable* t = m_shared.tableById(e.table);
    if (!t)
        return "unknown table; ";
    const std::string table = "main." + sqltext::quoteIdentifier(t->storage());
    const auto& columns = t->columns();
    std::string sql;
    if (e.op == SQLITE_INSERT) {
        sql = "DELETE FROM " + table + " WHERE rowid = ?1";
    } else if (e.op == SQLITE_DELETE) {
        std::string names = "rowid", marks = "?1";
        for (size_t i = 0; i < columns.size() && i < e.old.size(); ++i) {
            names += ", " + sqltext::quoteIdentifier(columns[i]);
            marks += ", ?" + std::to_string(i + 2);
        }
        sql = "INSERT INTO " + table + "(" + names + ") VALUES (" + marks + ")";
    } else {
        sql = "UPDATE " + table + " SET rowid = ?1";
        for (size_t i = 0; i < columns.size() && i < e.old.size(); ++i)
            sql += ", " + sqltext::quoteIdentifier(columns[i]) + " = ?" + std::to_string(i + 2);
        sql += " WHERE rowid = ?" + std::to_string(std::min(columns.size(), e.old.size()) + 2);
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(m_db);
        sqlite3_finalize(st);
        return error + "; ";
    }
    if (e.op == SQLITE_INSERT) {
        sqlite3_bind_int64(st, 1, e.newRowid);
    } else {
        sqlite3_bind_int64(st, 1, e.oldRowid);
        const size_t n = std::min(columns.size(), e.old.size());
        for (size_t i = 0; i < n; ++i)
            e.old[i].bindTo(st, int(i + 2));
        if (e.op == SQLITE_UPDATE)
            sqlite3_bind_int64(st, int(n + 2), e.newRowid);
    }
    std::string error;
    if (sqlite3_step(st) != SQLITE_DONE)
        error = std::string(sqlite3_errmsg(m_db)) + "; ";
    sqlite3_finalize(st);
    return error;
}

std::string ChangeGuard::rollback()
{
    std::string errors;
    if (!m_entries.empty()) {
        // The before-images go back as they were: the file's own triggers already logged
        // their changes, which are undone one by one like the statement's.
        int was = 1;   // the setting as it is (-1 changes nothing)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &was);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        m_undoing = true;
        errors += exec(m_db, "BEGIN IMMEDIATE");
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
            errors += undo(*it);
        errors += exec(m_db, "COMMIT");
        m_undoing = false;
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, was, nullptr);
        publishChanges();
    }
    commit();
    return errors;
}
