#include "pgserver.h"

#include "connection/connectionstring.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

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
        else if (key == "bindir") m_bindir = value;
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

bool PgServer::psql(const QString& database, const QString& sql, QString* output, const QStringList& format) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), m_password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    p.setProcessEnvironment(env);
    p.start(m_bindir + QStringLiteral("/psql"),
            QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                        QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-P"), QStringLiteral("null=NULL"),
                        QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), m_port,
                        QStringLiteral("-U"), m_user, QStringLiteral("-d"), database, QStringLiteral("-c"), sql}
                + format);
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
        *output = QStringLiteral("psql did not finish");
        return false;
    }
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromUtf8(ok ? p.readAllStandardOutput() : p.readAllStandardError());
    if (output->endsWith(QLatin1Char('\n')))
        output->chop(1);
    return ok;
}

QString PgServer::exec(const QString& database, const QString& sql) const
{
    QString output;
    return psql(database, sql, &output) ? QString() : (output.isEmpty() ? QStringLiteral("psql failed") : output);
}

QString PgServer::scalar(const QString& database, const QString& sql) const
{
    QString output;
    if (!psql(database, sql, &output))
        return output;
    if (output.isEmpty())
        return QStringLiteral("NO ROW");
    return output.section(QLatin1Char('\n'), 0, 0);
}

QString PgServer::values(const QString& database, const QString& query) const
{
    QString output;
    psql(database, query, &output, {QStringLiteral("-F"), QStringLiteral("|"), QStringLiteral("-R"), QStringLiteral(",")});
    return output;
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
    if (m_error.isEmpty())
        m_server.exec(m_server.defaultDatabase(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}
