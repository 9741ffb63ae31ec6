#include "commitwatch.h"

#include <QByteArrayView>

#include <cctype>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

CommitWatch::CommitWatch(const QString& wireLog)
    : m_file(wireLog)
{
    if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        m_file.seek(m_file.size());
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

namespace {
// The statement of a request's line ("QUERY ..." or "LANGUAGE ..."); empty for other lines.
QByteArrayView statementOf(QByteArrayView line)
{
    for (QByteArrayView kind : {QByteArrayView("QUERY "), QByteArrayView("LANGUAGE ")})
        if (line.startsWith(kind))
            return line.sliced(kind.size()).trimmed();
    return {};
}

QString firstWord(QByteArrayView statement)
{
    const qsizetype space = statement.indexOf(' ');
    return QString::fromUtf8(space < 0 ? statement : statement.first(space)).toUpper();
}

// "commit" as a word of its own, in any case.
bool isCommit(QByteArrayView statement)
{
    const QByteArray lower = statement.toByteArray().toLower();
    const auto wordChar = [&lower](qsizetype i) {
        return i >= 0 && i < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[i])) || lower[i] == '_');
    };
    for (qsizetype at = lower.indexOf("commit"); at >= 0; at = lower.indexOf("commit", at + 1))
        if (!wordChar(at - 1) && !wordChar(at + 6))
            return true;
    return false;
}
} // namespace

// Lines are checked whole: a request's line may arrive in two writes.
bool CommitWatch::readNewLines()
{
    m_partial += m_file.readAll();
    qsizetype start = 0;
    qsizetype end = 0;
    bool found = false;
    while (!found && (end = m_partial.indexOf('\n', start)) >= 0) {
        const QByteArrayView statement = statementOf(QByteArrayView(m_partial).sliced(start, end - start));
        start = end + 1;
        found = !statement.isEmpty() && isCommit(statement);
        if (!statement.isEmpty() && !found)
            ++m_statements[firstWord(statement)];
    }
    m_partial.remove(0, start);
    return found;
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
