#include "fetchblock.h"

#include "dataerror.h"
#include "jobcontrol.h"
#include "rowstore.h"
#include "statement.h"
#include "packedvalue.h"
#include "valuetext.h"

#include <algorithm>
#include <cstring>
#include <sqlext.h>

namespace dataaccess {

namespace {
constexpr SQLULEN kMaxRowsPerFetch = 1000;

bool allAscii(quint64 eight)
{
    return (eight & 0x8080808080808080ULL) == 0;
}

// Eight bytes at a time: every number and date cell of a table passes through here.
bool isAscii(const char* p, SQLLEN n)
{
    quint64 any = 0;
    SQLLEN i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 eight;
        std::memcpy(&eight, p + i, sizeof eight);
        any |= eight;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return allAscii(any);
}

// Whether the bytes are UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF),
// and their length in UTF-16 units, which is what a column's widest value is counted in.
bool utf8Units(const char* p, SQLLEN n, qsizetype* units)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    qsizetype count = 0;
    SQLLEN i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            quint64 eight;
            std::memcpy(&eight, s + i, sizeof eight);
            if (allAscii(eight)) {
                i += 8;
                count += 8;
                continue;
            }
        }
        const unsigned lead = s[i];
        if (lead < 0x80) {
            ++i;
            ++count;
            continue;
        }
        const int length = lead >= 0xc2 && lead <= 0xdf ? 2 : (lead & 0xf0) == 0xe0 ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || i + length > n)
            return false;
        char32_t c = lead & (0x7fu >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned next = s[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        if ((length == 3 && (c < 0x800 || (c >= 0xd800 && c < 0xe000))) || (length == 4 && (c < 0x10000 || c > 0x10ffff)))
            return false;
        i += length;
        count += length == 4 ? 2 : 1;
    }
    *units = count;
    return true;
}
}

FetchBlock::FetchBlock(Statement& st, const std::vector<ColumnReading>& columns, bool anyColumn, size_t fetchBytes)
    : m_st(st)
    , m_columns(columns)
    , m_bound(columns.size())
{
    bind(columns, anyColumn, fetchBytes);
}

FetchBlock::~FetchBlock()
{
    SQLFreeStmt(m_st.handle(), SQL_UNBIND);
    SQLSetStmtAttr(m_st.handle(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

void FetchBlock::bind(const std::vector<ColumnReading>& columns, bool anyColumn, size_t fetchBytes)
{
    const SQLHSTMT h = m_st.handle();
    const auto firstUnbound = std::find_if(columns.begin(), columns.end(), [](const ColumnReading& c) { return c.width == 0; });
    const bool allBound = firstUnbound == columns.end();
    size_t rowBytes = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        // Without SQL_GD_ANY_COLUMN, SQLGetData works only after the last bound column.
        if (columns[c].width > 0 && (anyColumn || columns.begin() + qsizetype(c) < firstUnbound)) {
            m_bound[c].width = columns[c].width;
            rowBytes += size_t(columns[c].width) + sizeof(SQLLEN);
        }
    }
    // SQLGetData needs a rowset of one row; bound columns alone can come in blocks.
    if (allBound) {
        const SQLULEN wanted = std::clamp<SQLULEN>(fetchBytes / std::max<size_t>(rowBytes, 1), 1, kMaxRowsPerFetch);
        if (wanted > 1 && SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(wanted), 0))) {
            SQLULEN actual = 1;
            if (SQL_SUCCEEDED(SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)))
                m_rowsPerFetch = std::max<SQLULEN>(actual, 1);
        }
    }
    m_st.check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0), "SQLSetStmtAttr(SQL_ATTR_ROWS_FETCHED_PTR)");
    for (size_t c = 0; c < columns.size(); ++c) {
        Bound& b = m_bound[c];
        if (b.width == 0)
            continue;
        b.data.resize(size_t(b.width) * m_rowsPerFetch);
        b.indicators.resize(m_rowsPerFetch);
        m_st.check(SQLBindCol(h, SQLUSMALLINT(c + 1), columns[c].cType, b.data.data(), b.width, b.indicators.data()),
                   "SQLBindCol");
    }
}

