#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct sqlite3;

// A real SQLite database file in a temporary folder, set up through SQLite's own API
// (not through the program's ODBC layer), removed with the fixture.
class SqliteDb {
public:
    SqliteDb();
    ~SqliteDb();
    QString path() const { return m_path; }
    // Runs SQL; returns the error text, or an empty text on success.
    QString exec(const QString& sql);
    // The first column of the first row of a query, "NULL" for null, or the error text.
    QString scalar(const QString& sql);
    // A query's rows joined by ",", their cells by "|", NULL as NULL; or the error text.
    QString values(const QString& query);

private:
    QTemporaryDir m_dir;
    QString m_path;
    sqlite3* m_db = nullptr;
};
