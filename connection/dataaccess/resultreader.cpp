#include "resultreader.h"

#include "columntypes.h"
#include "dataerror.h"
#include "rowstore.h"
#include "serverkind.h"
#include "statement.h"
#include "valuetext.h"

#include <algorithm>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dataaccess {

namespace {
// Columns wider than this are read by chunked SQLGetData instead of bound buffers (where
// the driver's text is read).
constexpr SQLLEN kLongChars = 4000;
constexpr SQLLEN kLongBytes = 8000;
// Where every column is bound (FreeTDS), the most a text or binary buffer takes: long
// columns, and wide ones, get this much, and a longer value is completed by SQLGetData.
constexpr SQLLEN kBoundBytes = 4096;
// A byte of the server's character set becomes at most three bytes of UTF-8 (a single-byte
// set's characters are all in the Basic Multilingual Plane; so are a double-byte set's),
// and a UTF-16 unit of unichar at most three too.
constexpr SQLLEN kUtf8BytesPerUnit = 3;
// Bound buffers of one block fetch, all columns together. Drivers such as FreeTDS hand
// rows over one by one even into a block, so a block saves only the calls: with a text
// column's 4 KB in every row, 256 KB still makes a call per fifty rows, and it is freed
// after the read.
constexpr size_t kFetchBytes = 256 * 1024;
constexpr SQLULEN kMaxRowsPerFetch = 1000;

// Column attributes that some drivers lack: a failure reads as "not reported".
QString textAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field)
{
    SQLWCHAR buffer[512] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLColAttributeW(h, column, field, buffer, sizeof buffer, &bytes, nullptr)))
        return {};
    return fromWideBytes(buffer, bytes);
}

SQLLEN numberAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN fallback)
{
    SQLLEN value = 0;   // FreeTDS writes some of these as SQLSMALLINT
    if (!SQL_SUCCEEDED(SQLColAttributeW(h, column, field, nullptr, 0, nullptr, &value)))
        return fallback;
    return value;
}

// The classes whose values every driver writes as ASCII text: digits, signs, points,
// exponents, dashes and colons.
bool hasAsciiTextForm(TypeClass c)
{
    switch (c) {
    case TypeClass::Integer:
    case TypeClass::ExactNumber:
    case TypeClass::ApproxNumber:
    case TypeClass::Boolean:
    case TypeClass::Date:
    case TypeClass::Time:
    case TypeClass::Timestamp:
        return true;
    default:
        return false;
    }
}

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

template <class T>
T valueAt(const char* cell)
{
    T v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

bool namesNumeric(const Field& field)
{
    return field.typeName.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0
        || field.typeName.compare(QLatin1String("decimal"), Qt::CaseInsensitive) == 0;
}
}

// The bound buffers of one pass: a block of rows per fetch. Unbinds on destruction, so
// that the statement never points at freed buffers.
class ResultReader::Block {
public:
    Block(Statement& st, const std::vector<Column>& columns, bool anyColumn, bool rowByRow);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool fetch() { return m_st.check(SQLFetch(m_st.handle()), "SQLFetch") != SQL_NO_DATA; }
    SQLULEN rowsFetched() const { return m_fetched; }
    // Adds row r of the block to `row`, and each value's length to `widest` where it is
    // longer; or says which column must be read another way.
    Retry addRow(SQLULEN r, RowEncoder& row, std::vector<qsizetype>& widest);

private:
    struct Bound {
        SQLLEN width = 0;   // 0: not bound
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };
    void bind(const std::vector<Column>& columns, bool anyColumn, bool rowByRow);
    bool fitsBuffer(int c, SQLULEN r) const;
    Retry addBoundCell(int c, SQLULEN r, RowEncoder& row, qsizetype* length);
    Retry addUnboundCell(int c, RowEncoder& row, qsizetype* length);
    Retry addText(int c, const char* data, size_t size, RowEncoder& row, qsizetype* length);
    bool addOwnForm(const Column& col, const char* cell, SQLLEN indicator, RowEncoder& row, qsizetype* length);
    Retry complete(int c, SQLULEN r, RowEncoder& row, qsizetype* length);
    bool refetch(int c, RowEncoder& row, qsizetype* length);

    Statement& m_st;
    const std::vector<Column>& m_columns;
    std::vector<Bound> m_bound;
    SQLULEN m_rowsPerFetch = 1;
    SQLULEN m_fetched = 0;
    std::string m_value;   // a value read by SQLGetData; reused from cell to cell
};

ResultReader::Block::Block(Statement& st, const std::vector<Column>& columns, bool anyColumn, bool rowByRow)
    : m_st(st)
    , m_columns(columns)
    , m_bound(columns.size())
{
    bind(columns, anyColumn, rowByRow);
}

