#pragma once

#include <QString>

// The references of the window's whole actions (windowactions.h): the action's plain
// statements over the real driver on a connection of their own, autocommit off, prepared
// once and run row by row with every value bound, then one COMMIT. `action`: "paste"
// (UPDATE of note and amount by key), "delete" (DELETE by key) or "undo" (the rows read
// and deleted first, not timed, then INSERTed with every column), on the wide table's
// `rows` rows from key `first` on. Returns the seconds from the first execution to the
// COMMIT's return; throws std::runtime_error.
double runPlainAction(int port, const QString& database, const QString& table, const QString& action, int rows,
                      int first);
