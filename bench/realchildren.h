#pragma once

#include <QString>
#include <QStringList>

// The processes the real-driver measures start, each fresh for one sample, against the
// TDS 5.0 test server at 127.0.0.1:<port>, login sa/secret. Each prints its figures as
// "name value" lines on stdout and returns 0, or prints "error <text>" and returns 1.

// The command-line switch of each, and whether `arguments` ask for one.
inline const QString kOpenChild = QStringLiteral("--open-child");       // PORT DATABASE TABLE
inline const QString kPlainChild = QStringLiteral("--plain-child");     // PORT DATABASE TABLE
inline const QString kTablesChild = QStringLiteral("--tables-child");   // PORT DATABASE TABLES
bool isRealChild(int argc, char* argv[]);

// Runs the child the arguments name.
// - open: the program with its details stored, started into the chooser; then Enter on
//   the table's name, until the grid has painted its rows. Prints "seconds", "chooser"
//   (resident bytes at the chooser, before Enter), "peak" (the process's high-water
//   mark after the rows are painted), "resident" and "rows".
// - plain: its own connection, made from the program's connection string, and
//   plainBlockLoop over the table; "seconds" (connect to last row), "rows", "text",
//   "peak".
// - tables: the program in the chooser; for each line "f5" on stdin, F5 until the
//   refilled list has painted: "seconds" and "listed" per line.
int runRealChild(int argc, char* argv[]);

struct AppFixture;
// The program started into the chooser, its details pointing at the test server; false
// when the chooser was not shown.
bool startInTheChooser(AppFixture& fx, const QString& port, const QString& database);

// The ODBC connection string the program makes for the test server's database.
QString testServerOdbcString(int port, const QString& database);
