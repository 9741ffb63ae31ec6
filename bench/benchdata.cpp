#include "benchdata.h"

#include <sqlite3.h>

#include <array>
#include <memory>

namespace {
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

QString openDb(const QString& path, Db& db)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.toUtf8().constData(), &raw);
    db.reset(raw);
    return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(raw));
}

QString exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return {};
    const QString text = QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    return text;
}

// A cheap, repeatable pseudo-random sequence: the same data on every run.
quint64 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

const std::array<const char*, 16> kWords = {"order", "shipped", "late", "invoice", "paid", "customer",
                                            "returned", "partial", "credit", "note", "warehouse", "urgent",
                                            "café", "Müller", "pending", "checked"};

// Words for row `id`, `shortest` to `shortest + spread - 1` characters and at most a
// word longer; `seed` makes the columns differ.
std::string phraseFor(qint64 id, quint64 seed, size_t shortest, size_t spread)
{
    quint64 r = mix(quint64(id) * seed + 1);
    const size_t target = shortest + r % spread;
    std::string s;
    while (s.size() < target) {
        r = mix(r);
        // Plain words mostly; every tenth row may pick the two non-ASCII ones.
        const size_t word = r % (id % 10 == 0 ? kWords.size() : kWords.size() - 4);
        if (!s.empty())
            s += ' ';
        s += kWords[word];
    }
    return s;
}

std::string noteFor(qint64 id)
{
    return phraseFor(id, 7, 20, 170);   // at most 189 + 9 bytes, well inside 200 characters
}

std::string memoFor(qint64 id)
{
    return phraseFor(id, 13, 10, 90);
}
}

QString makeWideTable(const QString& path, const QString& table, int rows, LastColumn last)
{
    Db db;
    if (QString e = openDb(path, db); !e.isEmpty())
        return e;
    const QByteArray name = table.toUtf8();
    const QByteArray create = "CREATE TABLE [" + name
                            + "] (id INTEGER PRIMARY KEY, code VARCHAR(40) NOT NULL, note VARCHAR(200),"
                              " amount NUMERIC(12,2), changed DATETIME, ratio FLOAT, qty INT NULL, "
                            + QByteArray(last == LastColumn::Text ? "memo TEXT NULL)" : "active BIT NOT NULL)");
    for (const char* sql : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", create.constData(), "BEGIN"}) {
        if (QString e = exec(db.get(), sql); !e.isEmpty())
            return e;
    }
    sqlite3_stmt* raw = nullptr;
    const QByteArray insert = "INSERT INTO [" + name + "] VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db.get(), insert.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insertRow(raw, sqlite3_finalize);
    char code[48];
    char changed[32];
    for (qint64 id = 1; id <= rows; ++id) {
        const quint64 r = mix(quint64(id));
        snprintf(code, sizeof code, "C%07lld-%s", static_cast<long long>(id), id % 3 ? "EU" : "US-WEST");
        snprintf(changed, sizeof changed, "20%02d-%02d-%02d %02d:%02d:%02d", int(10 + r % 14), int(1 + r % 12),
                 int(1 + (r >> 8) % 28), int((r >> 16) % 24), int((r >> 24) % 60), int((r >> 32) % 60));
        const std::string note = noteFor(id);
        sqlite3_bind_int64(raw, 1, id);
        sqlite3_bind_text(raw, 2, code, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 3, note.data(), int(note.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(raw, 4, double(r % 1000000000) / 100.0);
        sqlite3_bind_text(raw, 5, changed, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(raw, 6, double(r % 100000) / 7.0);
        if (id % 5 == 0)
            sqlite3_bind_null(raw, 7);
        else
            sqlite3_bind_int64(raw, 7, qint64(r % 5000));
        if (last == LastColumn::Bit) {
            sqlite3_bind_int(raw, 8, int(r & 1));
        } else if (id % 4 == 0) {
            sqlite3_bind_null(raw, 8);
        } else {
            const std::string memo = memoFor(id);
            sqlite3_bind_text(raw, 8, memo.data(), int(memo.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(raw) != SQLITE_DONE)
            return QString::fromUtf8(sqlite3_errmsg(db.get()));
        sqlite3_reset(raw);
    }
    // Back to SQLite's defaults for what the program does with the file.
    for (const char* sql : {"COMMIT", "PRAGMA journal_mode=DELETE"}) {
        if (QString e = exec(db.get(), sql); !e.isEmpty())
            return e;
    }
    return {};
}

QString makeManyTables(const QString& path, int tables)
{
    Db db;
    if (QString e = openDb(path, db); !e.isEmpty())
        return e;
    QByteArray sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;";
    for (int i = 1; i <= tables; ++i) {
        const QByteArray n = QByteArray::number(i);
        sql += i % 100 == 0 ? "CREATE TABLE audit_sys_" + n + "(id INTEGER);"
                            : "CREATE TABLE Table_" + n + "(id INTEGER);";
    }
    sql += "COMMIT; PRAGMA journal_mode=DELETE;";
    return exec(db.get(), sql.constData());
}

int listedOfManyTables(int tables)
{
    return tables - tables / 100;
}

QString readCode(const QString& path, const QString& table, qint64 id)
{
    Db db;
    if (QString e = openDb(path, db); !e.isEmpty())
        return e;
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = "SELECT code FROM [" + table.toUtf8() + "] WHERE id = ?";
    if (sqlite3_prepare_v2(db.get(), sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> select(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, id);
    if (sqlite3_step(raw) != SQLITE_ROW)
        return QStringLiteral("no row %1").arg(id);
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
}
