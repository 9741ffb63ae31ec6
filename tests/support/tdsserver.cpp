#include "tdsserver.h"

#include <QDeadlineTimer>
#include <QFile>

TdsServer::~TdsServer()
{
    // Nothing of a test's server outlives the test: no orderly end to wait for (its accept
    // loop would notice "quit" only at its next poll).
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool TdsServer::start(const Options& options)
{
    QStringList args;
    for (const auto& [name, path] : options.databases)
        args << QStringLiteral("--database") << name + QLatin1Char('=') + path;
    for (const auto& [user, password] : options.logins)
        args << QStringLiteral("--login") << user + QLatin1Char(':') + password;
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    args << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--port-file") << portFile
         << QStringLiteral("--product") << options.product
         << QStringLiteral("--wire-log") << m_dir.filePath(QStringLiteral("wire.log"))
         << QStringLiteral("--login-log") << m_dir.filePath(QStringLiteral("login.log"));
    if (options.baseNames)
        args << QStringLiteral("--base-names");
    if (options.hang)
        args << QStringLiteral("--hang");
    if (!options.lockScheme.isEmpty())
        args << QStringLiteral("--lock-scheme") << options.lockScheme;
    if (!options.charset.isEmpty())
        args << QStringLiteral("--charset") << options.charset;
    if (!options.passwordEncryption.isEmpty())
        args << QStringLiteral("--password-encryption") << options.passwordEncryption;
    m_process.start(QStringLiteral(ORVANTIS_TDSSERVER), args);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("orvantis_tdsserver did not start: ") + m_process.errorString();
        return false;
    }
    // The server says it listens on stderr once the port file is written.
    m_process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(30000);
    while (!serverStderr().contains(QLatin1String("listening on"))) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("orvantis_tdsserver is not listening: ") + serverStderr();
            return false;
        }
    }
    QFile file(portFile);
    m_port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    if (m_port > 0)
        return true;
    m_error = QStringLiteral("orvantis_tdsserver wrote no port: ") + serverStderr();
    return false;
}

void TdsServer::control(const QString& line)
{
    // The server reads these lines on a thread of its own, apart from its sessions. A line
    // it does not know comes back on stderr once it has read both: the switch is set then.
    const QString marker = QStringLiteral("sync %1").arg(++m_controlLines);
    m_process.write((line + QLatin1Char('\n') + marker + QLatin1Char('\n')).toUtf8());
    const QDeadlineTimer deadline(30000);
    while (!serverStderr().contains(marker) && !deadline.hasExpired()
           && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
    }
}

bool TdsServer::finished(int milliseconds)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(milliseconds);
}

QString TdsServer::wireLogPath() const
{
    return m_dir.filePath(QStringLiteral("wire.log"));
}

QStringList TdsServer::wireLog() const
{
    QFile file(wireLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<TdsServer::LoginFields> TdsServer::logins() const
{
    QList<LoginFields> out;
    QFile file(m_dir.filePath(QStringLiteral("login.log")));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        LoginFields fields;
        for (const QByteArray& pair : line.split(' ')) {
            const int eq = pair.indexOf('=');
            if (eq <= 0)
                continue;
            const QString name = QString::fromLatin1(pair.left(eq));
            const QByteArray value = pair.mid(eq + 1);
            fields.insert(name, name.endsWith(QLatin1String("_len")) ? value : QByteArray::fromHex(value));
        }
        out << fields;
    }
    return out;
}

QString TdsServer::serverStderr()
{
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_stderr;
}

QString TdsServer::connectionString(const QString& user, const QString& password, const QString& database,
                                    const QString& extra) const
{
    return QStringLiteral("DRIVER={FreeTDS};TDS_Version=5.0;ClientCharset=UTF-8;SERVER=127.0.0.1;PORT=%1;UID=%2;PWD=%3;DATABASE=%4")
               .arg(m_port)
               .arg(user, password, database)
        + (extra.isEmpty() ? QString() : QLatin1Char(';') + extra);
}
