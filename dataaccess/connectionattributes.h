#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace dataaccess {

// The provider connection string, read as an attribute list: "name=value" pairs split at
// ";", values optionally enclosed in double or single quotes (a doubled quote inside
// stands for one), empty attributes ignored. Names compare without case; values are
// kept exactly as written (no trimming).
class ConnectionAttributes {
public:
    static ConnectionAttributes parse(const QString& connectionString);   // throws DataError

    bool contains(const QString& name) const;
    QString value(const QString& name) const;   // the last one given wins

private:
    QList<QPair<QString, QString>> m_attributes;
};

// What the ODBC driver needs, taken from the provider attributes.
struct OdbcLogin {
    QString server;
    QString port;
    QString user;
    QString password;
    QString database;

    static OdbcLogin fromProviderString(const QString& connectionString);   // throws DataError
    // The string for SQLDriverConnect: driver "FreeTDS", TDS 5.0, UTF-8 client charset,
    // 8192-byte packets asked for.
    // Throws DataError, before anything is sent, for a port that is not a number from 1
    // to 65535 and for a value the driver could not receive as it stands.
    QString odbcConnectionString() const;
};

// A value as the FreeTDS driver reads it back unchanged: verbatim unless it holds ";" or
// starts with "{", else in braces. FreeTDS up to 1.3 ends a braced value at the first
// "};" and unescapes nothing; from 1.4 it reads "}}" as "}" and refuses a lone "}". A
// braced value holding "}" therefore means different things to the two: nullopt.
// Each attribute is followed by ";", so that a braced value never ends the string
// (FreeTDS 1.3 keeps the closing brace of a braced value at the very end).
std::optional<QString> odbcValue(const QString& value);

} // namespace dataaccess
