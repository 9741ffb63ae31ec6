#pragma once

#include "lockmanager.h"
#include "sharedtables.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// Every row a statement changes, its triggers' rows included, as SQLite is about to change
// it (SQLite's pre-update hook): locked exclusively for the transaction, its before-image
// kept for ROLLBACK and shown to other sessions, and the change made known to readers.
// Statements are applied to the file at once; a transaction is this log and its locks.
class ChangeGuard {
public:
    // `tables` finds a table's shared state, configured from the file (it must not use
    // `db`, which is inside SQLite's change when the hook asks).
    using TableLookup = std::function<SharedTable&(const std::string& storage)>;
    ChangeGuard(SharedDatabase& shared, LockOwner& owner, sqlite3* db, TableLookup tables);
    ~ChangeGuard();
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;

    // A statement is about to run in its own SQLite transaction.
    void beginStatement();
    // The lock a change of the statement could not get at once, if any: the statement
    // is then rolled back in SQLite, the lock waited for and the statement run again.
    std::optional<LockKey> conflict() const { return m_conflict; }
    // SQLite rolled the attempt back: forget what it logged.
    void abandonStatement();
    // SQLite committed the statement: its changes join the transaction's.
    void finishStatement();
    // The transaction ends: keep the changes / undo them (newest first). Returns the
    // errors met while undoing, or an empty text.
    void commit();
    std::string rollback();
    bool empty() const { return m_entries.empty(); }
    // True while ROLLBACK writes rows back (the server's own triggers look at it).
    const bool* undoing() const { return &m_undoing; }

private:
    struct Entry {
        uint32_t table;
        int op;   // SQLITE_INSERT, SQLITE_UPDATE, SQLITE_DELETE
        int64_t oldRowid, newRowid;
        std::vector<SqlValue> old;
    };
    static void hook(void* self, sqlite3* db, int op, const char* database, const char* table, long long oldKey,
                     long long newKey);
    void onChange(int op, const char* table, int64_t oldKey, int64_t newKey);
    bool lockRow(SharedTable& t, int64_t rowid);
    bool collidesWithUncommitted(SharedTable& t);
    void keepBeforeImage(SharedTable& t, int64_t rowid, bool existed, std::vector<SqlValue> values);
    void publishChanges();
    std::string undo(const Entry& e);

    SharedDatabase& m_shared;
    LockOwner& m_owner;
    sqlite3* m_db;
    TableLookup m_tables;
    bool m_armed = false;
    bool m_undoing = false;
    std::optional<LockKey> m_conflict;
    std::vector<Entry> m_entries;                          // the transaction's, oldest first
    size_t m_statementStart = 0;
    std::vector<std::pair<SharedTable*, int64_t>> m_images;   // before-images shown to others
    size_t m_imagesStart = 0;
    std::vector<std::pair<SharedTable*, int64_t>> m_touched;  // rows to announce after the commit
};
