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

// Where a statement meets a datetime or smalldatetime column with a string literal: the
// literal compared with the column (=, <>, <, >, <=, >=, BETWEEN, IN), assigned to it in
// UPDATE ... SET, or given for it in INSERT ... VALUES, by token index; and the column
// references of those comparisons, which compare at the column's precision whatever text
// the file holds. Literals elsewhere (in a function's arguments, say) stay as written.
struct DatetimeUses {
    std::map<size_t, AseKind> literals;
    std::map<size_t, std::pair<size_t, AseKind>> compared;   // first token -> last token, kind
    bool empty() const { return literals.empty(); }
};
DatetimeUses datetimeLiterals(const Statement& statement, const std::vector<TableUse>& tables, const ColumnsLookup& columns);

} // namespace sqltext
