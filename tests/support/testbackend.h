#pragma once

#include "dataaccess/limits.h"
#include "dataaccess/recordset.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class OdbcRedirect;
class PgServer;
class PgTestDb;

// Where the data layer is tried: SQLite and PostgreSQL behind the driver name "FreeTDS"
// pointed at their drivers, and ASE's protocol through the real FreeTDS driver against
// the TDS 5.0 test server. A process serves one back-end: unixODBC 2.3.11 keeps the
// library it first read for a driver name (the profile cache of libodbcinst), whatever
// ODBCSYSINI says afterwards.
enum class Backend { Sqlite, PostgreSql, Ase };
// "sqlite", "pg" or "tds".
std::optional<Backend> backendNamed(const QString& name);

// A database for one test case, its tables made by set-up SQL in the back-end's own
// dialect before the program sees it. Beside the program, exec() sends SQL as another
// user's session would (to ASE through the test server) and values() reads for checks
// (ASE's from the server's SQLite file). Checks may use SQLite's hex(), quote() and
// typeof() on every back-end.
class CaseDb {
public:
    virtual ~CaseDb() = default;
    QString error() const { return m_error; }   // empty when the database is ready
    // The error text, or an empty text. A lock the program holds is waited for 5 s at
    // most (SQLite does not wait).
    virtual QString exec(const QString& sql) = 0;
    // A query's rows joined by ",", their cells by "|", NULL as NULL; or the error text.
    virtual QString values(const QString& query) = 0;
    // The server lets go of every session of the program, as a server that stops does;
    // false where there is no server.
    virtual bool endSessions() { return false; }
    // What reached the server, a request a line (the TDS 5.0 test server's wire log).
    virtual QStringList wireLog() const { return {}; }
    virtual QString connectionString() const = 0;
    // Opens the table as the chooser does, its connection given `limits`. Throws DataError.
    std::unique_ptr<dataaccess::RecordSet> open(const QString& table,
                                                const dataaccess::Limits& limits = dataaccess::Limits()) const;

protected:
    virtual QString statement(const QString& table) const;
    QString m_error;
};

// The back-end of this test process: the driver name pointed at its driver (before the
// first ODBC call) and its server found; error() says why not.
class TestBackend {
public:
    explicit TestBackend(Backend backend);
    ~TestBackend();
    Backend backend() const { return m_backend; }
    QString error() const { return m_error; }
    // A fresh database holding what `setup` makes.
    std::unique_ptr<CaseDb> make(const QString& setup) const;

private:
    Backend m_backend;
    QString m_error;
    std::unique_ptr<OdbcRedirect> m_redirect;
    std::unique_ptr<PgServer> m_pgServer;
    std::unique_ptr<PgTestDb> m_pgDb;   // one database; each case gets a fresh schema in it
};
