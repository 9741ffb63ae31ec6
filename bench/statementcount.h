#pragma once

#include "measure.h"

#include <QString>
#include <optional>

// Counts what the process sends to the database through ODBC. The bench executable
// defines the ODBC entry points that send statements; the program's code, linked into
// it, calls these, which count and hand the call on to the driver manager's own
// function. Nothing else changes: the same driver sees the same calls.
struct StatementCount {
    int updates = 0;    // SQLExecDirect of an UPDATE
    int selects = 0;    // SQLExecDirect of a SELECT
    int otherSql = 0;   // any other SQLExecDirect, and SQLExecute
    int catalog = 0;    // SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics
    int commits = 0;    // SQLEndTran(SQL_COMMIT)
    int rollbacks = 0;  // SQLEndTran(SQL_ROLLBACK)

    int statements() const { return updates + selects + otherSql + catalog; }
    StatementCount operator-(const StatementCount& before) const;
    // "1 UPDATE + 1 SELECT (+1 COMMIT)"
    QString describe() const;
};

StatementCount statementsSoFar();

// When the first SQLEndTran(SQL_COMMIT) that began after `start` returned, if one did:
// when an action's transaction was committed, whatever the program did after it.
std::optional<BenchClock::time_point> commitReturnedAfter(BenchClock::time_point start);