ResultReader::Block::~Block()
{
    SQLFreeStmt(m_st.handle(), SQL_UNBIND);
    SQLSetStmtAttr(m_st.handle(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

void ResultReader::Block::bind(const std::vector<Column>& columns, bool anyColumn, bool rowByRow)
{
    const SQLHSTMT h = m_st.handle();
    const auto firstUnbound = std::find_if(columns.begin(), columns.end(), [](const Column& c) { return c.width == 0; });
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
    if (allBound && !rowByRow) {
        const SQLULEN wanted = std::clamp<SQLULEN>(kFetchBytes / std::max<size_t>(rowBytes, 1), 1, kMaxRowsPerFetch);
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
bool ResultReader::Block::fitsBuffer(int c, SQLULEN r) const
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
ResultReader::Retry ResultReader::Block::addText(int c, const char* data, size_t size, RowEncoder& row,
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

// A value in its own form, as the program's text; false for a size or a structure that is
// not what was asked for.
bool ResultReader::Block::addOwnForm(const Column& col, const char* cell, SQLLEN indicator, RowEncoder& row,
                                     qsizetype* length)
{
    char text[kValueTextRoom];
    int n = -1;
    switch (col.form) {
    case Form::Int64:
        n = indicator == 8 ? integerText(valueAt<qint64>(cell), text) : -1;
        break;
    case Form::UInt64:
        n = indicator == 8 ? unsignedText(valueAt<quint64>(cell), text) : -1;
        break;
    case Form::Numeric:
        n = indicator == SQLLEN(sizeof(SQL_NUMERIC_STRUCT))
                ? numericText(valueAt<SQL_NUMERIC_STRUCT>(cell), col.scale, text) : -1;
        break;
    case Form::Double:
        n = indicator == 8 ? doubleText(valueAt<double>(cell), text) : -1;
        break;
    case Form::Real:
        n = indicator == 4 ? realText(valueAt<float>(cell), text) : -1;
        break;
    case Form::Bit:
        n = indicator == 1 ? bitText(valueAt<unsigned char>(cell), text) : -1;
        break;
    case Form::Date:
        n = indicator == SQLLEN(sizeof(SQL_DATE_STRUCT)) ? dateText(valueAt<SQL_DATE_STRUCT>(cell), text) : -1;
        break;
    case Form::Timestamp:
        n = indicator == SQLLEN(sizeof(SQL_TIMESTAMP_STRUCT))
                ? timestampText(valueAt<SQL_TIMESTAMP_STRUCT>(cell), col.scale, text) : -1;
        break;
    default:
        break;
    }
    if (n < 0)
        return false;
    row.addBytes(text, n);
    *length = n;
    return true;
}

// The rest of a value too long for its buffer, read by SQLGetData after what the buffer
// holds. FreeTDS 1.3 goes on from where the bound copy stopped (column_text_sqlgetdatapos,
// src/odbc/convert_tds2sql.c); the length it announced tells that it did.
ResultReader::Retry ResultReader::Block::complete(int c, SQLULEN r, RowEncoder& row, qsizetype* length)
{
    const Column& col = m_columns[size_t(c)];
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
// row inside a block was positioned on (the SQLite driver starts it a block after that
// row, not after the block, and so skips rows), so a block is never positioned in.
// False where the cell cannot be read again; the read then starts over with the column
// unbound.
bool ResultReader::Block::refetch(int c, RowEncoder& row, qsizetype* length)
{
    if (m_rowsPerFetch > 1)
        return false;
    const bool binary = m_columns[size_t(c)].binary;
    try {
        m_value.clear();
        if (!m_st.appendRest(SQLUSMALLINT(c + 1), binary ? SQL_C_BINARY : SQL_C_WCHAR, m_value)) {
            row.addNull();
            return true;
        }
    } catch (const DataError&) {
        return false;   // no SQLGetData on a bound column: the new pass reads it unbound
    }
    *length = qsizetype(binary ? m_value.size() : m_value.size() / sizeof(SQLWCHAR));
    binary ? row.addBytes(m_value.data(), *length)
           : row.addUtf16(reinterpret_cast<const char16_t*>(m_value.data()), *length);
    return true;
}

ResultReader::Retry ResultReader::Block::addUnboundCell(int c, RowEncoder& row, qsizetype* length)
{
    const Column& col = m_columns[size_t(c)];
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
        m_value.clear();
        if (!m_st.appendRest(number, SQL_C_WCHAR, m_value)) {
            row.addNull();
            return {};
        }
        *length = qsizetype(m_value.size() / sizeof(SQLWCHAR));
        row.addUtf16(reinterpret_cast<const char16_t*>(m_value.data()), *length);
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

ResultReader::Retry ResultReader::Block::addBoundCell(int c, SQLULEN r, RowEncoder& row, qsizetype* length)
{
    const Column& col = m_columns[size_t(c)];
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

ResultReader::Retry ResultReader::Block::addRow(SQLULEN r, RowEncoder& row, std::vector<qsizetype>& widest)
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

ResultReader::ResultReader(std::shared_ptr<Session> session, QString source)
    : m_session(std::move(session))
    , m_source(std::move(source))
{
    if (!m_session || !m_session->connected)
        return;
    const SQLHDBC dbc = m_session->dbc.get();
    SQLUINTEGER extensions = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)))
        m_anyColumn = (extensions & SQL_GD_ANY_COLUMN) != 0;
    // The program connects through FreeTDS with the client character set UTF-8
    // (connectionattributes.cpp), so its SQL_C_CHAR text is UTF-8.
    m_ownForms = serverKindOf(dbc) == ServerKind::Ase;
}

ResultReader::~ResultReader() = default;

void ResultReader::readInto(RowStore& rows, const std::function<void(int)>& progress)
{
    for (bool described = false, done = false; !done;) {
        Statement st(m_session);
        st.execDirect(m_source);
        ++m_passes;
        if (!described)
            describe(st);
        described = true;
        rows.clear();
        m_widest.assign(m_columns.size(), 0);
        const Retry retry = readPass(st, rows, progress);
        done = retry.kind == Retry::None;
        if (!done)
            replan(retry);
    }
    // The fetch buffers, the statement's and those of a pass started over are freed by
    // now; the allocator keeps such memory unless told, and the process would stay that
    // much larger for as long as it runs.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// How the next pass reads what this one could not.
void ResultReader::replan(const Retry& retry)
{
    if (retry.kind == Retry::RowByRow) {
        m_rowByRow = true;
        return;
    }
    Column& col = m_columns[size_t(retry.column)];
    const Field& field = m_fields[size_t(retry.column)];
    const QString schema = col.schema;
    col = driverTextPlan(sqlTypeInfo(field.sqlType), field, m_displaySizes[size_t(retry.column)]);
    col.schema = schema;
    if (retry.kind == Retry::Unbind) {
        col.width = 0;
        if (col.form == Form::Ascii)
            col.form = Form::Utf16, col.cType = SQL_C_WCHAR;
    }
    // FreeTDS goes on after what a bound buffer holds, whatever the C type.
    col.completes = m_ownForms && (col.form == Form::Utf16 || col.form == Form::Bytes);
}

ResultReader::Retry ResultReader::readPass(Statement& st, RowStore& rows, const std::function<void(int)>& progress)
{
    Block block(st, m_columns, m_anyColumn, m_rowByRow);
    RowEncoder row;
    while (block.fetch()) {
        for (SQLULEN r = 0; r < block.rowsFetched(); ++r) {
            const Retry retry = block.addRow(r, row, m_widest);
            if (retry.kind != Retry::None)
                return retry;
            rows.append(row.row());
        }
        if (progress)
            progress(rows.rowCount());
    }
    return {};
}

void ResultReader::describe(const Statement& st)
{
    const short n = st.columnCount();
    if (n <= 0)
        throw DataError(QStringLiteral("HY000"), QStringLiteral("The statement returns no rows."));
    m_fields.assign(size_t(n), Field());
    m_displaySizes.assign(size_t(n), 0);
    m_columns.assign(size_t(n), Column());
    for (int c = 0; c < n; ++c)
        m_columns[size_t(c)] = describeColumn(st, c);
}

ResultReader::Column ResultReader::describeColumn(const Statement& st, int column)
{
    const SQLHSTMT h = st.handle();
    const auto c = SQLUSMALLINT(column + 1);
    SQLWCHAR name[1024] = {};
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    st.check(SQLDescribeColW(h, c, name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size, &scale, &nullable),
             "SQLDescribeCol");
    Field& f = m_fields[size_t(column)];
    f.name = fromWide(name, qBound(qsizetype(0), qsizetype(nameLength), qsizetype(std::size(name)) - 1));
    f.sqlType = type;
    f.size = size;
    f.scale = scale;
    f.nullable = nullable != SQL_NO_NULLS;
    f.typeName = textAttribute(h, c, SQL_DESC_TYPE_NAME);
    f.isUnsigned = numberAttribute(h, c, SQL_DESC_UNSIGNED, SQL_FALSE) == SQL_TRUE;
    f.autoIncrement = numberAttribute(h, c, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE) == SQL_TRUE;
    f.baseTable = textAttribute(h, c, SQL_DESC_BASE_TABLE_NAME);
    f.baseColumn = textAttribute(h, c, SQL_DESC_BASE_COLUMN_NAME);
    const SqlTypeInfo& info = sqlTypeInfo(type);
    f.rowVersion = info.typeClass == TypeClass::Binary
                && f.typeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0;
    f.comparable = !info.isLong && info.typeClass != TypeClass::ApproxNumber;

    const SQLLEN displaySize = numberAttribute(h, c, SQL_DESC_DISPLAY_SIZE, 0);
    m_displaySizes[size_t(column)] = displaySize;
    Column col = m_ownForms ? readingPlan(info, f, displaySize) : driverTextPlan(info, f, displaySize);
    col.schema = textAttribute(h, c, SQL_DESC_SCHEMA_NAME);
    return col;
}

// Where the driver hands values over in their own form: every column bound, text as UTF-8
// in room for what its declared size can become in UTF-8, numbers and dates as numbers
// and structures. A fixed-size C type's buffer is exactly its size: a block's values lie
// that far apart, whatever buffer length is given (ODBC's column-wise binding).
ResultReader::Column ResultReader::readingPlan(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize)
{
    Column col;
    col.cType = info.readCType;
    col.binary = info.readCType == SQL_C_BINARY && info.typeClass == TypeClass::Binary;
    const SQLLEN size = field.size > 0 && field.size < qulonglong(kBoundBytes) ? SQLLEN(field.size) : kBoundBytes;
    switch (info.readCType) {
    case SQL_C_CHAR:
        col.form = Form::Utf8;
        col.completes = true;
        col.width = std::min(std::max(size, displaySize) * kUtf8BytesPerUnit, kBoundBytes) + 1;
        return col;
    case SQL_C_BINARY:
        if (col.binary) {
            col.form = Form::Bytes;
            col.completes = true;
            col.width = info.isLong ? kBoundBytes : std::max<SQLLEN>(size, 1);
            return col;
        }
        // An exact number: only numeric and decimal come as the structure (money does not).
        if (!namesNumeric(field))
            return driverTextPlan(info, field, displaySize);
        col.form = Form::Numeric;
        col.scale = field.scale;
        col.width = sizeof(SQL_NUMERIC_STRUCT);
        return col;
    case SQL_C_SBIGINT:
        col.form = field.isUnsigned ? Form::UInt64 : Form::Int64;
        col.cType = field.isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
        col.width = 8;
        return col;
    case SQL_C_DOUBLE:
        col.form = Form::Double;
        col.width = 8;
        return col;
    case SQL_C_FLOAT:
        col.form = Form::Real;
        col.width = sizeof(float);
        return col;
    case SQL_C_BIT:
        col.form = Form::Bit;
        col.width = 1;
        return col;
    case SQL_C_TYPE_DATE:
        col.form = Form::Date;
        col.width = sizeof(SQL_DATE_STRUCT);
        return col;
    case SQL_C_TYPE_TIMESTAMP:
        col.form = Form::Timestamp;
        col.scale = std::clamp<int>(field.scale, 0, 9);
        col.width = sizeof(SQL_TIMESTAMP_STRUCT);
        return col;
    default:
        return driverTextPlan(info, field, displaySize);
    }
}

// The driver's text form: UTF-16 for text, ASCII for numbers and dates, bytes for binary.
ResultReader::Column ResultReader::driverTextPlan(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize)
{
    Column col;
    col.cType = info.textCType;
    col.binary = info.textCType == SQL_C_BINARY;
    const SQLULEN size = field.size;
    if (info.isLong) {
        col.width = 0;
    } else if (col.binary) {
        col.width = size > 0 && SQLLEN(size) <= kLongBytes ? SQLLEN(size) : 0;
    } else {
        // Room for the driver's text form: the display size where it is larger (signs,
        // points, exponents), never too little for a number or a date.
        SQLLEN chars = std::max<SQLLEN>(SQLLEN(size), displaySize);
        if (info.typeClass != TypeClass::Text && info.typeClass != TypeClass::Other)
            chars = std::max<SQLLEN>(chars, 40);
        const SQLLEN unit = col.cType == SQL_C_CHAR ? 1 : SQLLEN(sizeof(SQLWCHAR));
        col.width = chars > 0 && chars <= kLongChars ? (chars + 1) * unit : 0;
    }
    // Numbers, dates and times have ASCII text forms: read as bytes, they skip two
    // conversions (the driver's to UTF-16 and ours back to UTF-8).
    col.form = col.binary ? Form::Bytes : col.cType == SQL_C_CHAR && hasAsciiTextForm(info.typeClass) ? Form::Ascii
                                                                                                      : Form::Utf16;
    if (col.form == Form::Utf16)
        col.cType = SQL_C_WCHAR;
    return col;
}

} // namespace dataaccess
