#pragma once

#include "asetypes.h"
#include "sqltext.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sqltext {

struct TableUse;

using ColumnsLookup = std::function<std::vector<std::pair<std::string, AseType>>(const std::string& storage)>;

// The string literals of a statement that a datetime or smalldatetime column takes, by
// token index: compared with such a column (=, <>, <, >, <=, >=, BETWEEN, IN), assigned
// to it in UPDATE ... SET, or given for it in INSERT ... VALUES. Literals elsewhere (in a
// function's arguments, say) stay as written.
std::map<size_t, AseKind> datetimeLiterals(const Statement& statement, const std::vector<TableUse>& tables,
                                           const ColumnsLookup& columns);

} // namespace sqltext
