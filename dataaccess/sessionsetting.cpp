#include "sessionsetting.h"

#include "statement.h"

#include <QtDebug>

namespace dataaccess {

void runSetting(const std::shared_ptr<Session>& session, const QString& sql, bool regardless)
{
    Statement st(session);
    st.setQueryTimeout(session->limits.statementSeconds);
    regardless ? st.execDirectRegardless(sql) : st.execDirect(sql);
}

void warnIfUndoFails(const std::shared_ptr<Session>& session, const QString& undo) noexcept
{
    try {
        runSetting(session, undo, true);
    } catch (const DataError& e) {
        qWarning("ODBC: \"%s\" failed: %s", qPrintable(undo), qPrintable(e.description()));
    }
}

} // namespace dataaccess
