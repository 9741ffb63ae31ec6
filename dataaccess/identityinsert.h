#pragma once

#include "rowwriter.h"

#include <functional>
#include <memory>
#include <optional>

namespace dataaccess {

class TableDescription;
struct Session;

// Runs `insert` (an INSERT that gives the table's identity column its value) between the
// dialect's statements that allow it, on the write's session and inside its transaction.
// nullopt, with why in `refused`, when the server does not allow it (no way on this server,
// or it refused: only some users may); nothing was inserted then. Errors of the insert
// itself are thrown, once the identity column is the server's again.
std::optional<RowWriter::Result> withIdentityInsert(const std::shared_ptr<Session>& session,
                                                    const TableDescription& table,
                                                    const std::function<RowWriter::Result()>& insert,
                                                    std::shared_ptr<const DataError>& refused);

} // namespace dataaccess
