#include "connection.h"

#include "connectionattributes.h"
#include "dataerror.h"
#include "statement.h"

namespace dataaccess {

namespace {
DataError notAllowedWhileOpen()
{
    return DataError(QStringLiteral("08002"),
                     QStringLiteral("Operation is not allowed when the connection is open."));
}
}

Connection::Connection()
    : m_session(std::make_shared<Session>())
{
}

Connection::~Connection() = default;

void Connection::setCursorLocation(int location)
{
    if (location != UseServer && location != UseClient)
        throw DataError(QStringLiteral("HY024"),
                        QStringLiteral("Cursor location %1 is not one of 2 or 3.").arg(location));
    m_cursorLocation = location;
}

int Connection::CommandTimeout() const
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

void Connection::Open(const QString& connectionString)
{
    if (isOpen())
        throw notAllowedWhileOpen();
    const QString odbc = OdbcLogin::fromProviderString(connectionString).odbcConnectionString();
    const OdbcHandle& dbc = m_session->dbc;
    check(SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(SQLULEN(m_connectionTimeout)), 0),
          dbc, "SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT)");
    SQLSMALLINT outLength = 0;
    check(SQLDriverConnectW(dbc.get(), nullptr, wide(odbc), SQLSMALLINT(odbc.size()), nullptr, 0,
                            &outLength, SQL_DRIVER_NOPROMPT),
          dbc, "SQLDriverConnect");
    m_session->connected = true;
}

SchemaRows Connection::OpenSchema(SchemaQuery query)
{
    if (query != SchemaTables)
        throw DataError(QStringLiteral("HYC00"),
                        QStringLiteral("Schema query %1 is not supported.").arg(int(query)));
    auto statement = std::make_unique<Statement>(m_session);
    statement->check(SQLTablesW(statement->handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                     "SQLTables");
    return SchemaRows(std::move(statement));
}

void Connection::Close()
{
    m_session->disconnect();
}

} // namespace dataaccess
