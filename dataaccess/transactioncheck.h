#pragma once

#include "dataerror.h"

#include <memory>

namespace dataaccess {

class ServerDialect;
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

} // namespace dataaccess
