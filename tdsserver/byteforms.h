#pragma once

#include "asetypes.h"
#include "charset.h"
#include "sqltext.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// The forms a client compares values with byte for byte, evaluated on the bytes ASE holds
// for them: datalength(X), convert(varbinary(N), X) and convert(real, X), where X is a
// column, a string or a number, or convert(univarchar(N), X) / convert(unichar(N), X) of
// a string. See README.md, "Comparing values byte for byte".
namespace sqltext {

// The column a statement's tables hold under a name, as it travels; nullopt for none.
using ColumnFormatLookup = std::function<std::optional<ColumnFormat>(const std::string& name)>;

// At token `i` (a word), one of the forms above: its SQLite text and the index of its last
// token. nullopt for any other form, which goes on as written.
std::optional<std::pair<std::string, size_t>> byteForm(const std::vector<Token>& tokens, size_t i,
                                                       const ColumnFormatLookup& lookup);

// The SQLite functions the forms are written with, on a connection of a server whose
// character set is `charset`.
void registerByteFunctions(sqlite3* db, Charset charset);

} // namespace sqltext
