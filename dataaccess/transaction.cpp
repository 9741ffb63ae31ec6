#include "transaction.h"

#include "jobcontrol.h"
#include "odbchandle.h"

#include <QtDebug>

namespace dataaccess {

Transaction::Transaction(SQLHDBC dbc)
    : m_dbc(dbc)
{
    SQLULEN mode = SQL_AUTOCOMMIT_ON;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr)))
        mode = SQL_AUTOCOMMIT_ON;
    if (mode != SQL_AUTOCOMMIT_OFF) {
        check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)),
                                SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
        m_restore = true;
    }
}

void Transaction::commit()
{
    // Cancelled before the commit went: the whole action is rolled back (by the destructor).
    throwIfCancelled();
    check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_HANDLE_DBC, m_dbc, "SQLEndTran(SQL_COMMIT)");
    m_active = false;
    restore();
}

void Transaction::rollback() noexcept
{
    if (m_active) {
        m_active = false;
        // A lost connection fails here too; the error that matters was raised already.
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK)))
            qWarning("ODBC: rollback failed");
    }
    restore();
}

void Transaction::restore() noexcept
{
    if (!m_restore)
        return;
    m_restore = false;
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)),
                                         SQL_IS_UINTEGER)))
        qWarning("ODBC: autocommit could not be turned back on");
}

} // namespace dataaccess
