#include "serverdialect.h"

#include "asedialect.h"
#include "columntypes.h"
#include "dataerror.h"
#include "limits.h"
#include "odbchandle.h"
#include "statement.h"

#include <QtDebug>

#include <vector>

namespace dataaccess {

namespace {
// Any other server: standard SQL, names quoted as the driver says. It knows no lock
// clause, so a write's check runs inside its transaction without one, and it learns no
// values the server makes.
class PlainDialect final : public ServerDialect {
public:
    explicit PlainDialect(QString quoteChar)
        : m_quote(quoteChar.trimmed())   // " " when the server has no quoted names
    {
    }
    QString quote(const QString& name) const override
    {
        if (m_quote.isEmpty())
            return name;
        QString inner = name;
        inner.replace(m_quote, m_quote + m_quote);
        return m_quote + inner + m_quote;
    }

private:
    QString m_quote;
};

struct KnownDriver {
    QString prefix;
    std::function<std::shared_ptr<const ServerDialect>()> make;
};

std::vector<KnownDriver>& knownDrivers()
{
    static std::vector<KnownDriver> drivers;
    return drivers;
}
}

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

std::optional<qint64> ServerDialect::textSize(const std::shared_ptr<Session>&) const
{
    return std::nullopt;
}

QString ServerDialect::commonOwner() const
{
    return QStringLiteral("dbo");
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

int ServerDialect::processId(const std::shared_ptr<Session>&) const
{
    return 0;
}

std::optional<LockHolder> ServerDialect::lockHolder(const std::shared_ptr<Session>&, int) const
{
    return std::nullopt;
}

std::shared_ptr<const ServerDialect> dialectOf(SQLHDBC dbc)
{
    return dialectForDriver(textInfo(dbc, SQL_DRIVER_NAME), textInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR));
}

std::shared_ptr<const ServerDialect> dialectForDriver(const QString& driverFile, const QString& quoteChar)
{
    // The program asks FreeTDS for TDS 5.0, the protocol of Sybase servers, so a FreeTDS
    // connection is ASE whatever product name its login acknowledgement carries.
    const QString driver = driverFile.section(QLatin1Char('/'), -1).toLower();
    if (driver.startsWith(QLatin1String("libtdsodbc")))
        return std::make_shared<AseDialect>();
    for (const KnownDriver& known : knownDrivers())
        if (driver.startsWith(known.prefix))
            return known.make();
    return std::make_shared<PlainDialect>(quoteChar);
}

void addDialect(const QString& driverPrefix, std::function<std::shared_ptr<const ServerDialect>()> make)
{
    knownDrivers().push_back({driverPrefix.toLower(), std::move(make)});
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
    for (const QString& sql : dialect.sessionSettings(limits())) {
        try {
            Statement st(session);
            st.setQueryTimeout(limits().statementSeconds);
            st.execDirect(sql);
        } catch (const Cancelled&) {
            throw;
        } catch (const DataError& e) {
            qWarning("ODBC: \"%s\" was refused: %s", qPrintable(sql), qPrintable(e.description()));
        }
    }
}

QString textInfo(SQLHDBC dbc, SQLUSMALLINT what)
{
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, buffer, sizeof buffer, &bytes)))
        return {};
    return fromWideBytes(buffer, bytes);
}

} // namespace dataaccess
