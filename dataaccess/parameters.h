#pragma once

#include "field.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <deque>
#include <sql.h>

namespace dataaccess {

class Statement;

class ServerDialect;

// Values bound to the "?" of one statement, in order, kept alive until it has run. A value
// goes as the server's dialect says: mostly as its column's SQL type; QVariant() as NULL,
// QByteArray as bytes, the rest as text.
class Parameters {
public:
    explicit Parameters(const ServerDialect& dialect) : m_dialect(dialect) {}
    void add(const Field& field, const QVariant& value);
    void bind(const Statement& st);
    bool isEmpty() const { return m_params.empty(); }

private:
    struct Param {
        SQLSMALLINT cType = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 1;
        SQLSMALLINT digits = 0;
        QString text;
        QByteArray bytes;
        SQLLEN indicator = 0;
    };
    const ServerDialect& m_dialect;
    std::deque<Param> m_params;   // a deque: the driver keeps pointers into the elements
};

} // namespace dataaccess
