#include "plainodbc.h"

#include <sqlucode.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string text;
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length)
                            == SQL_SUCCESS;
         ++i)
        text += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message) + "\n";
    return text;
}

SQLRETURN succeed(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw std::runtime_error(std::string(call) + " failed: " + diagnostics(type, handle));
    return rc;
}

SQLWCHAR* wide(const QString& s)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(s.utf16())));
}

// A statement handle freed on every path.
class PlainStatement {
public:
    explicit PlainStatement(SQLHDBC dbc)
    {
        succeed(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_h), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    }
    ~PlainStatement() { SQLFreeHandle(SQL_HANDLE_STMT, m_h); }
    PlainStatement(const PlainStatement&) = delete;
    PlainStatement& operator=(const PlainStatement&) = delete;
    SQLHSTMT h() const { return m_h; }
    SQLRETURN ok(SQLRETURN rc, const char* call) const { return succeed(rc, SQL_HANDLE_STMT, m_h, call); }

private:
    SQLHSTMT m_h = SQL_NULL_HSTMT;
};
}

PlainConnection::PlainConnection(const QString& odbcConnectionString)
{
    succeed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, m_env, "SQLAllocHandle(ENV)");
    try {
        succeed(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
           SQL_HANDLE_ENV, m_env, "SQLSetEnvAttr");
        succeed(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_HANDLE_ENV, m_env, "SQLAllocHandle(DBC)");
        SQLSMALLINT out = 0;
        succeed(SQLDriverConnectW(m_dbc, nullptr, wide(odbcConnectionString), SQLSMALLINT(odbcConnectionString.size()),
                             nullptr, 0, &out, SQL_DRIVER_NOPROMPT),
           SQL_HANDLE_DBC, m_dbc, "SQLDriverConnect");
        m_connected = true;
    } catch (...) {
        if (m_dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        throw;
    }
}

PlainConnection::~PlainConnection()
{
    if (m_connected)
        SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

namespace {
bool isText(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// The fetch loop, handing each cell to `sink` (nothing, for the timed reference); with
// `textAsUtf16`, text columns are read as SQL_C_WCHAR into a std::u16string.
template <typename Sink>
FetchLoopResult fetchLoop(SQLHDBC dbc, const QString& sql, bool textAsUtf16, Sink sink)
{
    PlainStatement st(dbc);
    st.ok(SQLExecDirectW(st.h(), wide(sql), SQLINTEGER(sql.size())), "SQLExecDirect");
    SQLSMALLINT columns = 0;
    st.ok(SQLNumResultCols(st.h(), &columns), "SQLNumResultCols");
    // A buffer per column, as large as its widest value can be as UTF-8 (or UTF-16) text:
    // a larger one would cost the driver more, which would make this floor too easy to
    // reach.
    std::vector<std::vector<char>> buffers;
    std::vector<bool> utf16;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        st.ok(SQLDescribeColW(st.h(), c, name, 256, &nameLength, &type, &size, &digits, &nullable), "SQLDescribeCol");
        utf16.push_back(textAsUtf16 && isText(type));
        buffers.emplace_back(std::clamp<SQLULEN>(size, 64, 16384) * 4 + (utf16.back() ? 2 : 1));
    }
    FetchLoopResult result;
    std::string cell;
    std::u16string wideCell;
    while (st.ok(SQLFetch(st.h()), "SQLFetch") != SQL_NO_DATA) {
        ++result.rows;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            std::vector<char>& buffer = buffers[c - 1];
            SQLLEN indicator = 0;
            if (utf16[c - 1]) {
                st.ok(SQLGetData(st.h(), c, SQL_C_WCHAR, buffer.data(), SQLLEN(buffer.size()), &indicator), "SQLGetData");
                if (indicator > 0)
                    wideCell.assign(reinterpret_cast<const char16_t*>(buffer.data()),
                                    std::min<size_t>(size_t(indicator), buffer.size() - 2) / 2);
                continue;
            }
            st.ok(SQLGetData(st.h(), c, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator), "SQLGetData");
            if (indicator == SQL_NULL_DATA) {
                sink(nullptr);
                continue;
            }
            // Every value of the bench fits its buffer; a longer one would be cut here.
            const size_t length = indicator < 0 || size_t(indicator) >= buffer.size() ? buffer.size() - 1
                                                                                      : size_t(indicator);
            cell.assign(buffer.data(), length);
            result.textBytes += qint64(cell.size());
            sink(&cell);
        }
    }
    return result;
}
}

FetchLoopResult plainFetchLoop(SQLHDBC dbc, const QString& sql)
{
    return fetchLoop(dbc, sql, false, [](const std::string*) {});
}

qint64 plainFetchLoopUtf16(SQLHDBC dbc, const QString& sql)
{
    return fetchLoop(dbc, sql, true, [](const std::string*) {}).rows;
}

