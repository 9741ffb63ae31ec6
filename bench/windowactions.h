#pragma once

#include "measure.h"

#include <QList>
#include <QProcessEnvironment>

// Whole actions as the user triggers them in the editor window, through the real FreeTDS
// driver against the TDS 5.0 test server, its SQLite file on tmpfs (/dev/shm) so that the
// program's own cost shows: a paste, taking back a delete, a delete. Each sample is a
// fresh program (the real Application, fake platform services, offscreen) that opens the
// table through the chooser, then presses the action's key on the grid (a confirmation
// answered through the fake message box as the tests answer it): timed from the key to
// the COMMIT arriving in the server's wire log, and to idle (the key handled, the events
// it posted run). Against the plain statements of the action in one transaction over the
// same driver, a prepared, bound loop in a fresh process, interleaved run by run.
struct WindowActionsOptions {
    int rows = 10000;        // rows pasted, deleted, taken back
    int bigRows = 1000000;   // the table the delete takes its rows from
    int repeats = 3;         // counted runs, after one to warm up (none when 1)
    // Tables sorted, searched and filtered through the window; the one of `bigRows` is the
    // delete's (before its deletes), the others are made apart. Empty: that one alone.
    QList<int> browseRows;
};

// In the bench: the measures, children started in `environment` (the one the bench
// started with, before its redirect of the driver's name).
void benchWindowActions(Report& report, const WindowActionsOptions& o, const QProcessEnvironment& environment);

// The children these measures start, and running one.
bool isWindowActionChild(int argc, char* argv[]);
int runWindowActionChild(int argc, char* argv[]);
