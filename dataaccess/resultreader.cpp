#include "resultreader.h"

#include "columntypes.h"
#include "dataerror.h"
#include "dialects.h"
#include "fetchblock.h"
#include "jobcontrol.h"
#include "rowstore.h"
#include "serverdialect.h"
#include "statement.h"

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dataaccess {

namespace {
// Bound buffers of one block fetch, all columns together. Drivers such as FreeTDS hand
// rows over one by one even into a block, so a block saves only the calls: through
// FreeTDS, with a text column's 4 KB in every row, 256 KB still makes a call per fifty
// rows. Other drivers read a million rows measurably slower in blocks of 256 KB than of
// 64 KB. The buffers are freed after the read.
constexpr size_t kOwnFormFetchBytes = 256 * 1024;
constexpr size_t kDriverTextFetchBytes = 64 * 1024;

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
    m_ownForms = dialectOf(dbc)->readsOwnForms();
}

ResultReader::~ResultReader() = default;

void ResultReader::readInto(RowStore& rows)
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
        const Retry retry = readPass(st, rows);
        // Rows up to a cancel are never taken for the whole result.
        throwIfCancelled();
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

std::vector<CellForm> ResultReader::forms() const
{
    std::vector<CellForm> forms;
    forms.reserve(m_columns.size());
    for (const ColumnReading& col : m_columns)
        forms.push_back(cellFormOf(col));
    return forms;
}

// How the next pass reads what this one could not.
void ResultReader::replan(const Retry& retry)
{
    if (retry.kind == Retry::RowByRow) {
        m_rowByRow = true;
        return;
    }
    ColumnReading& col = m_columns[size_t(retry.column)];
    const Field& field = m_fields[size_t(retry.column)];
    const QString schema = col.schema;
    col = driverTextReading(sqlTypeInfo(field.sqlType), field, m_displaySizes[size_t(retry.column)]);
    col.schema = schema;
    if (retry.kind == Retry::Unbind) {
        col.width = 0;
        if (col.form == ColumnReading::Form::Ascii)
            col.form = ColumnReading::Form::Utf16, col.cType = SQL_C_WCHAR;
    }
    // FreeTDS goes on after what a bound buffer holds, whatever the C type.
    col.completes = m_ownForms && (col.form == ColumnReading::Form::Utf16 || col.form == ColumnReading::Form::Bytes);
}

Retry ResultReader::readPass(Statement& st, RowStore& rows)
{
    FetchBlock block(st, m_columns, m_anyColumn,
                     m_rowByRow ? 0 : m_ownForms ? kOwnFormFetchBytes : kDriverTextFetchBytes);
    RowEncoder row;
    while (block.fetch()) {
        for (SQLULEN r = 0; r < block.rowsFetched(); ++r) {
            const Retry retry = block.addRow(r, row, m_widest);
            if (retry.kind != Retry::None)
                return retry;
            rows.append(row.row());
        }
        if (JobControl* job = JobControl::current())
            job->setRowsRead(rows.rowCount());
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
    m_columns.assign(size_t(n), ColumnReading());
    for (int c = 0; c < n; ++c)
        m_columns[size_t(c)] = describeColumn(st, c);
}

ColumnReading ResultReader::describeColumn(const Statement& st, int column)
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
    ColumnReading col = m_ownForms ? ownFormReading(info, f, displaySize) : driverTextReading(info, f, displaySize);
    col.schema = textAttribute(h, c, SQL_DESC_SCHEMA_NAME);
    return col;
}

} // namespace dataaccess
