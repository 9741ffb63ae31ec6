#include "identityinsert.h"

#include "dataerror.h"
#include "jobcontrol.h"
#include "sessionsetting.h"
#include "tabledescription.h"

namespace dataaccess {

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
        runSetting(session, around->before);
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        refused = std::make_shared<DataError>(e);
        return std::nullopt;
    }
    // Left on, it would hold for the session's later inserts: where the insert went and
    // turning it off fails, the action does not go.
    return std::optional<RowWriter::Result>(thenUndo(session, around->after, insert));
}

} // namespace dataaccess
