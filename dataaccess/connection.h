#pragma once

#include "limits.h"
#include "schemarows.h"

#include <QString>
#include <memory>

namespace dataaccess {

class ServerDialect;
struct Session;

// A connection to the database server, opened from the provider connection string.
// A new object is closed; the last holder of an open connection closes it. Record sets
// over it always hold their rows client-side. Its session carries the limits it is given
// to its statements and record sets.
class Connection {
public:
    // Throws DataError when no ODBC environment can be made.
    explicit Connection(const Limits& limits = Limits());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Seconds; 0 waits without limit. By default 30 for commands, and the login limit
    // for connecting.
    int commandTimeout() const;
    void setCommandTimeout(int seconds);
    int connectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds);

    void open(const QString& connectionString);   // throws DataError
    bool isOpen() const;
    // The tables, views and system tables of the database, as the driver lists them, read
    // whole (see SchemaRows::readAll). Throws DataError; one that says the catalog was busy
    // when it did not answer within the statement time-out.
    SchemaRows tables();
    void close();

    const std::shared_ptr<Session>& session() const { return m_session; }
    const Limits& limits() const;
    // The dialect of the server the open connection reaches.
    std::shared_ptr<const ServerDialect> dialect() const;

private:
    std::shared_ptr<Session> m_session;
    int m_connectionTimeout;
};

} // namespace dataaccess
