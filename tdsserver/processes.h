#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// What master..sysprocesses shows of a session, kept up by the session's own thread.
struct ProcessInfo {
    int spid = 0;
    long long kpid = 0;
    int suid = 0;
    std::string hostname, program, hostProcess;
    std::string status = "recv sleep";
    std::string cmd = "AWAITING COMMAND";
    int dbid = 0;
    int uid = 0;
    std::string tranName;   // empty outside a transaction
    int packetSize = 512;
};

// A session waiting for a lock, as the lock manager sees it at that moment.
struct ProcessWait {
    int blocker = 0;   // 0 while its turn has come and it has not woken yet
    int seconds = 0;
};

// The connected sessions, one row each.
class ProcessList {
public:
    // Creates the session's row the first time.
    void update(int spid, const std::function<void(ProcessInfo&)>& change);
    void remove(int spid);
    std::vector<ProcessInfo> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::map<int, ProcessInfo> m_rows;
};

namespace sysprocesses {

// The temporary table that master..sysprocesses names in a statement's SQLite text.
extern const char* const Table;

// Fills the session's copy of the table for one statement: built when it is read, as ASE
// builds sysprocesses. Returns an error text or an empty text.
std::string fill(sqlite3* db, const std::vector<ProcessInfo>& rows, const std::map<int, ProcessWait>& waits);

} // namespace sysprocesses
