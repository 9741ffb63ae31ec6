// SELECT as ASE runs it at isolation level 1: each row (or its page) is locked shared as
// it is read and let go at once, unless HOLDLOCK or isolation level 2 or 3 keeps the lock;
// a row another transaction changed is waited for, and read again once its lock is had.
#include "session.h"

#include "aseerrors.h"
#include "schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

// Where each row of a scan comes from once its locks are had.
struct RowSource {
    virtual ~RowSource() = default;
    // The statement holding the row to write: the scan itself, a statement that read the
    // row again, or nullptr to leave it out. Sets `failed` when a lock could not be had.
    virtual sqlite3_stmt* check(sqlite3_stmt* scan, bool& failed) = 0;
    virtual int hiddenColumns() const = 0;
    bool lockFailed = false;
};

namespace {

// The rows of a scan that names each table's row by its rowid in hidden last columns.
class LockedRows : public RowSource {
public:
    using Wait = std::function<bool(const LockKey& key, bool* waited)>;
    struct Table {
        SharedTable* shared;
        int mine;              // exclusive locks of our own in it
        uint64_t version;      // its version when the scan began
    };
    LockedRows(std::vector<Table> tables, int firstHidden, uint64_t snapshot, bool readpast, bool hold, Wait wait,
               std::function<bool(const LockKey&)> tryShared, sqlite3_stmt* reread)
        : m_tables(std::move(tables)), m_firstHidden(firstHidden), m_snapshot(snapshot), m_readpast(readpast),
          m_hold(hold), m_wait(std::move(wait)), m_tryShared(std::move(tryShared)), m_reread(reread)
    {
    }

    int hiddenColumns() const override { return int(m_tables.size()); }

    sqlite3_stmt* check(sqlite3_stmt* scan, bool& failed) override
    {
        bool needed = m_hold || m_readpast;
        for (const Table& t : m_tables)
            needed = needed || t.shared->exclusiveHeld.load() != t.mine || t.shared->version.load() != t.version;
        if (!needed)
            return scan;   // nobody else holds or changed anything in these tables
        bool again = false;
        for (size_t i = 0; i < m_tables.size(); ++i) {
            const Table& t = m_tables[i];
            const int64_t rowid = sqlite3_column_int64(scan, m_firstHidden + int(i));
            const LockKey key = t.shared->keyFor(rowid);
            if (m_readpast && t.shared->scheme() != LockScheme::AllPages) {
                // readpast: a row locked by another transaction is skipped, not waited for
                // (data-only-locked tables; allpages tables ignore it).
                if (!m_tryShared(key))
                    return nullptr;
            } else {
                bool waited = false;
                if (!m_wait(key, &waited)) {
                    failed = true;
                    return nullptr;
                }
                again = again || waited;
            }
            again = again || (t.shared->version.load() != t.version && t.shared->changedSince(rowid, m_snapshot));
        }
        if (!again)
            return scan;
        // The scan's snapshot may hold a change that was since committed or undone.
        sqlite3_reset(m_reread);
        for (size_t i = 0; i < m_tables.size(); ++i)
            sqlite3_bind_int64(m_reread, int(i + 1), sqlite3_column_int64(scan, m_firstHidden + int(i)));
        return sqlite3_step(m_reread) == SQLITE_ROW ? m_reread : nullptr;
    }

private:
    std::vector<Table> m_tables;
    int m_firstHidden;
    uint64_t m_snapshot;
    bool m_readpast, m_hold;
    Wait m_wait;
    std::function<bool(const LockKey&)> m_tryShared;
    sqlite3_stmt* m_reread;
};

struct Finalizer {
    sqlite3_stmt* st = nullptr;
    ~Finalizer() { sqlite3_finalize(st); }
};

// A unitext value as it leaves: UTF-16, within @@textsize bytes ("Selecting text,
// unitext, and image Data" names unitext among the types it limits), cut before a
// character the limit would split: how ASE cuts one is not publicly documented.
std::string uniTextWithin(const Cell& cell, size_t textSize)
{
    std::string utf16 = utf8ToUtf16le(cell.text, cell.size);
    if (utf16.size() <= textSize)
        return utf16;
    size_t end = textSize & ~size_t(1);
    const auto unit = [&utf16](size_t at) { return unsigned(static_cast<unsigned char>(utf16[at])) | unsigned(static_cast<unsigned char>(utf16[at + 1])) << 8; };
    if (end >= 2 && unit(end - 2) >= 0xd800 && unit(end - 2) < 0xdc00)
        end -= 2;   // a high surrogate whose low half is past the limit
    utf16.resize(end);
    return utf16;
}

} // namespace

