#pragma once

#include <QList>
#include <QPair>
#include <QString>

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
    // The string for SQLDriverConnect: driver "FreeTDS", TDS 5.0, UTF-8 client charset.
    QString odbcConnectionString() const;
};

// A value as an ODBC connection string can carry it: in braces (with "}" doubled) when
// it holds ";", "{", "}" or blanks at either end, verbatim otherwise.
QString odbcValue(const QString& value);

} // namespace dataaccess
