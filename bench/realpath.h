#pragma once

#include "measure.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

namespace dataaccess {
class Connection;
}

// The program through the real FreeTDS driver, by the name the system registers it
// under, against the TDS 5.0 test server (tdsserver) over SQLite files made here:
// "Next >" in the chooser until the rows are painted, and F5 in the chooser, against a plain
// block-fetching loop and FreeTDS's tsql. The rest of the bench points that name at the
// SQLite driver for its whole process, so these measures run in a child process that has
// no such redirect, and it starts a fresh process for each run (realchildren.h).

struct RealPathOptions {
    QList<int> rows;    // tables to open, each with a text column and without
    int repeats = 1;    // runs of each open and of F5, after one to warm up
    int tables = 300;   // tables F5 lists
    bool smoke = false; // only the table with a text column: that every measure runs
};

// In the bench: runs this program again with --real-path in `environment` (the one the
// bench started with, before its redirect) and adds the figures, notes and failed checks
// the child reports.
void benchRealPath(Report& report, const RealPathOptions& o, const QProcessEnvironment& environment);

// In the child: the measures, written to stdout as lines benchRealPath reads back.
// Returns the exit code.
int runRealPath(const RealPathOptions& o);

// As the chooser's "Next >" sets up the connection for a table, from the provider
// connection string, with the open's time-outs of the limits `cn` was made with.
void openAsTheChooserDoes(dataaccess::Connection& cn, const QString& connectionString);
