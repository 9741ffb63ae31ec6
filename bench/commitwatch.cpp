#include "commitwatch.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

CommitWatch::CommitWatch(const QString& wireLog)
    : m_path(wireLog)
    , m_offset(QFileInfo(wireLog).size())
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0)
        inotify_add_watch(m_inotify, QFile::encodeName(wireLog).constData(), IN_MODIFY);
    m_thread = std::thread([this] { watch(); });
}

CommitWatch::~CommitWatch()
{
    m_stop = true;
    m_thread.join();
    if (m_inotify >= 0)
        close(m_inotify);
}

// Lines are checked whole: a request's line may arrive in two writes.
bool CommitWatch::readNewLines()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
        return false;
    const QByteArray more = file.readAll();
    m_offset += more.size();
    m_partial += more;
    static const QRegularExpression commit(QStringLiteral(R"(^(LANGUAGE|QUERY) .*\bcommit\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        if (line.contains(commit))
            return true;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() > 1 && (words[0] == QLatin1String("QUERY") || words[0] == QLatin1String("LANGUAGE")))
            ++m_statements[words[1].toUpper()];
    }
    return false;
}

void CommitWatch::watch()
{
    char events[4096];
    while (!m_stop) {
        pollfd p{m_inotify, POLLIN, 0};
        // Without inotify the file is read every few milliseconds instead.
        if (m_inotify >= 0 ? poll(&p, 1, 50) > 0 : (usleep(2000), true)) {
            while (m_inotify >= 0 && read(m_inotify, events, sizeof events) > 0) {
            }
            if (readNewLines()) {
                m_at = BenchClock::now();
                m_seen = true;
                return;
            }
        }
    }
}

std::optional<BenchClock::time_point> CommitWatch::wait(double timeoutSeconds)
{
    const auto start = BenchClock::now();
    while (!m_seen && secondsSince(start) < timeoutSeconds)
        usleep(1000);
    if (!m_seen)
        return std::nullopt;
    return m_at;
}
