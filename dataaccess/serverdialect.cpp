#include "serverdialect.h"

#include "columntypes.h"
#include "dataerror.h"
#include "parameters.h"
#include "statement.h"

#include <QtDebug>

namespace dataaccess {

QStringList ServerDialect::sessionSettings(const Limits&) const
{
    return {};
}

QString ServerDialect::lockedSelect(const QString& columns, const QString& target, const QString& where) const
{
    return QLatin1String("SELECT ") + columns + QLatin1String(" FROM ") + target + where;
}

bool ServerDialect::countsBytes(const Field&) const
{
    return false;
}

QString ServerDialect::defaultValuesInsert() const
{
    return {};
}

MadeValues ServerDialect::madeValues(const TableDescription&, const QList<int>&) const
{
    return {};
}

QString ServerDialect::returning(const QString&) const
{
    return {};
}

void ServerDialect::readMadeValues(const std::shared_ptr<Session>&, const TableDescription&, const MadeValues&,
                                   QList<QVariant>&) const
{
}

void ServerDialect::beforeReread(const std::shared_ptr<Session>&, const QString&) const
{
}

bool ServerDialect::comparesExactly(const Field& field) const
{
    const SqlTypeInfo& info = sqlTypeInfo(field.sqlType);
    if (info.isLong)
        return false;
    switch (typeClass(field)) {
    case TypeClass::Integer:
    case TypeClass::ExactNumber:
    case TypeClass::Boolean:
    case TypeClass::Binary:
        return true;
    default:
        return false;
    }
}

QString ServerDialect::sameValueTerm(const QString& name, const Field& field, const QVariant& value,
                                     Parameters& params) const
{
    params.add(field, value);
    return name + QLatin1String(" = ?");
}

QString ServerDialect::touchRows(const QString&, const QString&, const QString&) const
{
    return {};
}

std::optional<qint64> ServerDialect::textSize(const std::shared_ptr<Session>&) const
{
    return std::nullopt;
}

QString ServerDialect::commonOwner() const
{
    return {};
}

BoundValue ServerDialect::bound(const Field&, const QVariant& value) const
{
    return {value, false};
}

bool ServerDialect::readsOwnForms() const
{
    return false;
}

bool ServerDialect::isLockContention(const DataError&) const
{
    return false;
}

std::optional<AroundStatement> ServerDialect::oneRowLimit() const
{
    return std::nullopt;
}

std::optional<QString> ServerDialect::openTransactionsQuery() const
{
    return std::nullopt;
}

std::optional<AroundStatement> ServerDialect::identityInsert(const QString&) const
{
    return std::nullopt;
}

int ServerDialect::processId(const std::shared_ptr<Session>&) const
{
    return 0;
}

std::optional<LockHolder> ServerDialect::lockHolder(const std::shared_ptr<Session>&, int) const
{
    return std::nullopt;
}

void applySessionSettings(const std::shared_ptr<Session>& session, const ServerDialect& dialect)
{
    try {
        session->processId = dialect.processId(session);
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        qWarning("ODBC: the session's number was not read: %s", qPrintable(e.description()));
    }
    for (const QString& sql : dialect.sessionSettings(session->limits)) {
        try {
            Statement st(session);
            st.setQueryTimeout(session->limits.statementSeconds);
            st.execDirect(sql);
        } catch (const Cancelled&) {
            throw;
        } catch (const DataError& e) {
            qWarning("ODBC: \"%s\" was refused: %s", qPrintable(sql), qPrintable(e.description()));
        }
    }
}

} // namespace dataaccess
