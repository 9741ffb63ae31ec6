// The session in master..sysprocesses: what it shows of itself, the table read as of the
// moment a statement reads it, and suser_name().
#include "session.h"

#include "aseerrors.h"
#include "byteforms.h"

#include <sqlite3.h>
#include <unistd.h>

void Session::showLogin(const LoginRecord& record)
{
    const long long thread = gettid();
    const int suid = m_server.suidOf(m_login);
    const int packetSize = m_io.packetSize();
    m_server.processes().update(m_spid, [&](ProcessInfo& p) {
        p.kpid = thread;
        p.suid = suid;
        p.hostname = record.host;
        p.program = record.application;
        p.hostProcess = record.hostProcess;
        p.packetSize = packetSize;
    });
    showProcess("recv sleep", "AWAITING COMMAND");
}

void Session::showProcess(const std::string& status, const std::string& cmd)
{
    // The database user's id: dbo is 1; the others' numbers are ours (their suid + 1).
    const int uid = m_user == "dbo" ? 1 : m_server.suidOf(m_login) + 1;
    const int dbid = m_server.databaseId(m_database);
    const std::string tranName = m_tranCount > 0 ? m_tranName : std::string();
    m_server.processes().update(m_spid, [&](ProcessInfo& p) {
        p.status = status;
        if (!cmd.empty())
            p.cmd = cmd;
        p.dbid = dbid;
        p.uid = uid;
        p.tranName = tranName;
    });
}

bool Session::readProcesses(Bytes& out, Outcome& failure)
{
    const std::string problem = sysprocesses::fill(m_db, m_server.processes().snapshot(), m_server.lockWaits());
    if (problem.empty())
        return true;
    failure = fail(out, aseerrors::other("sysprocesses: " + problem));
    return false;
}

void Session::registerFunctions(sqlite3* db)
{
    for (int arguments : {0, 1})
        sqlite3_create_function(db, "suser_name", arguments, SQLITE_UTF8, this, &Session::suserName, nullptr, nullptr);
    registerTriggerFunctions(db);
    sqltext::registerByteFunctions(db, m_server.charset());
}

// suser_name([suid]): the login's name, the session's own without an argument; NULL for a
// number no login has.
void Session::suserName(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto* s = static_cast<const Session*>(sqlite3_user_data(context));
    std::string name;
    if (count == 0)
        name = s->m_login;
    else if (sqlite3_value_type(values[0]) != SQLITE_NULL)
        name = s->m_server.loginOf(sqlite3_value_int(values[0]));
    if (name.empty())
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
}
