#include "dialects.h"

#include "asedialect.h"
#include "odbchandle.h"
#include "plaindialect.h"

#include <vector>

namespace dataaccess {

namespace {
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

QString textInfo(SQLHDBC dbc, SQLUSMALLINT what)
{
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, buffer, sizeof buffer, &bytes)))
        return {};
    return fromWideBytes(buffer, bytes);
}

} // namespace dataaccess
