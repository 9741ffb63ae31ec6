#pragma once

#include "dataerror.h"

namespace dataaccess {

class ServerDialect;
class Statement;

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

// After a statement of a write that can fire a trigger, the session's transaction may be
// gone. The question is sent in the write's own batch, after it, which saves a round trip
// per row: `sql` with the dialect's question appended (as it is where the dialect has
// none; the transaction is then taken to be open).
QString askingForOpenTransaction(const QString& sql, const ServerDialect& dialect);
// Reads the answer from the result after the write's, `st` having run what
// askingForOpenTransaction gave, and throws UndoneByTrigger when no transaction is open.
// A batch the server ended before the question (as a trigger's rollback may) gives no
// answer, which is taken as no transaction open.
void requireOpenTransaction(Statement& st, const ServerDialect& dialect);

} // namespace dataaccess
