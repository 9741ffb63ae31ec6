#pragma once

#include <QString>
#include <sql.h>
#include <sqlext.h>

// The references: the plainest ODBC code that does the same job, with no layer of ours
// in between. Failures throw std::runtime_error with the driver's text.

// One ODBC connection made by hand from an ODBC connection string.
class PlainConnection {
public:
    explicit PlainConnection(const QString& odbcConnectionString);
    ~PlainConnection();
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;
    SQLHDBC handle() const { return m_dbc; }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

struct FetchLoopResult {
    qint64 rows = 0;
    qint64 textBytes = 0;   // the data as text: bytes of every non-NULL cell, no terminators
};

// SQLFetch row by row; every cell read by SQLGetData as SQL_C_CHAR into a std::string
// and thrown away.
FetchLoopResult plainFetchLoop(SQLHDBC dbc, const QString& sql);

// The fetch loop with the text columns (char, varchar and their wide and long kinds) read
// as SQL_C_WCHAR into a std::u16string instead: the conversion to UTF-16 that the driver
// does for the record set, which reads text that way. Returns the rows read.
qint64 plainFetchLoopUtf16(SQLHDBC dbc, const QString& sql);

// A hash of a result's cells in order (FNV-1a over each cell's length and bytes, NULL
// apart from empty): two readings of one result agree on it only if every value does.
class CellDigest {
public:
    void add(const char* data, size_t size);
    void addNull();
    quint64 value() const { return m_h; }

private:
    void mix(const void* data, size_t size);
    quint64 m_h = 1469598103934665603ULL;
};

// The fetch loop with every cell, as SQL_C_CHAR text, added to a digest: not timed. The
// driver's text of a float goes in as the shortest text of the same double, as the
// record set shows floats.
FetchLoopResult plainFetchDigest(SQLHDBC dbc, const QString& sql, CellDigest& digest);

// The plainest fast reading: every column bound as SQL_C_CHAR (UTF-8 through the
// program's connection string), rows fetched in blocks of `rowsPerFetch`, each cell's
// length added up. A buffer per column as large as its declared size can be in UTF-8,
// 4,096 bytes at most (every value of the bench's tables fits).
FetchLoopResult plainBlockLoop(SQLHDBC dbc, const QString& sql, SQLULEN rowsPerFetch = 256);

// SQLTables with no restrictions; TABLE_NAME and TABLE_TYPE of each row read into
// strings. Returns the rows of type "TABLE".
int plainTablesLoop(SQLHDBC dbc);

// The statement with its parameters bound as text (SQL_C_WCHAR); returns SQLRowCount.
SQLLEN plainUpdate(SQLHDBC dbc, const QString& sql, const QString& first, const QString& second);
