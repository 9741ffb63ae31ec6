#pragma once

#include <QString>

namespace dataaccess {

// The table a "SELECT * FROM name" statement reads: the name in brackets ("]]" for "]"),
// in double quotes ("\"\"" for "\""), in back quotes, or bare. Empty for any other statement.
QString tableNamedIn(const QString& statement);

} // namespace dataaccess
