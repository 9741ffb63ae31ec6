#pragma once

#include <QString>

namespace dataaccess {
class DataError;
}

// What the database said, as the user reads it. ODBC puts the names of the parts a
// message passed through before its text, "[vendor][component][data source]" (ODBC
// Programmer's Reference, "Diagnostic Messages"); FreeTDS puts "[FreeTDS][SQL Server]"
// before every message, ASE's own included, and unixODBC may add "[unixODBC]". Those names
// are left off; the rest of each message stays whole, with its SQLSTATE:
// "The server said: Attempt to insert duplicate key row ... (SQLSTATE 23000)". An error of
// this program's own (no names before it) is given as it is. The error keeps the driver's
// text unchanged for logs.
QString serverSaid(const dataaccess::DataError& error);
