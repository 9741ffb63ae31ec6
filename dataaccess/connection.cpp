#include "connection.h"

#include "catalogcall.h"
#include "connectionattributes.h"
#include "dataerror.h"
#include "dialects.h"
#include "jobcontrol.h"
#include "statement.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace dataaccess {

namespace {
DataError notAllowedWhileOpen()
{
    return DataError(QStringLiteral("08002"),
                     QStringLiteral("Operation is not allowed when the connection is open."));
}

// What the driver's own time-out is given to end a login before the wait is given up.
constexpr std::chrono::seconds kLoginGrace(2);

// One login, on a thread of its own, so that the caller's wait can end. FreeTDS 1.3
// never returns from a login that a server accepts and does not answer: after its
// time-out it closes the connection, whose logout waits for an answer, again and again
// (net.c, query.c). An attempt given up keeps its session until the driver returns.
class LoginAttempt {
public:
    static std::shared_ptr<LoginAttempt> start(std::shared_ptr<Session> session, const QString& odbc)
    {
        auto attempt = std::make_shared<LoginAttempt>();
        std::thread([attempt, session = std::move(session), odbc] {
            SQLSMALLINT outLength = 0;
            const SQLRETURN rc = SQLDriverConnectW(session->dbc.get(), nullptr, wide(odbc), SQLSMALLINT(odbc.size()),
                                                   nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
            const std::lock_guard lock(attempt->m_mutex);
            attempt->m_rc = rc;
            attempt->m_finished = true;
            // Nobody waits any more: the session's end disconnects a login that came late.
            if (attempt->m_givenUp && SQL_SUCCEEDED(rc))
                session->connected = true;
            attempt->m_done.notify_all();
        }).detach();
        return attempt;
    }

    // The driver's result, or nullopt when it gave none in time (the attempt is given up).
    // The user's cancel gives it up at once: Cancelled.
    std::optional<SQLRETURN> wait(int seconds)
    {
        JobControl* const job = JobControl::current();
        JobControl::Hook hook;
        if (job)
            hook = job->onCancel([this] {
                const std::lock_guard lock(m_mutex);
                m_done.notify_all();
            });
        std::unique_lock lock(m_mutex);
        const auto over = [this, job] { return m_finished || (job && job->cancelled()); };
        bool inTime = true;
        if (seconds == 0)
            m_done.wait(lock, over);
        else
            inTime = m_done.wait_for(lock, std::chrono::seconds(seconds) + kLoginGrace, over);
        if (m_finished)
            return m_rc;
        m_givenUp = true;
        if (inTime)
            throw Cancelled();
        return std::nullopt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_givenUp = false;
    SQLRETURN m_rc = SQL_ERROR;
};
}

Connection::Connection(const Limits& limits)
    : m_session(std::make_shared<Session>(limits))
    , m_connectionTimeout(limits.loginSeconds)
{
}

Connection::~Connection() = default;

const Limits& Connection::limits() const
{
    return m_session->limits;
}

int Connection::commandTimeout() const
{
    return m_session->commandTimeout;
}

void Connection::setCommandTimeout(int seconds)
{
    if (seconds < 0)
        throw DataError(QStringLiteral("HY024"), QStringLiteral("A time-out cannot be negative."));
    m_session->commandTimeout = seconds;
}

void Connection::setConnectionTimeout(int seconds)
{
    if (seconds < 0)
        throw DataError(QStringLiteral("HY024"), QStringLiteral("A time-out cannot be negative."));
    if (isOpen())
        throw notAllowedWhileOpen();
    m_connectionTimeout = seconds;
}

bool Connection::isOpen() const
{
    return m_session->connected;
}

void Connection::open(const QString& connectionString)
{
    if (isOpen())
        throw notAllowedWhileOpen();
    const OdbcLogin login = OdbcLogin::fromProviderString(connectionString);
    const QString odbc = login.odbcConnectionString();
    const OdbcHandle& dbc = m_session->dbc;
    check(SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(SQLULEN(m_connectionTimeout)), 0),
          dbc, "SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT)");
    std::optional<SQLRETURN> rc;
    const auto giveUp = [this] {
        const int commandTimeout = m_session->commandTimeout;
        m_session = std::make_shared<Session>(m_session->limits);   // the old one stays with the attempt
        m_session->commandTimeout = commandTimeout;
    };
    try {
        rc = LoginAttempt::start(m_session, odbc)->wait(m_connectionTimeout);
    } catch (const Cancelled&) {
        giveUp();
        throw;
    }
    if (!rc) {
        giveUp();
        throw DataError(QStringLiteral("HYT00"),
                        QStringLiteral("Login timeout expired: the server at %1, port %2, accepted the connection but "
                                       "did not answer the login within %3 seconds.")
                            .arg(login.server, login.port)
                            .arg(m_connectionTimeout));
    }
    check(*rc, dbc, "SQLDriverConnect");
    m_session->connected = true;
}

SchemaRows Connection::tables()
{
    auto statement = std::make_unique<Statement>(m_session);
    Statement& st = *statement;
    std::optional<SchemaRows> rows;
    runCatalogCall(st, [&] {
        st.check(SQLTablesW(st.handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "SQLTables");
        rows.emplace(std::move(statement));
        rows->readAll();
    });
    return std::move(*rows);
}

std::shared_ptr<const ServerDialect> Connection::dialect() const
{
    return dialectOf(m_session->dbc.get());
}

void Connection::close()
{
    m_session->disconnect();
}

} // namespace dataaccess
