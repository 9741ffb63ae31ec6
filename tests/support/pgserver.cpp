#include "pgserver.h"

#include "connection/connectionstring.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>

std::unique_ptr<PgServer> PgServer::fixture(QString* error)
{
    std::unique_ptr<PgServer> server(new PgServer);
    if (!server->read(QStringLiteral(ORVANTIS_PGSERVER_DIR "/pgserver.env"), error))
        return nullptr;
    return server;
}

bool PgServer::read(const QString& envFile, QString* error)
{
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no server: %1 cannot be read (is the \"pg\" fixture running?)").arg(envFile);
        return false;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "port") m_port = value;
        else if (key == "user") m_user = value;
        else if (key == "password") m_password = value;
        else if (key == "database") m_database = value;
    }
    if (m_port.isEmpty() || m_user.isEmpty()) {
        *error = QStringLiteral("%1 names no port or user").arg(envFile);
        return false;
    }
    return true;
}

QString PgServer::connectionString(const QString& database, const QString& password) const
{
    return BuildConnectionString(QStringLiteral("127.0.0.1"), m_port, m_user, password, database);
}

PgServer::~PgServer()
{
    for (const auto& [database, session] : m_sessions)
        PQfinish(session);
}

PgServer::Result PgServer::run(const QString& database, const QString& sql) const
{
    PGconn*& session = m_sessions[database];
    if (!session) {
        // Every wait ends: the login and each statement are bounded.
        const QByteArray info = QStringLiteral("host=127.0.0.1 port=%1 user=%2 password=%3 dbname=%4 connect_timeout=10"
                                               " options='-c statement_timeout=60000'")
                                    .arg(m_port, m_user, m_password, database).toUtf8();
        session = PQconnectdb(info.constData());
        PQsetNoticeProcessor(session, [](void*, const char*) {}, nullptr);   // DROP ... CASCADE's notes
    }
    Result result(PQexec(session, sql.toUtf8().constData()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        m_error = QString::fromUtf8(PQerrorMessage(session)).trimmed();
        if (PQstatus(session) != CONNECTION_OK) {   // a session ended: the next call logs in afresh
            PQfinish(session);
            m_sessions.erase(database);
        }
        return {nullptr, PQclear};
    }
    return result;
}

void PgServer::disconnect(const QString& database) const
{
    const auto found = m_sessions.find(database);
    if (found == m_sessions.end())
        return;
    PQfinish(found->second);
    m_sessions.erase(found);
}

QString PgServer::exec(const QString& database, const QString& sql) const
{
    return run(database, sql) ? QString() : m_error;
}

QString PgServer::scalar(const QString& database, const QString& sql) const
{
    const Result result = run(database, sql);
    if (!result)
        return m_error;
    if (PQntuples(result.get()) == 0)
        return QStringLiteral("NO ROW");
    return PQgetisnull(result.get(), 0, 0) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

QString PgServer::values(const QString& database, const QString& query) const
{
    const Result result = run(database, query);
    if (!result)
        return m_error;
    QStringList rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        QStringList cells;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            cells << (PQgetisnull(result.get(), r, c) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(','));
}

PgTestDb::PgTestDb(const PgServer& server)
    : m_server(server)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    m_error = m_server.exec(m_server.defaultDatabase(), QStringLiteral("CREATE DATABASE %1").arg(m_name));
}

PgTestDb::~PgTestDb()
{
    m_server.disconnect(m_name);
    if (m_error.isEmpty())
        m_server.exec(m_server.defaultDatabase(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}
