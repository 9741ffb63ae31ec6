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

namespace {
void requireOpen(const std::optional<QString>& count)
{
    bool ok = false;
    const int open = count ? count->trimmed().toInt(&ok) : 0;
    // No answer is not taken for an open transaction: nothing may be reported as written
    // that the server may not commit.
    if (!ok || open <= 0)
        throw UndoneByTrigger(UndoneByTrigger::How::Transaction);
}
} // namespace

QString askingForOpenTransaction(const QString& sql, const ServerDialect& dialect)
{
    const std::optional<QString> query = dialect.openTransactionsQuery();
    return query ? sql + QLatin1Char('\n') + *query : sql;
}

void requireOpenTransaction(Statement& st, const ServerDialect& dialect)
{
    if (!dialect.openTransactionsQuery())
        return;
    std::optional<QString> open;
    if (st.nextResult()) {
        open = st.fetch() ? st.text(1) : std::nullopt;
        st.readToEnd();
    }
    requireOpen(open);
}

} // namespace dataaccess
