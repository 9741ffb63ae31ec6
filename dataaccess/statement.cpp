#include "statement.h"

#include "dataerror.h"

#include <QtDebug>
#include <algorithm>

namespace dataaccess {

Session::Session(const Limits& limits)
    : env(SQL_HANDLE_ENV, SQL_NULL_HANDLE)
    , limits(limits)
{
    dataaccess::check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                      env, "SQLSetEnvAttr");
    dbc = OdbcHandle(SQL_HANDLE_DBC, env.get());
}

Session::~Session()
{
    disconnect();
}

void Session::disconnect()
{
    // Copy: freeing a statement removes it from the list.
    const std::vector<Statement*> open = statements;
    for (Statement* s : open)
        s->free();
    if (connected) {
        const SQLRETURN rc = SQLDisconnect(dbc.get());
        if (!SQL_SUCCEEDED(rc))
            qWarning("ODBC: SQLDisconnect failed (%d)", int(rc));
        connected = false;
    }
}

Statement::Statement(std::shared_ptr<Session> session)
    : m_session(std::move(session))
{
    if (!m_session || !m_session->connected)
        throw DataError(QStringLiteral("08003"), QStringLiteral("The connection is not open."));
    m_handle = OdbcHandle(SQL_HANDLE_STMT, m_session->dbc.get());
    m_session->statements.push_back(this);
    // ODBC lets another thread cancel the function a statement runs (SQLCancel); FreeTDS
    // sends the server an attention, and the call ends with HY008.
    if (JobControl* job = JobControl::current())
        m_cancel = job->onCancel([h = m_handle.get()] { SQLCancel(h); });
    if (m_session->commandTimeout >= 0)
        setQueryTimeout(m_session->commandTimeout);
}

void Statement::setQueryTimeout(int seconds)
{
    requireOpen();
    check(SQLSetStmtAttr(handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0),
          "SQLSetStmtAttr(SQL_ATTR_QUERY_TIMEOUT)");
}

Statement::~Statement()
{
    free();
}

void Statement::free()
{
    if (!m_handle)
        return;
    m_cancel.release();
    m_handle.reset();
    auto& list = m_session->statements;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Statement::requireOpen() const
{
    if (!m_handle)
        throw DataError(QStringLiteral("HY010"), QStringLiteral("The statement is closed."));
}

SQLRETURN Statement::check(SQLRETURN rc, const char* call) const
{
    // A call the user cancelled fails with whatever the driver makes of it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throwIfCancelled();
    return dataaccess::check(rc, SQL_HANDLE_STMT, handle(), call);
}

void Statement::execDirect(const QString& sql)
{
    requireOpen();
    throwIfCancelled();
    check(SQLExecDirectW(handle(), wide(sql), SQLINTEGER(sql.size())), "SQLExecDirect");
}

void Statement::execDirectRegardless(const QString& sql)
{
    requireOpen();
    m_cancel.release();   // a cancel's SQLCancel would reach this call too
    dataaccess::check(SQLExecDirectW(handle(), wide(sql), SQLINTEGER(sql.size())), SQL_HANDLE_STMT, handle(),
                      "SQLExecDirect");
}

bool Statement::nextResult()
{
    requireOpen();
    throwIfCancelled();
    return check(SQLMoreResults(handle()), "SQLMoreResults") != SQL_NO_DATA;
}

void Statement::readToEnd()
{
    do {
        while (columnCount() > 0 && fetch()) {
        }
    } while (nextResult());
}

bool Statement::fetch()
{
    requireOpen();
    throwIfCancelled();
    return check(SQLFetch(handle()), "SQLFetch") != SQL_NO_DATA;
}

short Statement::columnCount() const
{
    requireOpen();
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(handle(), &count), "SQLNumResultCols");
    return count;
}

namespace {
// Reads a column whole, chunk by chunk: SQL_SUCCESS_WITH_INFO means more is to come.
// A character chunk keeps room for the terminator the driver writes.
template <class Unit, class Result, SQLSMALLINT cType>
std::optional<Result> readInChunks(const Statement& st, SQLUSMALLINT column,
                                   Result (*decode)(const Unit*, qsizetype))
{
    constexpr bool terminated = cType == SQL_C_WCHAR;
    Result result;
    Unit chunk[terminated ? 2048 : 8192];
    const qsizetype room = qsizetype(std::size(chunk)) - (terminated ? 1 : 0);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = st.check(SQLGetData(st.handle(), column, cType, chunk, sizeof chunk, &indicator),
                                      "SQLGetData");
        if (rc == SQL_NO_DATA)
            break;
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const SQLLEN units = indicator == SQL_NO_TOTAL ? SQLLEN(room) : indicator / SQLLEN(sizeof(Unit));
        result += decode(chunk, qMin<qsizetype>(units, room));
        if (rc == SQL_SUCCESS)
            break;
    }
    return result;
}

QByteArray bytesOf(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}
}

std::optional<QString> Statement::text(SQLUSMALLINT column) const
{
    requireOpen();
    return readInChunks<SQLWCHAR, QString, SQL_C_WCHAR>(*this, column, &fromWide);
}

std::optional<QByteArray> Statement::bytes(SQLUSMALLINT column) const
{
    requireOpen();
    return readInChunks<char, QByteArray, SQL_C_BINARY>(*this, column, &bytesOf);
}

bool Statement::appendRest(SQLUSMALLINT column, SQLSMALLINT cType, std::string& out) const
{
    requireOpen();
    // A terminator follows character data in every chunk, and is not part of the value.
    const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
    size_t room = 8192;   // then as much as the driver says is left, or twice as much
    for (;;) {
        const size_t at = out.size();
        out.resize(at + room);
        SQLLEN indicator = 0;
        const SQLRETURN rc = check(SQLGetData(handle(), column, cType, out.data() + at, SQLLEN(room), &indicator),
                                   "SQLGetData");
        if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) {
            out.resize(at);
            return rc == SQL_NO_DATA;
        }
        const size_t whole = room - terminator;
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || size_t(indicator) > whole);
        out.resize(at + (more ? whole : size_t(indicator)));
        if (!more)
            return true;
        room = indicator == SQL_NO_TOTAL ? 2 * room : size_t(indicator) - whole + terminator;
        if (cType == SQL_C_WCHAR)
            room += room % 2;
    }
}

std::optional<QString> firstValue(const std::shared_ptr<Session>& session, const QString& sql)
{
    Statement st(session);
    st.setQueryTimeout(session->limits.statementSeconds);
    st.execDirect(sql);
    std::optional<QString> value = st.fetch() ? st.text(1) : std::nullopt;
    st.readToEnd();
    return value;
}

} // namespace dataaccess
