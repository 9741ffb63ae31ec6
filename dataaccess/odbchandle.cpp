#include "odbchandle.h"

#include "dataerror.h"

#include <QtDebug>
#include <utility>

namespace dataaccess {

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent)
    : m_type(type)
{
    const SQLRETURN rc = SQLAllocHandle(type, parent, &m_handle);
    if (!SQL_SUCCEEDED(rc)) {
        m_handle = SQL_NULL_HANDLE;
        if (parent != SQL_NULL_HANDLE) {
            const SQLSMALLINT parentType = type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
            check(rc, parentType, parent, "SQLAllocHandle");
        }
        throw DataError(QStringLiteral("HY001"),
                        QStringLiteral("The ODBC driver manager could not allocate a handle."));
    }
}

OdbcHandle::~OdbcHandle()
{
    reset();
}

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : m_type(other.m_type)
    , m_handle(std::exchange(other.m_handle, SQLHANDLE(SQL_NULL_HANDLE)))
{
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, SQLHANDLE(SQL_NULL_HANDLE));
    }
    return *this;
}

void OdbcHandle::reset()
{
    if (m_handle == SQL_NULL_HANDLE)
        return;
    const SQLRETURN rc = SQLFreeHandle(m_type, m_handle);
    if (!SQL_SUCCEEDED(rc))
        qWarning("ODBC: freeing a handle of type %d failed (%d)", int(m_type), int(rc));
    m_handle = SQL_NULL_HANDLE;
}

SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return rc;

    QList<Diagnostic> diagnostics;
    if (handle != SQL_NULL_HANDLE && rc != SQL_INVALID_HANDLE) {
        for (SQLSMALLINT record = 1;; ++record) {
            SQLWCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH * 2] = {};
            SQLSMALLINT length = 0;
            const SQLRETURN drc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                                 SQLSMALLINT(std::size(message)), &length);
            if (!SQL_SUCCEEDED(drc))
                break;   // SQL_NO_DATA after the last record
            const qsizetype shown = qMin<qsizetype>(length, qsizetype(std::size(message)) - 1);
            diagnostics.append({fromWide(state, 5), int(native), fromWide(message, shown)});
        }
    }
    if (diagnostics.isEmpty()) {
        const QString what = rc == SQL_INVALID_HANDLE ? QStringLiteral("an invalid handle")
                                                      : QStringLiteral("error %1").arg(rc);
        diagnostics.append({QStringLiteral("HY000"), int(rc),
                            QStringLiteral("%1 failed with %2 and gave no diagnostics.")
                                .arg(QLatin1String(call), what)});
    }
    throw DataError(std::move(diagnostics));
}

} // namespace dataaccess
