#pragma once

#include "charset.h"
#include "options.h"
#include "passwordkey.h"
#include "processes.h"
#include "sharedtables.h"
#include "stallswitches.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// What every session shares: the options, the databases' tables and locks, the switches
// set by control lines on stdin, the logs, and the session numbers.
class ServerState {
public:
    explicit ServerState(const Options& options);
    ~ServerState();

    const Options& options() const { return m_options; }

    // The SQLite file of a database, or an empty text when there is none of that name.
    std::string databasePath(const std::string& name) const;
    bool checkLogin(const std::string& user, const std::string& password) const;
    SharedDatabase& database(const std::string& name);
    Charset charset() const { return m_charset; }
    // Made at the first encrypted login (a 2048-bit key takes a moment).
    const PasswordKey& passwordKey();
    int nextSpid() { return ++m_lastSpid; }
    // Server user ids: sa is 1, as in ASE; the other logins follow in --login order.
    int suidOf(const std::string& login) const;
    std::string loginOf(int suid) const;
    // Database ids: 4, 5 ... in --database order.
    int databaseId(const std::string& name) const;

    ProcessList& processes() { return m_processes; }
    // Sessions waiting for a lock in any database, by spid.
    std::map<int, ProcessWait> lockWaits();

    void setHang(bool hang);
    // Blocks while the server is told to hang; returns false when the server stops.
    bool waitWhileHung();
    bool hung() const { return m_hang; }
    bool stopping() const { return m_stopping; }
    void stop();
    // Readable once the server stops: the accept loop waits on it too.
    int stopFd() const { return m_stopPipe[0]; }

    // One-shot switches: the first session to take one consumes it.
    void armDropNext() { m_dropNext = true; }
    bool takeDropNext() { return m_dropNext.exchange(false); }
    void armDeadlockNext() { m_deadlockNext = true; }
    bool takeDeadlockNext() { return m_deadlockNext.exchange(false); }
    StallSwitches& stalls() { return m_stalls; }
    // A read that streams rows pauses 1 ms after every `rows` rows (0: never), so that a
    // large read lasts long enough to be seen without a table too large for a test.
    void setPaceRows(int rows) { m_paceRows = rows; }
    int paceRows() const { return m_paceRows; }

    void wireLog(const std::string& line);
    void loginLog(const std::string& line);

private:
    void writeLine(FILE* file, const std::string& line);

    const Options m_options;
    std::atomic<int> m_lastSpid{0};
    std::atomic<bool> m_hang{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_dropNext{false};
    std::atomic<bool> m_deadlockNext{false};
    std::mutex m_hangMutex;
    std::condition_variable m_hangChanged;
    std::mutex m_logMutex;
    FILE* m_wireLog = nullptr;
    FILE* m_loginLog = nullptr;
    int m_stopPipe[2] = {-1, -1};
    Charset m_charset = Charset::Utf8;
    std::map<std::string, std::unique_ptr<SharedDatabase>> m_databases;
    std::once_flag m_keyOnce;
    std::unique_ptr<PasswordKey> m_key;
    StallSwitches m_stalls;
    std::atomic<int> m_paceRows{0};
    ProcessList m_processes;
};