// Whether a bound value arrived whole.
bool FetchBlock::fitsBuffer(int c, SQLULEN r) const
{
    const Bound& b = m_bound[size_t(c)];
    const SQLLEN indicator = b.indicators[r];
    if (indicator == SQL_NULL_DATA)
        return true;
    if (indicator == SQL_NO_TOTAL)
        return false;
    switch (m_columns[size_t(c)].cType) {
    case SQL_C_BINARY:
        return indicator <= b.width;
    case SQL_C_CHAR:
        return indicator <= b.width - 1;
    case SQL_C_WCHAR:
        return indicator <= b.width - SQLLEN(sizeof(SQLWCHAR));
    default:
        return true;   // a number or a structure: checked by its size
    }
}

// Text as the driver wrote it into a buffer: UTF-8 (or ASCII) bytes, or UTF-16 units.
Retry FetchBlock::addText(int c, const char* data, size_t size, RowEncoder& row,
                             qsizetype* length)
{
    switch (m_columns[size_t(c)].form) {
    case Form::Utf8:
        if (!utf8Units(data, SQLLEN(size), length))
            return {Retry::AsDriverText, c};
        row.addBytes(data, qsizetype(size));
        return {};
    case Form::Utf16:
        *length = qsizetype(size / sizeof(SQLWCHAR));
        row.addUtf16(reinterpret_cast<const char16_t*>(data), *length);
        return {};
    default:   // bytes, or ASCII, which is UTF-8 as it stands
        *length = qsizetype(size);
        row.addBytes(data, qsizetype(size));
        return {};
    }
}

// A value in its own form, packed (packedvalue.h): made into text only where it is
// needed, not for each of a million rows as they are read. False for a size or a
// structure that is not what was asked for.
bool FetchBlock::addOwnForm(const ColumnReading& col, const char* cell, SQLLEN indicator, RowEncoder& row,
                                     qsizetype* length)
{
    char packed[kPackedRoom];
    const int n = packValue(cellFormOf(col), cell, indicator, packed, length);
    if (n < 0)
        return false;
    row.addBytes(packed, n);
    return true;
}

// The rest of a value too long for its buffer, read by SQLGetData after what the buffer
// holds. FreeTDS 1.3 goes on from where the bound copy stopped (column_text_sqlgetdatapos,
// src/odbc/convert_tds2sql.c); the length it announced tells that it did.
Retry FetchBlock::complete(int c, SQLULEN r, RowEncoder& row, qsizetype* length)
{
    const ColumnReading& col = m_columns[size_t(c)];
    const Bound& b = m_bound[size_t(c)];
    const size_t held = size_t(b.width) - (col.cType == SQL_C_CHAR ? 1 : col.cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0);
    m_value.assign(b.data.data() + size_t(b.width) * r, held);
    m_st.appendRest(SQLUSMALLINT(c + 1), col.cType, m_value);
    const SQLLEN announced = b.indicators[r];
    if (announced != SQL_NO_TOTAL && SQLLEN(m_value.size()) != announced)
        return {Retry::Unbind, c};
    return addText(c, m_value.data(), m_value.size(), row, length);
}

// Reads one cell of the current row again on its own, as text (or bytes). Only where
// rows come one at a time: drivers do not agree on where the next block starts after a
// row inside a block was positioned on (one we met starts it a block after that row, not
// after the block, and so skips rows), so a block is never positioned in.
// False where the cell cannot be read again; the read then starts over with the column
// unbound.
bool FetchBlock::refetch(int c, RowEncoder& row, qsizetype* length)
{
    if (m_rowsPerFetch > 1)
        return false;
    try {
        addRest(c, m_columns[size_t(c)].binary, row, length);
        return true;
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError&) {
        return false;   // no SQLGetData on a bound column: the new pass reads it unbound
    }
}

