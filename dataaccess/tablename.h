#pragma once

#include <QString>

namespace dataaccess {

// A table as a statement names it: its owner where the statement gives one.
struct NamedTable {
    QString owner;
    QString name;   // empty: the statement names no single table
};

// The table a "SELECT * FROM name" or "SELECT * FROM owner.name" statement reads: each
// part in brackets ("]]" for "]"), in double quotes ("\"\"" for "\""), in back quotes, or
// bare. An empty name for any other statement.
NamedTable tableNamedIn(const QString& statement);

} // namespace dataaccess
