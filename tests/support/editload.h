#pragma once

#include "dataaccess/limits.h"

#include <QString>
#include <QStringList>

// What came of editors sharing one table for a while.
struct LoadFigures {
    int sessions = 0;
    double seconds = 0;
    long long written = 0;        // writes that went in
    long long conflicts = 0;      // writes refused because the row had changed: read again, added again
    long long retried = 0;        // writes that met a deadlock or a lock time-out and went in when run again
    long long deadlocks = 0;      // writes that failed as a deadlock's victim, run again and all
    long long lockTimeouts = 0;   // writes whose lock waits ran out, run again and all
    long long otherFailures = 0;
    QStringList otherMessages;    // the first few
    double longestWrite = 0;      // seconds, the longest single write, its run again included
    bool stuck = false;           // a session did not end in time
};

// Editors of one table at once, as people sharing a server are: each session opens the
// table through the program's record set (its own connection, the registered FreeTDS
// driver), and until `seconds` have passed picks one of the first `rows` rows, adds one to
// its counter column `n` and writes the row; on a conflict it reads the row again and adds
// again, as a user keeping their edit would. A write that fails is read again and left.
// Each session's connection is given `limits`.
LoadFigures runEditLoad(const QString& connectionString, const QString& table, int sessions, double seconds,
                        int rows, const dataaccess::Limits& limits);
