#pragma once

#include <functional>

namespace dataaccess {

class Statement;

// Runs `work`, a catalog function called on `st` and its rows read. The statement time-out
// bounds it: the catalog's procedures read system tables, which a session's lock wait does
// not cover (ASE: "These settings have no influence on system tables", System
// Administration Guide, "lock wait period"), so a colleague's open CREATE or ALTER could
// hold them for as long as the connection lets a command run. A time-out there throws a
// DataError that says the catalog was busy, the driver's words below it.
void runCatalogCall(Statement& st, const std::function<void()>& work);

} // namespace dataaccess
