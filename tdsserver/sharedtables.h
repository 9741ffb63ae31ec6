#pragma once

#include "lockmanager.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_value;
struct sqlite3_stmt;

enum class LockScheme { AllPages, DataPages, DataRows };
const char* lockSchemeName(LockScheme scheme);
bool parseLockScheme(const std::string& text, LockScheme& out);

// A value SQLite held, copied out of it.
struct SqlValue {
    int type = 5;   // SQLITE_NULL
    long long integer = 0;
    double real = 0;
    std::string bytes;
    static SqlValue from(sqlite3_value* v);
    void bindTo(sqlite3_stmt* st, int i) const;   // as parameter i of a statement
    bool operator==(const SqlValue& o) const;
};

// A row as it was before a transaction that has not ended changed it.
struct BeforeImage {
    const LockOwner* owner = nullptr;
    bool existed = true;   // false: the transaction inserted the row
    std::vector<SqlValue> values;
};

// What every session knows of one table: its locking, its changes and the rows changed by
// transactions still open. Readers check `version` and `exclusiveHeld` on every row, so
// they are atomics.
class SharedTable {
public:
    SharedTable(uint32_t id, std::string storage) : m_id(id), m_storage(std::move(storage)) {}
    uint32_t id() const { return m_id; }
    const std::string& storage() const { return m_storage; }

    std::atomic<uint64_t> version{0};    // moves on every committed change
    std::atomic<int> exclusiveHeld{0};   // exclusive locks any session holds

    // Filled once, from the file, by the first session that uses the table.
    bool configured() const { return m_configured.load(); }
    void configure(LockScheme scheme, int rowsPerPage, std::vector<std::string> columns,
                   std::vector<std::vector<int>> uniqueKeys);
    void setScheme(LockScheme scheme);
    LockScheme scheme() const { return m_scheme.load(); }
    int rowsPerPage() const { return m_rowsPerPage; }
    const std::vector<std::string>& columns() const { return m_columns; }
    const std::vector<std::vector<int>>& uniqueKeys() const { return m_uniqueKeys; }
    // The lock that covers a row: the row itself (datarows) or its page.
    LockKey keyFor(int64_t rowid) const;
    LockKey tableKey() const { return {m_id, LockKind::Table, 0}; }

    // Rows changed since a reader's snapshot must be read again.
    void noteChanged(int64_t rowid, uint64_t seq);
    bool changedSince(int64_t rowid, uint64_t seq);
    void beginScan();
    void endScan();

    bool keepBeforeImage(int64_t rowid, BeforeImage image);   // false: the row has one already
    void dropBeforeImage(int64_t rowid, const LockOwner* owner);
    std::vector<std::pair<int64_t, BeforeImage>> othersBeforeImages(const LockOwner* me);

private:
    const uint32_t m_id;
    const std::string m_storage;
    std::atomic<bool> m_configured{false};
    std::atomic<LockScheme> m_scheme{LockScheme::AllPages};
    int m_rowsPerPage = 1;
    std::vector<std::string> m_columns;
    std::vector<std::vector<int>> m_uniqueKeys;

    std::mutex m_mutex;
    std::unordered_map<int64_t, uint64_t> m_changedAt;
    int m_scans = 0;
    std::map<int64_t, BeforeImage> m_beforeImages;
    // How many of them each owner keeps: a writer's own images, which grow with every row
    // of its transaction, are not walked to learn that nobody else has any.
    std::map<const LockOwner*, size_t> m_imagesOf;
};

// One database of the server: its tables and its lock manager, shared by every session.
class SharedDatabase {
public:
    explicit SharedDatabase(LockScheme defaultScheme);
    LockManager& locks() { return m_locks; }
    LockScheme defaultScheme() const { return m_defaultScheme; }
    SharedTable& table(const std::string& storage);
    SharedTable* tableById(uint32_t id);
    uint64_t nextChangeSeq() { return ++m_changeSeq; }
    uint64_t changeSeq() const { return m_changeSeq.load(); }
    // Reads the table's lock scheme, page size and keys from the file when not done yet.
    SharedTable& configured(sqlite3* db, const std::string& storage);

private:
    const LockScheme m_defaultScheme;
    std::mutex m_mutex;
    std::map<std::string, SharedTable*> m_byName;
    std::deque<std::unique_ptr<SharedTable>> m_tables;
    std::atomic<uint64_t> m_changeSeq{0};
    LockManager m_locks;
};
