#pragma once

#include "jobcontrol.h"
#include "limits.h"
#include "odbchandle.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dataaccess {

class Statement;

// What a connection and its statements share: the environment and connection handles,
// whether the connection is open, the limits the connection was given, and the statements
// still allocated on it, so that a close can free them before it disconnects. The last
// holder disconnects.
struct Session {
    explicit Session(const Limits& limits);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void disconnect();   // frees the statements first; never throws

    OdbcHandle env;
    OdbcHandle dbc;
    bool connected = false;
    int commandTimeout = 30;
    const Limits limits;   // read by workers and the window's thread alike: never changed
    std::vector<Statement*> statements;
    // The server's number for this session (ASE's spid), once the session's settings are
    // made; 0 where the server gives none. Read by the window's thread while a worker uses
    // the session: who holds a lock it waits for is looked up by it.
    std::atomic<int> processId{0};
};

// One ODBC statement on an open session, with the session's query time-out applied. In a
// job on a worker (see JobControl), the user's cancel reaches the statement through the
// driver's SQLCancel, and the statement's calls end with Cancelled.
class Statement {
public:
    explicit Statement(std::shared_ptr<Session> session);   // throws DataError
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_handle.get(); }
    bool isOpen() const { return bool(m_handle); }
    const std::shared_ptr<Session>& session() const { return m_session; }

    // The SQLRETURN of a call on this statement through the checker.
    SQLRETURN check(SQLRETURN rc, const char* call) const;

    void execDirect(const QString& sql);
    // Runs `sql` also once the user cancelled the job, and cannot be cancelled itself (the
    // query time-out still holds): for what must be undone on the session however the work
    // ended, as a transaction's rollback is.
    void execDirectRegardless(const QString& sql);
    // Seconds a statement may run before the driver cancels it (0: no limit).
    void setQueryTimeout(int seconds);
    bool fetch();   // false after the last row
    // Moves on to the next result of a batch; false where there is none.
    bool nextResult();
    // Reads what is left of every result, so that freeing the statement sends no cancel:
    // FreeTDS cancels a batch whose end it has not read, which costs a round trip. Only
    // while the statement is on a result (not after nextResult() gave false).
    void readToEnd();
    short columnCount() const;

    // A column of the current row, read whole in chunks; std::nullopt for NULL.
    std::optional<QString> text(SQLUSMALLINT column) const;
    std::optional<QByteArray> bytes(SQLUSMALLINT column) const;
    // What is left of a column of the current row, appended to `out` without an object per
    // value: SQL_C_CHAR or SQL_C_BINARY bytes, or SQL_C_WCHAR units (two bytes each).
    // False for NULL. `out` keeps its capacity from value to value.
    bool appendRest(SQLUSMALLINT column, SQLSMALLINT cType, std::string& out) const;

    void free();   // frees the handle; the statement is closed from then on

private:
    void requireOpen() const;

    std::shared_ptr<Session> m_session;
    OdbcHandle m_handle;
    JobControl::Hook m_cancel;   // released before the handle is freed
};

// The first column of the first row `sql` gives (a session's value: @@spid, @@trancount),
// bounded by the statement limit; nullopt for NULL or no row.
std::optional<QString> firstValue(const std::shared_ptr<Session>& session, const QString& sql);

} // namespace dataaccess