FetchLoopResult plainFetchDigest(SQLHDBC dbc, const QString& sql, CellDigest& digest)
{
    // The columns of floats, found by the first row's cells' order: the loop hands cells
    // over in column order, so a counter says which column a cell is in.
    std::vector<bool> approximate;
    {
        PlainStatement st(dbc);
        st.ok(SQLExecDirectW(st.h(), wide(sql), SQLINTEGER(sql.size())), "SQLExecDirect");
        SQLSMALLINT columns = 0;
        st.ok(SQLNumResultCols(st.h(), &columns), "SQLNumResultCols");
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLLEN type = 0;
            st.ok(SQLColAttributeW(st.h(), c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type), "SQLColAttribute");
            approximate.push_back(type == SQL_FLOAT || type == SQL_REAL || type == SQL_DOUBLE);
        }
    }
    size_t column = 0;
    return fetchLoop(dbc, sql, false, [&](const std::string* cell) {
        const bool shortest = approximate[column];
        column = (column + 1) % approximate.size();
        if (!cell) {
            digest.addNull();
        } else if (shortest) {
            char out[64];
            const char* end = std::to_chars(out, out + sizeof out, std::strtod(cell->c_str(), nullptr)).ptr;
            digest.add(out, size_t(end - out));
        } else {
            digest.add(cell->data(), cell->size());
        }
    });
}

FetchLoopResult plainBlockLoop(SQLHDBC dbc, const QString& sql, SQLULEN rowsPerFetch)
{
    PlainStatement st(dbc);
    st.ok(SQLExecDirectW(st.h(), wide(sql), SQLINTEGER(sql.size())), "SQLExecDirect");
    SQLSMALLINT columns = 0;
    st.ok(SQLNumResultCols(st.h(), &columns), "SQLNumResultCols");
    st.ok(SQLSetStmtAttr(st.h(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0),
          "SQLSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE)");
    SQLULEN fetched = 0;
    st.ok(SQLSetStmtAttr(st.h(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQLSetStmtAttr(SQL_ATTR_ROWS_FETCHED_PTR)");
    std::vector<SQLLEN> widths;
    std::vector<std::vector<char>> buffers;
    std::vector<std::vector<SQLLEN>> indicators(static_cast<size_t>(columns), std::vector<SQLLEN>(rowsPerFetch));
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLLEN size = 0, display = 0;
        st.ok(SQLColAttributeW(st.h(), c, SQL_DESC_LENGTH, nullptr, 0, nullptr, &size), "SQLColAttribute");
        st.ok(SQLColAttributeW(st.h(), c, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), "SQLColAttribute");
        const SQLLEN width = std::min<SQLLEN>(std::max<SQLLEN>(std::max(size, display), 40) * 3, 4096) + 1;
        widths.push_back(width);
        buffers.emplace_back(size_t(width) * rowsPerFetch);
        st.ok(SQLBindCol(st.h(), c, SQL_C_CHAR, buffers.back().data(), width, indicators[c - 1].data()), "SQLBindCol");
    }
    FetchLoopResult result;
    while (st.ok(SQLFetch(st.h()), "SQLFetch") != SQL_NO_DATA) {
        result.rows += qint64(fetched);
        for (size_t c = 0; c < size_t(columns); ++c) {
            for (SQLULEN r = 0; r < fetched; ++r) {
                const SQLLEN n = indicators[c][r];
                if (n != SQL_NULL_DATA)
                    result.textBytes += std::min<SQLLEN>(n, widths[c] - 1);
            }
        }
    }
    return result;
}

void CellDigest::mix(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        m_h = (m_h ^ p[i]) * 1099511628211ULL;
}

void CellDigest::add(const char* data, size_t size)
{
    const quint64 length = size;
    mix(&length, sizeof length);
    mix(data, size);
}

void CellDigest::addNull()
{
    const quint64 marker = ~quint64(0);
    mix(&marker, sizeof marker);
}

int plainTablesLoop(SQLHDBC dbc)
{
    PlainStatement st(dbc);
    st.ok(SQLTablesW(st.h(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "SQLTables");
    int tables = 0;
    char buffer[1024];
    std::string name, type;
    while (st.ok(SQLFetch(st.h()), "SQLFetch") != SQL_NO_DATA) {
        SQLLEN indicator = 0;
        st.ok(SQLGetData(st.h(), 3, SQL_C_CHAR, buffer, sizeof buffer, &indicator), "SQLGetData");
        name.assign(buffer, indicator > 0 ? std::min<size_t>(size_t(indicator), sizeof buffer - 1) : 0);
        st.ok(SQLGetData(st.h(), 4, SQL_C_CHAR, buffer, sizeof buffer, &indicator), "SQLGetData");
        type.assign(buffer, indicator > 0 ? std::min<size_t>(size_t(indicator), sizeof buffer - 1) : 0);
        if (type == "TABLE")
            ++tables;
    }
    return tables;
}

SQLLEN plainUpdate(SQLHDBC dbc, const QString& sql, const QString& first, const QString& second)
{
    PlainStatement st(dbc);
    SQLLEN lengths[2] = {SQLLEN(first.size() * 2), SQLLEN(second.size() * 2)};
    const QString* values[2] = {&first, &second};
    for (SQLUSMALLINT i = 0; i < 2; ++i) {
        st.ok(SQLBindParameter(st.h(), i + 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                               std::max<SQLULEN>(SQLULEN(values[i]->size()), 1), 0, wide(*values[i]), lengths[i],
                               &lengths[i]),
              "SQLBindParameter");
    }
    st.ok(SQLExecDirectW(st.h(), wide(sql), SQLINTEGER(sql.size())), "SQLExecDirect");
    SQLLEN count = -1;
    st.ok(SQLRowCount(st.h(), &count), "SQLRowCount");
    return count;
}
