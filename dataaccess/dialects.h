#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <sql.h>

namespace dataaccess {

class ServerDialect;

// The one place that chooses a dialect: ASE for the driver the program serves it through,
// a dialect taught by addDialect, or the plain one for any other driver.

// The dialect for the server a connection reaches, told by the driver that reaches it
// (SQL_DRIVER_NAME), not by the name the server gives itself.
std::shared_ptr<const ServerDialect> dialectOf(SQLHDBC dbc);
// The same from the driver's library file and its identifier quote character
// (SQL_IDENTIFIER_QUOTE_CHAR).
std::shared_ptr<const ServerDialect> dialectForDriver(const QString& driverFile, const QString& quoteChar);

// Teaches dialectOf another driver: drivers whose library name starts with `driverPrefix`
// get what `make` gives. For tests, which reach other servers through other drivers.
void addDialect(const QString& driverPrefix, std::function<std::shared_ptr<const ServerDialect>()> make);

// A text the driver reports with SQLGetInfo; empty when it reports nothing.
QString textInfo(SQLHDBC dbc, SQLUSMALLINT what);

} // namespace dataaccess
