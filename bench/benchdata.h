#pragma once

#include <QString>

// The benchmark's databases, made through SQLite's own API (not through ODBC), so that
// building them costs nothing that is measured.

// The wide table: id integer key, code varchar(40), note varchar(200), amount
// numeric(12,2), changed datetime, ratio float, qty nullable int, and as its last column
// either active bit or memo, a nullable text (a phrase of 10 to 100 bytes, NULL in one row
// in four). Values keep to their declared sizes, as a server would hold them; one row in
// ten carries non-ASCII text, one in five a NULL qty. Returns the error text, empty on
// success.
enum class LastColumn { Bit, Text };
QString makeWideTable(const QString& path, const QString& table, int rows, LastColumn last = LastColumn::Bit);

// `tables` one-column tables; every hundredth has "sys" in its name, which the chooser
// hides. Returns the error text, empty on success.
QString makeManyTables(const QString& path, int tables);
int listedOfManyTables(int tables);   // how many of them the chooser lists

// The value of one text column of the wide table's row `id`, or the error text.
QString readCode(const QString& path, const QString& table, qint64 id);
