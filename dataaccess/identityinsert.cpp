#include "identityinsert.h"

#include "dataerror.h"
#include "jobcontrol.h"
#include "statement.h"
#include "tabledescription.h"

#include <QtDebug>

namespace dataaccess {

namespace {
void runAlone(const std::shared_ptr<Session>& session, const QString& sql, bool regardless)
{
    Statement st(session);
    st.setQueryTimeout(session->limits.statementSeconds);
    regardless ? st.execDirectRegardless(sql) : st.execDirect(sql);
}
}

std::optional<RowWriter::Result> withIdentityInsert(const std::shared_ptr<Session>& session,
                                                    const TableDescription& table,
                                                    const std::function<RowWriter::Result()>& insert,
                                                    std::shared_ptr<const DataError>& refused)
{
    const std::optional<AroundStatement> around = table.dialect().identityInsert(table.target());
    if (!around) {
        refused = std::make_shared<DataError>(QStringLiteral("HY000"),
                                              QStringLiteral("This server lets no new row give an identity value."));
        return std::nullopt;
    }
    try {
        runAlone(session, around->before, false);
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        refused = std::make_shared<DataError>(e);
        return std::nullopt;
    }
    // The setting holds for the session until turned off, whatever became of the insert.
    const auto serverGivesAgain = [&] {
        try {
            runAlone(session, around->after, true);
        } catch (const DataError& e) {
            qWarning("ODBC: \"%s\" failed: %s", qPrintable(around->after), qPrintable(e.description()));
        }
    };
    std::optional<RowWriter::Result> result;
    try {
        result = insert();
    } catch (const DataError&) {
        serverGivesAgain();
        throw;
    }
    // Left on, it would hold for the session's later inserts: the action does not go.
    runAlone(session, around->after, false);
    return result;
}

} // namespace dataaccess
