#include "sqlitedb.h"

#include <sqlite3.h>

SqliteDb::SqliteDb()
    : m_path(m_dir.filePath(QStringLiteral("test.db")))
{
    sqlite3_open(m_path.toUtf8().constData(), &m_db);
    // The test server may be writing the same file: wait for it rather than fail.
    sqlite3_busy_timeout(m_db, 5000);
    // A file for one test: what it writes need not wait for the disk.
    sqlite3_exec(m_db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
}

SqliteDb::~SqliteDb()
{
    sqlite3_close(m_db);
}

QString SqliteDb::exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return QString();
    const QString text = QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    return text;
}

QString SqliteDb::scalar(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(m_db));
    QString result = QStringLiteral("NO ROW");
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        result = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                     ? QStringLiteral("NULL")
                     : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return result;
}

QString SqliteDb::values(const QString& query)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, query.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(m_db));
    QStringList rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            cells << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                          ? QStringLiteral("NULL")
                          : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
        rows << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return rows.join(QLatin1Char(','));
}
