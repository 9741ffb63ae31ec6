#pragma once

#include <QString>
#include <map>
#include <memory>

#include <libpq-fe.h>

// The PostgreSQL server on loopback that the CTest fixture "pg" started for the whole suite
// (support/pgserver.sh). SQL goes through libpq, apart from the program's own ODBC layer:
// one session per database, kept for the next call.
class PgServer {
public:
    // The fixture's server; null (with the reason in *error) when it is not running.
    static std::unique_ptr<PgServer> fixture(QString* error);
    ~PgServer();
    // The provider connection string (Data Source=127.0.0.1:port) for a database.
    QString connectionString(const QString& database, const QString& password) const;
    QString connectionString(const QString& database) const { return connectionString(database, m_password); }
    // Runs SQL in a database; returns the error text, or an empty text on success.
    QString exec(const QString& database, const QString& sql) const;
    // The first column of the first row, "NULL" for null, "NO ROW", or the error text.
    QString scalar(const QString& database, const QString& sql) const;
    // A query's rows joined by ",", their cells by "|", NULL as NULL; or the error text.
    QString values(const QString& database, const QString& query) const;
    QString defaultDatabase() const { return m_database; }
    // Ends the session kept for the database (before the database is dropped).
    void disconnect(const QString& database) const;

private:
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

    PgServer() = default;
    bool read(const QString& envFile, QString* error);
    // Null on failure, with the server's text in m_error.
    Result run(const QString& database, const QString& sql) const;

    QString m_port, m_user, m_password, m_database;
    mutable std::map<QString, PGconn*> m_sessions;
    mutable QString m_error;
};

// A database of its own for one test on a server, dropped with the object.
class PgTestDb {
public:
    explicit PgTestDb(const PgServer& server);
    ~PgTestDb();
    QString name() const { return m_name; }
    QString error() const { return m_error; }   // empty when the database was made
    QString connectionString() const { return m_server.connectionString(m_name); }
    QString exec(const QString& sql) const { return m_server.exec(m_name, sql); }
    QString scalar(const QString& sql) const { return m_server.scalar(m_name, sql); }
    QString values(const QString& query) const { return m_server.values(m_name, query); }

private:
    const PgServer& m_server;
    QString m_name;
    QString m_error;
};
