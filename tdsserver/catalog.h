#pragma once

#include "resultwriter.h"
#include "rpcparams.h"

#include <string>

struct sqlite3;

// The catalog procedures FreeTDS's ODBC driver calls for SQLTables, SQLColumns,
// SQLPrimaryKeys, SQLStatistics and SQLSpecialColumns, answered from the SQLite schema.
// Their result columns follow ASE's sp_tables, sp_columns ... as ODBC describes them; the
// exact values ASE's own procedures compute for each type are not publicly documented
// and are noted where we chose them.
namespace catalog {

bool isCatalogProcedure(const std::string& name);
// Fills `out`; false when `call` names none of the procedures above. `user` is the
// session's database user: a table named without its owner is that user's, else dbo's.
bool run(sqlite3* db, const std::string& database, const std::string& user, const ProcCall& call, MemResult& out);

// ASE LIKE: % and _ wildcards, [x] a set of characters (how FreeTDS escapes them).
bool likeMatch(const std::string& pattern, const std::string& text);

} // namespace catalog
