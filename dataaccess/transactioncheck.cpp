#include "transactioncheck.h"

#include "serverdialect.h"
#include "statement.h"

namespace dataaccess {

UndoneByTrigger::UndoneByTrigger(How how)
    : DataError(QStringLiteral("HY000"),
                how == How::Transaction
                    ? QStringLiteral("A trigger of the table rolled back the transaction without an error.")
                    : QStringLiteral("A trigger of the table undid the statement without an error."))
    , m_how(how)
{
}

void requireOpenTransaction(const std::shared_ptr<Session>& session, const ServerDialect& dialect)
{
    const std::optional<QString> query = dialect.openTransactionsQuery();
    if (!query)
        return;
    const std::optional<QString> count = firstValue(session, *query);
    bool ok = false;
    const int open = count ? count->trimmed().toInt(&ok) : 0;
    // No answer is not taken for an open transaction: nothing may be reported as written
    // that the server may not commit.
    if (!ok || open <= 0)
        throw UndoneByTrigger(UndoneByTrigger::How::Transaction);
}

} // namespace dataaccess
