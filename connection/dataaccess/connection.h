#pragma once

#include "schemarows.h"

#include <QString>
#include <memory>

namespace dataaccess {

struct Session;

// Where a record set keeps its rows. The program opens tables client-side only.
enum CursorLocation { UseServer = 2, UseClient = 3 };

// The schema query the program asks for.
enum SchemaQuery { SchemaTables = 20 };

// A connection to the database server, opened from the provider connection string.
// A new object is closed; the last holder of an open connection closes it.
class Connection {
public:
    Connection();   // throws DataError when no ODBC environment can be made
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int CursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(int location);

    // Seconds; 0 waits without limit. The defaults are the provider's: 30 and 15.
    int CommandTimeout() const;
    void setCommandTimeout(int seconds);
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds);

    void Open(const QString& connectionString);   // throws DataError
    bool isOpen() const;
    SchemaRows OpenSchema(SchemaQuery query);       // throws DataError
    void Close();

    const std::shared_ptr<Session>& session() const { return m_session; }

private:
    std::shared_ptr<Session> m_session;
    int m_cursorLocation = UseServer;
    int m_connectionTimeout = 15;
};

} // namespace dataaccess
