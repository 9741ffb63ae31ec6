#include "processes.h"

#include <sqlite3.h>

void ProcessList::update(int spid, const std::function<void(ProcessInfo&)>& change)
{
    std::lock_guard lock(m_mutex);
    ProcessInfo& row = m_rows[spid];
    row.spid = spid;
    change(row);
}

void ProcessList::remove(int spid)
{
    std::lock_guard lock(m_mutex);
    m_rows.erase(spid);
}

std::vector<ProcessInfo> ProcessList::snapshot() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ProcessInfo> out;
    out.reserve(m_rows.size());
    for (const auto& [spid, row] : m_rows)
        out.push_back(row);
    return out;
}

namespace sysprocesses {

const char* const Table = "_orvantis_sysprocesses";

namespace {

// The columns and types of ASE's sysprocesses that are modelled (Reference Manual: Tables,
// "sysprocesses"); the declared types make the row format.
const char* const Create =
    "CREATE TEMP TABLE IF NOT EXISTS _orvantis_sysprocesses("
    "spid smallint NOT NULL, kpid int NOT NULL, status \"char(12)\" NOT NULL, suid int NOT NULL,"
    " hostname \"varchar(30)\", program_name \"varchar(30)\", hostprocess \"varchar(30)\", cmd \"varchar(30)\","
    " blocked smallint NOT NULL, dbid smallint NOT NULL, uid int NOT NULL, tran_name \"varchar(64)\","
    " time_blocked int, network_pktsz int);"
    "DELETE FROM temp._orvantis_sysprocesses;";

const char* const Insert = "INSERT INTO temp._orvantis_sysprocesses VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

void bindText(sqlite3_stmt* st, int i, const std::string& text, size_t width)
{
    // The login record's fields may be longer than the column: cut as a varchar(30) keeps them.
    const std::string cut = text.substr(0, width);
    sqlite3_bind_text(st, i, cut.c_str(), int(cut.size()), SQLITE_TRANSIENT);
}

} // namespace

std::string fill(sqlite3* db, const std::vector<ProcessInfo>& rows, const std::map<int, ProcessWait>& waits)
{
    char* error = nullptr;
    if (sqlite3_exec(db, Create, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "cannot make sysprocesses";
        sqlite3_free(error);
        return text;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, Insert, -1, &st, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    std::string problem;
    for (const ProcessInfo& p : rows) {
        const auto wait = waits.find(p.spid);
        const bool waiting = wait != waits.end();
        sqlite3_reset(st);
        sqlite3_bind_int(st, 1, p.spid);
        sqlite3_bind_int64(st, 2, p.kpid);
        bindText(st, 3, waiting ? std::string("lock sleep") : p.status, 12);
        sqlite3_bind_int(st, 4, p.suid);
        bindText(st, 5, p.hostname, 30);
        bindText(st, 6, p.program, 30);
        bindText(st, 7, p.hostProcess, 30);
        bindText(st, 8, p.cmd, 30);
        sqlite3_bind_int(st, 9, waiting ? wait->second.blocker : 0);
        sqlite3_bind_int(st, 10, p.dbid);
        sqlite3_bind_int(st, 11, p.uid);
        if (p.tranName.empty())
            sqlite3_bind_null(st, 12);
        else
            bindText(st, 12, p.tranName, 64);
        sqlite3_bind_int(st, 13, waiting ? wait->second.seconds : 0);
        sqlite3_bind_int(st, 14, p.packetSize);
        if (sqlite3_step(st) != SQLITE_DONE && problem.empty())
            problem = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return problem;
}

} // namespace sysprocesses
