#pragma once

#include "serverdialect.h"

namespace dataaccess {

// Any other server: standard SQL, names quoted as the driver says. It knows no lock
// clause, so a write's check runs inside its transaction without one; it learns no values
// the server makes, and knows no owner whose tables every user reaches by bare names.
class PlainDialect final : public ServerDialect {
public:
    // The driver's SQL_IDENTIFIER_QUOTE_CHAR: " " (or nothing) where names are not quoted.
    explicit PlainDialect(const QString& quoteChar);
    QString quote(const QString& name) const override;

private:
    QString m_quote;
};

} // namespace dataaccess