// What is left of a cell of the current row, read by SQLGetData as bytes, or as UTF-16
// text, which every driver converts to.
void FetchBlock::addRest(int c, bool binary, RowEncoder& row, qsizetype* length)
{
    m_value.clear();
    if (!m_st.appendRest(SQLUSMALLINT(c + 1), binary ? SQL_C_BINARY : SQL_C_WCHAR, m_value)) {
        row.addNull();
        return;
    }
    *length = qsizetype(binary ? m_value.size() : m_value.size() / sizeof(SQLWCHAR));
    binary ? row.addBytes(m_value.data(), *length)
           : row.addUtf16(reinterpret_cast<const char16_t*>(m_value.data()), *length);
}

Retry FetchBlock::addUnboundCell(int c, RowEncoder& row, qsizetype* length)
{
    const ColumnReading& col = m_columns[size_t(c)];
    const auto number = SQLUSMALLINT(c + 1);
    switch (col.form) {
    case Form::Utf8:
    case Form::Utf16:
    case Form::Bytes:
        m_value.clear();
        if (!m_st.appendRest(number, col.cType, m_value)) {
            row.addNull();
            return {};
        }
        return addText(c, m_value.data(), m_value.size(), row, length);
    case Form::Ascii:
        // Unbound because a value did not fit: read whole, as text.
        addRest(c, false, row, length);
        return {};
    default: {
        // A number or a structure after a column read by SQLGetData.
        alignas(8) char cell[kValueTextRoom];
        SQLLEN indicator = 0;
        m_st.check(SQLGetData(m_st.handle(), number, col.cType, cell, sizeof cell, &indicator), "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            row.addNull();
            return {};
        }
        return addOwnForm(col, cell, indicator, row, length) ? Retry{} : Retry{Retry::AsDriverText, c};
    }
    }
}

Retry FetchBlock::addBoundCell(int c, SQLULEN r, RowEncoder& row, qsizetype* length)
{
    const ColumnReading& col = m_columns[size_t(c)];
    const Bound& b = m_bound[size_t(c)];
    const SQLLEN indicator = b.indicators[r];
    const char* cell = b.data.data() + size_t(b.width) * r;
    if (indicator == SQL_NULL_DATA) {
        row.addNull();
        return {};
    }
    switch (col.form) {
    case Form::Utf8:
    case Form::Utf16:
    case Form::Bytes:
        if (fitsBuffer(c, r))
            return addText(c, cell, size_t(indicator), row, length);
        if (col.completes)
            return m_rowsPerFetch == 1 ? complete(c, r, row, length) : Retry{Retry::RowByRow, c};
        return refetch(c, row, length) ? Retry{} : Retry{Retry::Unbind, c};
    case Form::Ascii:
        if (fitsBuffer(c, r) && isAscii(cell, indicator))
            return addText(c, cell, size_t(indicator), row, length);
        return refetch(c, row, length) ? Retry{} : Retry{Retry::Unbind, c};
    default:
        return addOwnForm(col, cell, indicator, row, length) ? Retry{} : Retry{Retry::AsDriverText, c};
    }
}

Retry FetchBlock::addRow(SQLULEN r, RowEncoder& row, std::vector<qsizetype>& widest)
{
    row.clear();
    for (int c = 0; c < int(m_columns.size()); ++c) {
        qsizetype length = 0;
        const Retry retry = m_bound[size_t(c)].width == 0 ? addUnboundCell(c, row, &length)
                                                          : addBoundCell(c, r, row, &length);
        if (retry.kind != Retry::None)
            return retry;
        if (length > widest[size_t(c)])
            widest[size_t(c)] = length;
    }
    return {};
}

bool FetchBlock::fetch()
{
    // A driver whose rows are all in already may never see the cancel: a read that is
    // cancelled ends here.
    throwIfCancelled();
    return m_st.check(SQLFetch(m_st.handle()), "SQLFetch") != SQL_NO_DATA;
}

} // namespace dataaccess
