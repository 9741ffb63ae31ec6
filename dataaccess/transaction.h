#pragma once

#include <sql.h>

namespace dataaccess {

// Autocommit off for one write, back to what it was afterwards. Ends in a rollback unless
// committed; the destructor never throws.
class Transaction {
public:
    explicit Transaction(SQLHDBC dbc);   // throws DataError
    ~Transaction() { rollback(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();   // throws DataError
    void rollback() noexcept;

private:
    void restore() noexcept;

    SQLHDBC m_dbc;
    bool m_active = true;
    bool m_restore = false;
};

} // namespace dataaccess