// Tables read without naming their rows (aggregates, subqueries, views): the read waits
// for every exclusive lock others hold in them, as a scan of the whole table would.
bool Session::waitForTableReaders(const std::vector<std::string>& storages, bool hold, Bytes& out, Outcome& failure)
{
    for (const std::string& storage : storages) {
        SharedTable& t = sharedTable(storage);
        if (hold) {
            if (!waitForLock(t.tableKey(), LockMode::Shared, true, out, failure))
                return false;
            continue;
        }
        LockKey key;
        while (m_shared->locks().otherExclusive(m_owner, t.id(), key))
            if (!waitForLock(key, LockMode::Shared, false, out, failure))
                return false;
    }
    return true;
}

// Rows another transaction deleted or changed out of the condition are not in the file's
// rows the scan meets; ASE would meet them and wait when their old values qualify.
bool Session::waitForChangedRows(const sqltext::Translation& tr, const sqltext::TableUse& table, bool hold, Bytes& out,
                                 Outcome& failure)
{
    SharedTable& t = sharedTable(table.storage);
    for (int64_t rowid : qualifyingBeforeImages(tr, table, t))
        if (!waitForLock(t.keyFor(rowid), LockMode::Shared, hold, out, failure))
            return false;
    return true;
}

Session::Outcome Session::runSelect(const sqltext::Translation& tr, Bytes& out)
{
    // master..sysprocesses is built for the statement and locked by nobody.
    std::vector<std::string> read;
    bool system = false;
    for (const auto& t : tr.tables) {
        if (t.system)
            system = true;
        else
            read.push_back(t.storage);
    }
    // A stall holds the statement before it sends anything or takes any lock.
    Outcome ended;
    if (!sitOutStall([this, &read] { return m_server.stalls().selectStalled(read); }, out, ended))
        return ended;
    const bool locking = m_isolation > 0;
    const bool hold = !tr.noholdlock && (tr.holdlock || m_isolation >= 2);
    std::vector<const sqltext::TableUse*> top;
    bool onlyTables = !system;
    for (const auto& t : tr.tables) {
        if (!t.topLevel)
            continue;
        top.push_back(&t);
        onlyTables = onlyTables && !schema::isView(m_db, t.storage);
    }
    const bool named = locking && tr.simpleSelect && onlyTables;
    std::string sql = tr.sql, reread;
    if (named) {
        std::string hidden, where;
        for (size_t i = 0; i < top.size(); ++i) {
            const std::string rowid = sqltext::Translation::reference(*top[i]) + ".rowid";
            hidden += ", " + rowid + " ";
            where += (i ? " AND " : "") + rowid + " = ?" + std::to_string(i + 1);
        }
        sql.insert(tr.selectListEnd, hidden);
        reread = tr.withCondition(where);
        reread.insert(tr.selectListEnd, hidden);
    }
    Finalizer scan, again;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &scan.st, nullptr) != SQLITE_OK)
        return failFromSqlite(out, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
    if (!scan.st)
        return {};
    Outcome failure;
    if (locking) {
        std::vector<std::string> whole;
        for (const auto& t : tr.tables)
            if ((!named || !t.topLevel) && !t.system)
                whole.push_back(t.storage);
        if (!named)   // a view's tables, through the columns it shows
            for (int i = 0; i < sqlite3_column_count(scan.st); ++i)
                if (const char* origin = sqlite3_column_table_name(scan.st, i))
                    if (std::string(sqlite3_column_database_name(scan.st, i)) == "main")
                        whole.push_back(origin);
        std::sort(whole.begin(), whole.end());
        whole.erase(std::unique(whole.begin(), whole.end()), whole.end());
        if (!waitForTableReaders(whole, hold, out, failure))
            return failure;
        if (named && top.size() == 1 && !waitForChangedRows(tr, *top.front(), hold, out, failure))
            return failure;
    }
    std::unique_ptr<LockedRows> rows;
    std::vector<SharedTable*> scanned;
    if (named) {
        sqlite3* fresh = freshDb();
        if (!fresh || sqlite3_prepare_v2(fresh, reread.c_str(), -1, &again.st, nullptr) != SQLITE_OK)
            return fail(out, aseerrors::other("cannot read rows again: " + std::string(fresh ? sqlite3_errmsg(fresh) : "")));
        std::vector<LockedRows::Table> tables;
        for (const auto* t : top) {
            SharedTable& shared = sharedTable(t->storage);
            shared.beginScan();
            scanned.push_back(&shared);
        }
        const uint64_t snapshot = m_shared->changeSeq();   // before the scan's first step
        for (SharedTable* shared : scanned)
            tables.push_back({shared, m_owner.exclusiveIn(shared->id()), shared->version.load()});
        auto wait = [this, &out, &failure, hold](const LockKey& key, bool* waited) {
            return waitForLock(key, LockMode::Shared, hold, out, failure, waited);
        };
        auto tryShared = [this](const LockKey& key) {
            WaitPolicy none;
            none.seconds = 0;
            return m_shared->locks().acquire(m_owner, key, LockMode::Shared, false, none) == LockResult::Granted;
        };
        rows = std::make_unique<LockedRows>(std::move(tables), sqlite3_column_count(scan.st) - int(top.size()), snapshot,
                                            tr.readpast, hold, wait, tryShared, again.st);
    }
    const int first = sqlite3_step(scan.st);
    Outcome o;
    if (first == SQLITE_ROW || first == SQLITE_DONE) {
        long long limit = tr.limit;
        if (m_rowLimit > 0 && (limit < 0 || m_rowLimit < limit))
            limit = m_rowLimit;
        o = streamRows(scan.st, first, limit, out, rows.get());
        if (rows && rows->lockFailed)
            o = failure;
        if (!o.error && !o.cancelled)
            m_rowCount = o.count;
    } else {
        o = failFromSqlite(out, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
    }
    for (SharedTable* t : scanned)
        t->endScan();
    return o;
}

std::vector<ColumnFormat> Session::rowFormat(sqlite3_stmt* st, int rc, int n)
{
    std::vector<ColumnFormat> formats(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ColumnFormat& f = formats[static_cast<size_t>(i)];
        f.label = sqlite3_column_name(st, i);
        const char* declared = sqlite3_column_decltype(st, i);
        if (!declared || !parseAseType(declared, f.type)) {
            // An expression: typed by its first value.
            switch (rc == SQLITE_ROW ? sqlite3_column_type(st, i) : SQLITE_NULL) {
            case SQLITE_INTEGER: {
                const long long v = sqlite3_column_int64(st, i);
                f.type.kind = v > 2147483647LL || v < -2147483648LL ? AseKind::BigInt : AseKind::Int;
                break;
            }
            case SQLITE_FLOAT: f.type.kind = AseKind::Float; break;
            case SQLITE_BLOB: f.type = AseType{AseKind::VarBinary, 255, 0, 0, false}; break;
            default: {
                const int bytes = rc == SQLITE_ROW ? sqlite3_column_bytes(st, i) : 0;
                f.type = AseType{AseKind::VarChar, bytes > 255 ? 16384 : 255, 0, 0, false};
                break;
            }
            }
        }
        // A client that did not ask for bigdatetime or bigtime gets datetime and time (a
        // guess: see README.md, "bigdatetime, bigtime and unitext").
        if (f.type.kind == AseKind::BigDateTime && !m_takesBigDateTime)
            f.type.kind = AseKind::DateTime;
        if (f.type.kind == AseKind::BigTime && !m_takesBigTime)
            f.type.kind = AseKind::Time;
        const char* table = sqlite3_column_table_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        const char* database = sqlite3_column_database_name(st, i);
        f.nullable = true;
        if (table && origin) {
            int notNull = 0;
            sqlite3_table_column_metadata(m_db, database, table, origin, nullptr, nullptr, &notNull, nullptr, nullptr);
            f.nullable = !notNull && !f.type.identity && f.type.kind != AseKind::Timestamp;
            // sysprocesses (a temporary table here) allows no updates.
            f.updatable = std::string(database) == "main";
            if (m_server.options().baseNames && f.updatable) {
                const auto ref = schema::splitStorageName(table);
                f.catalog = m_database;
                f.owner = ref.owner;
                f.table = ref.name;
                f.column = origin;
            }
        }
        if (m_clientCharset != Charset::Utf8) {
            bool lost = false;
            for (std::string* name : {&f.label, &f.table, &f.column}) {
                std::string converted;
                fromUtf8(name->data(), name->size(), m_clientCharset, converted, lost);
                *name = converted;
            }
        }
    }
    return formats;
}

// Character data leaves in the server's character set and within its declared length,
// text within @@textsize (bytes, cut before a character the limit would split), then in
// the client's set.
void Session::writeText(Bytes& out, const ColumnFormat& f, Cell cell)
{
    const bool text = f.type.kind == AseKind::Text;
    const Charset server = m_server.charset();
    if (cell.null || (server == Charset::Utf8 && m_clientCharset == Charset::Utf8
                      && (!text || cell.size <= static_cast<size_t>(m_textSize)))) {
        writeCell(out, f, cell);
        return;
    }
    std::string value;
    bool lost = false;
    fromUtf8(cell.text, cell.size, server, value, lost);
    if (text)
        value.resize(server == Charset::Utf8 ? utf8Cut(value.data(), value.size(), size_t(m_textSize))
                                             : std::min(value.size(), size_t(m_textSize)));
    else
        value = characterValue(f, std::move(value));
    if (m_clientCharset != server) {
        std::string converted;
        if (server == Charset::Iso1)
            converted = toUtf8(value, Charset::Iso1);
        else
            fromUtf8(value.data(), value.size(), m_clientCharset, converted, lost);
        value.swap(converted);
    }
    m_charsLost = m_charsLost || lost;
    putCharacter(out, f, value);
}

void Session::writeRow(Bytes& out, sqlite3_stmt* st, const std::vector<ColumnFormat>& formats)
{
    writeRowToken(out);
    for (size_t i = 0; i < formats.size(); ++i) {
        const ColumnFormat& f = formats[i];
        const Cell cell = cellFromSqlite(st, int(i), f.type);
        switch (f.type.kind) {
        case AseKind::Char: case AseKind::VarChar: case AseKind::Text:
            writeText(out, f, cell);
            break;
        case AseKind::UniText:
            if (!cell.null)
                putCharacter(out, f, uniTextWithin(cell, size_t(m_textSize)));
            else
                writeCell(out, f, cell);
            break;
        case AseKind::Image:
            if (!cell.null && cell.size > static_cast<size_t>(m_textSize)) {
                putCharacter(out, f, std::string(cell.text, size_t(m_textSize)));
                break;
            }
            writeCell(out, f, cell);
            break;
        default:
            writeCell(out, f, cell);
            break;
        }
    }
}

Session::Outcome Session::streamRows(sqlite3_stmt* st, int rc, long long limit, Bytes& out, RowSource* source)
{
    const int n = sqlite3_column_count(st) - (source ? source->hiddenColumns() : 0);
    const std::vector<ColumnFormat> formats = rowFormat(st, rc, n);
    writeRowFormat(out, formats);
    Outcome o;
    o.hasCount = true;
    long long rows = 0;
    while (rc == SQLITE_ROW && (limit < 0 || rows < limit)) {
        sqlite3_stmt* from = st;
        if (source) {
            bool failed = false;
            from = source->check(st, failed);
            if (failed) {
                source->lockFailed = true;
                o.hasCount = false;
                return o;
            }
        }
        if (from) {
            writeRow(out, from, formats);
            ++rows;
            if (const int pace = m_server.paceRows(); pace > 0 && rows % pace == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stream: hand full packets to the socket as they fill, and look for an attention.
        if (out.size() >= 16384) {
            if (!m_io.write(out.data))
                break;
            out.data.clear();
            if (m_io.takeWaitingCancel()) {
                o.cancelled = true;
                break;
            }
        }
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && !o.cancelled) {
        Outcome failed = failFromSqlite(out, sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
        failed.hasCount = false;
        return failed;
    }
    o.count = rows;
    return o;
}
