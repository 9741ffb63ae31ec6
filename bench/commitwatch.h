#pragma once

#include "measure.h"

#include <QFile>
#include <QString>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

// Watches the test server's wire log (one line per request, written as it arrives) from
// now on, on a thread of its own woken by inotify, and notes when the first COMMIT
// arrives: when an action's transaction reached the server's commit, whatever the program
// does after it. It wakes at every request and shares the machine with the program it
// times, so a wake costs one read of what was added and a scan of its bytes.
class CommitWatch {
public:
    explicit CommitWatch(const QString& wireLog);
    ~CommitWatch();
    CommitWatch(const CommitWatch&) = delete;
    CommitWatch& operator=(const CommitWatch&) = delete;
    // Waits (bounded) for the COMMIT; when it arrived, or nullopt.
    std::optional<BenchClock::time_point> wait(double timeoutSeconds = 600);
    // The statements that arrived before the COMMIT, by their first word (upper case):
    // read once wait() has seen it.
    const std::map<QString, int>& statements() const { return m_statements; }

private:
    void watch();
    bool readNewLines();

    QFile m_file;
    QByteArray m_partial;
    std::map<QString, int> m_statements;
    int m_inotify = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_seen{false};
    BenchClock::time_point m_at;
    std::thread m_thread;
};
