#pragma once

#include "dataerror.h"

#include <memory>

namespace dataaccess {

class ServerDialect;
class Statement;
struct Session;

// A trigger of the table undid a write without an error: it ended the whole transaction
// (what the program wrote before in it is gone, and what it would write after would be
// committed on its own), or it undid the statement that fired it.
class UndoneByTrigger : public DataError {
public:
    enum class How { Transaction, Statement };
    explicit UndoneByTrigger(How how);
    How how() const { return m_how; }

private:
    How m_how;
};

// After a statement of a write that can fire a trigger: throws UndoneByTrigger when the
// session's transaction is no longer open. Where the dialect does not say how to ask, the
// transaction is taken to be open.
void requireOpenTransaction(const std::shared_ptr<Session>& session, const ServerDialect& dialect);

// The same question sent in the write's own batch, after it, which saves a round trip per
// row: `sql` with the dialect's question appended (as it is where the dialect has none).
QString askingForOpenTransaction(const QString& sql, const ServerDialect& dialect);
// Reads the answer from the result after the write's, `st` having run what
// askingForOpenTransaction gave. A batch the server ended before the question (as a
// trigger's rollback may) gives no answer, which is taken as no transaction open.
void requireOpenTransaction(Statement& st, const ServerDialect& dialect);

} // namespace dataaccess
