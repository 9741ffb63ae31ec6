#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The TDS 5.0 test server (tdsserver) on a free loopback port, over SQLite files,
// for tests that drive the real FreeTDS driver. Started by start(), stopped with the object.
class TdsServer {
public:
    struct Options {
        QString product = QStringLiteral("ASE");
        bool baseNames = false;
        bool hang = false;
        QList<QPair<QString, QString>> logins{{QStringLiteral("sa"), QStringLiteral("secret")}};
        QList<QPair<QString, QString>> databases;   // name, SQLite file; the first is the default
        QString lockScheme;           // allpages (the server's default), datapages or datarows
        QString charset;              // utf8 (the default) or iso_1
        QString passwordEncryption;   // offered (the default), required or unsupported
    };

    // One login attempt as the server received it: field name -> bytes, and
    // "<field>_len" -> the length the record gave, as text.
    using LoginFields = QMap<QString, QByteArray>;

    TdsServer() = default;
    ~TdsServer();
    TdsServer(const TdsServer&) = delete;
    TdsServer& operator=(const TdsServer&) = delete;

    // Starts the server and waits (bounded) until it listens; false with the reason (the
    // server's stderr included) in error().
    bool start(const Options& options);
    QString error() const { return m_error; }
    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }   // to stop and go on (SIGSTOP, SIGCONT)

    // A line on the server's stdin (tdsserver/README.md); returns once it is read.
    void control(const QString& line);
    // Whether the server has ended within `milliseconds` (after "quit", say).
    bool finished(int milliseconds);
    QStringList wireLog() const;
    QString wireLogPath() const;   // to watch it as it grows
    QList<LoginFields> logins() const;
    QString serverStderr();

    // The connection string for the real driver, by its registered name; `extra` is added
    // as it is ("Encryption=require", say).
    QString connectionString(const QString& user, const QString& password, const QString& database,
                             const QString& extra = QString()) const;
    QString connectionString(const QString& database) const
    {
        return connectionString(QStringLiteral("sa"), QStringLiteral("secret"), database);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    QString m_stderr;
    int m_port = 0;
    int m_controlLines = 0;
};
