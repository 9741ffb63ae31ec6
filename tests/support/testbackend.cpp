#include "testbackend.h"

#include "odbcredirect.h"
#include "pgserver.h"
#include "recordsets.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/statement.h"
#include "editor/opentable.h"

using namespace dataaccess;

std::optional<Backend> backendNamed(const QString& name)
{
    if (name == QLatin1String("sqlite"))
        return Backend::Sqlite;
    if (name == QLatin1String("pg"))
        return Backend::PostgreSql;
    if (name == QLatin1String("tds"))
        return Backend::Ase;
    return std::nullopt;
}

std::unique_ptr<RecordSet> CaseDb::open(const QString& table, const Limits& limits) const
{
    return openRecordSet(connectionString(), statement(table), limits);
}

QString CaseDb::statement(const QString& table) const
{
    return selectStatement(table);
}

namespace {
// A file of its own; the other session is SQLite's own API, which finds a lock at once.
class SqliteCase final : public CaseDb {
public:
    explicit SqliteCase(const QString& setup) { m_error = m_file.exec(setup); }
    QString exec(const QString& sql) override { return m_file.exec(sql); }
    QString values(const QString& query) override { return m_file.values(query); }
    QString connectionString() const override
    {
        return BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"), QStringLiteral("sa"),
                                     QString(), m_file.path());
    }

private:
    SqliteDb m_file;
};

// A schema made afresh in the process's database: cheaper than a database per case, and
// as clean. SQLite's functions come with it, so that the checks read alike.
const QString kFreshSchema = QStringLiteral(
    "DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public;"
    "CREATE FUNCTION hex(bytea) RETURNS text LANGUAGE sql AS $$SELECT upper(encode($1, 'hex'))$$;"
    "CREATE FUNCTION quote(anyelement) RETURNS text LANGUAGE sql AS $$SELECT quote_nullable($1)$$;"
    "CREATE FUNCTION typeof(anyelement) RETURNS text LANGUAGE sql AS $$SELECT pg_typeof($1)::text$$;");

class PgCase final : public CaseDb {
public:
    PgCase(const PgTestDb& db, const QString& setup) : m_db(db) { m_error = m_db.exec(kFreshSchema + setup); }
    QString exec(const QString& sql) override { return m_db.exec(QStringLiteral("SET lock_timeout = '5s';") + sql); }
    QString values(const QString& query) override { return m_db.values(query); }
    bool endSessions() override
    {
        // As a server shutting down does; each wait for a backend to go is bounded.
        return m_db.scalar(QStringLiteral("SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
                                          "WHERE datname = current_database() AND pid <> pg_backend_pid()"))
            == QLatin1String("t");
    }
    QString connectionString() const override { return m_db.connectionString(); }

protected:
    QString statement(const QString& table) const override
    {
        QString name = table;
        name.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1String("SELECT * FROM \"") + name + QLatin1Char('"');
    }

private:
    const PgTestDb& m_db;
};

// The server over a file of its own, made before it starts (it gives the rows their row
// versions then). The other session is another connection through the same driver.
class AseCase final : public CaseDb {
public:
    explicit AseCase(const QString& setup)
    {
        m_error = m_file.exec(setup);
        TdsServer::Options options;
        options.databases = {{QStringLiteral("test"), m_file.path()}};
        if (m_error.isEmpty() && !m_server->start(options))
            m_error = m_server->error();
        m_port = m_server->port();
    }
    QString exec(const QString& sql) override
    {
        try {
            Connection cn;
            cn.open(connectionString());
            Statement(cn.session()).execDirect(QStringLiteral("set lock wait 5"));
            Statement(cn.session()).execDirect(sql);
            return {};
        } catch (const DataError& e) {
            return e.description();
        }
    }
    QString values(const QString& query) override { return m_file.values(query); }
    bool endSessions() override
    {
        m_server.reset();
        return true;
    }
    QStringList wireLog() const override { return m_server ? m_server->wireLog() : QStringList(); }
    QString connectionString() const override
    {
        return BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(m_port), QStringLiteral("sa"),
                                     QStringLiteral("secret"), QStringLiteral("test"));
    }

private:
    SqliteDb m_file;
    std::unique_ptr<TdsServer> m_server = std::make_unique<TdsServer>();
    int m_port = 0;
};
}

TestBackend::TestBackend(Backend backend)
    : m_backend(backend)
{
    // ASE is reached through the driver this machine registers as "FreeTDS", as users reach it.
    if (backend == Backend::Sqlite)
        m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
    if (backend != Backend::PostgreSql)
        return;
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::PostgreSql);
    m_pgServer = PgServer::fixture(&m_error);
    if (!m_pgServer)
        return;
    m_pgDb = std::make_unique<PgTestDb>(*m_pgServer);
    m_error = m_pgDb->error();
}

TestBackend::~TestBackend() = default;

std::unique_ptr<CaseDb> TestBackend::make(const QString& setup) const
{
    switch (m_backend) {
    case Backend::Sqlite:
        return std::make_unique<SqliteCase>(setup);
    case Backend::PostgreSql:
        return std::make_unique<PgCase>(*m_pgDb, setup);
    case Backend::Ase:
        break;
    }
    return std::make_unique<AseCase>(setup);
}
