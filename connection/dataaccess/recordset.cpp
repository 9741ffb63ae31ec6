#include "recordset.h"

#include "columntypes.h"
#include "connection.h"
#include "dataerror.h"
#include "statement.h"

#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <deque>
#include <optional>

namespace dataaccess {

namespace {
// Columns wider than this are read by chunked SQLGetData instead of bound buffers.
constexpr SQLLEN kLongChars = 4000;
constexpr SQLLEN kLongBytes = 8000;
// Bound buffers of one block fetch, all columns together.
constexpr size_t kFetchBytes = 512 * 1024;
constexpr SQLULEN kMaxRowsPerFetch = 1000;

// A text a driver wrote into a wide buffer, its length given in bytes; one unit of the
// buffer is the terminator's.
template <size_t units>
QString fromWideBytes(const SQLWCHAR (&buffer)[units], SQLSMALLINT bytes)
{
    return fromWide(buffer, qBound(qsizetype(0), bytes / qsizetype(sizeof(SQLWCHAR)), qsizetype(units) - 1));
}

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

QString textInfo(SQLHDBC dbc, SQLUSMALLINT what)
{
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, buffer, sizeof buffer, &bytes)))
        return {};
    return fromWideBytes(buffer, bytes);
}

// The rows of a catalog function, as text; QString() for NULL.
QList<QStringList> catalogRows(Statement& st)
{
    QList<QStringList> rows;
    const short n = st.columnCount();
    while (st.fetch()) {
        QStringList row;
        for (short c = 1; c <= n; ++c)
            row << st.text(SQLUSMALLINT(c)).value_or(QString());
        rows << row;
    }
    return rows;
}

// Autocommit off for one write, back to what it was afterwards. Ends in a rollback
// unless committed; the destructor never throws.
class Transaction {
public:
    explicit Transaction(SQLHDBC dbc)
        : m_dbc(dbc)
    {
        SQLULEN mode = SQL_AUTOCOMMIT_ON;
        if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr)))
            mode = SQL_AUTOCOMMIT_ON;
        if (mode != SQL_AUTOCOMMIT_OFF) {
            check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), SQL_IS_UINTEGER),
                  SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
            m_restore = true;
        }
    }
    ~Transaction() { rollback(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_HANDLE_DBC, m_dbc, "SQLEndTran(SQL_COMMIT)");
        m_active = false;
        restore();
    }
    void rollback() noexcept
    {
        if (m_active) {
            m_active = false;
            // A lost connection fails here too; the error that matters was raised already.
            if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK)))
                qWarning("ODBC: rollback failed");
        }
        restore();
    }

private:
    void restore() noexcept
    {
        if (!m_restore)
            return;
        m_restore = false;
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)),
                                             SQL_IS_UINTEGER)))
            qWarning("ODBC: autocommit could not be turned back on");
    }

    SQLHDBC m_dbc;
    bool m_active = true;
    bool m_restore = false;
};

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

bool isAscii(const char* p, SQLLEN n)
{
    unsigned char any = 0;
    for (SQLLEN i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
}

int findColumn(const std::vector<Field>& fields, const QString& baseColumn)
{
    for (size_t c = 0; c < fields.size(); ++c)
        if (fields[c].baseColumn == baseColumn)
            return int(c);
    for (size_t c = 0; c < fields.size(); ++c)
        if (fields[c].baseColumn.compare(baseColumn, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}
}

// Per column, what only the open needs.
struct RecordSet::ColumnInfo {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLLEN width = 0;   // bytes per bound value; 0: read by SQLGetData
    QString schema;
};

// Values bound to the ? of one statement, kept alive until it has run.
class RecordSet::Parameters {
public:
    void add(const Field& field, const QVariant& value)
    {
        Param& p = m_params.emplace_back();
        const SqlTypeInfo& info = sqlTypeInfo(field.sqlType);
        p.sqlType = field.sqlType;
        p.cType = info.cType;
        const SQLULEN declared = SQLULEN(field.size);
        if (value.isNull()) {
            p.indicator = SQL_NULL_DATA;
            p.size = std::max<SQLULEN>(declared, 1);
            p.digits = field.scale;
            return;
        }
        if (p.cType == SQL_C_BINARY) {
            p.bytes = value.toByteArray();
            p.indicator = p.bytes.size();
            p.size = std::max<SQLULEN>({declared, SQLULEN(p.bytes.size()), 1});
            return;
        }
        p.text = value.toString();
        p.indicator = SQLLEN(p.text.size() * qsizetype(sizeof(SQLWCHAR)));
        switch (info.typeClass) {
        case TypeClass::ExactNumber:
        case TypeClass::Timestamp:
        case TypeClass::Time:
            p.size = declared > 0 ? declared : SQLULEN(p.text.size());
            p.digits = field.scale;
            break;
        case TypeClass::Text:
        case TypeClass::Other:
            // Never the declared size alone: a driver would cut a longer value silently.
            p.size = std::max<SQLULEN>({declared, SQLULEN(p.text.size()), 1});
            break;
        default:
            p.size = declared > 0 ? declared : std::max<SQLULEN>(SQLULEN(p.text.size()), 1);
            break;
        }
    }

    void bind(const Statement& st)
    {
        SQLUSMALLINT number = 0;
        for (Param& p : m_params) {
            SQLPOINTER data = p.cType == SQL_C_BINARY
                                  ? static_cast<SQLPOINTER>(p.bytes.data())
                                  : static_cast<SQLPOINTER>(const_cast<char16_t*>(
                                        reinterpret_cast<const char16_t*>(p.text.utf16())));
            const SQLLEN length = p.indicator == SQL_NULL_DATA ? 0 : p.indicator;
            st.check(SQLBindParameter(st.handle(), ++number, SQL_PARAM_INPUT, p.cType, p.sqlType, p.size,
                                      p.digits, data, length, &p.indicator),
                     "SQLBindParameter");
        }
    }

private:
    struct Param {
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN size = 1;
        SQLSMALLINT digits = 0;
        QString text;
        QByteArray bytes;
        SQLLEN indicator = 0;
    };
    std::deque<Param> m_params;   // a deque: the driver keeps pointers into the elements
};

RecordSet::RecordSet() = default;

RecordSet::~RecordSet() = default;

void RecordSet::Open(const QString& source, Connection& activeConnection, int /*cursorType*/, int /*lockType*/)
{
    if (m_open)
        throw DataError(QStringLiteral("HY010"), QStringLiteral("Operation is not allowed when the object is open."));
    try {
        m_session = activeConnection.session();
        std::vector<ColumnInfo> columns;
        SQLUINTEGER extensions = 0;
        if (m_session && m_session->connected
            && !SQL_SUCCEEDED(SQLGetInfoW(m_session->dbc.get(), SQL_GETDATA_EXTENSIONS, &extensions,
                                          sizeof extensions, nullptr)))
            extensions = 0;
        // A value longer than its column claims (SQLite does not hold columns to their
        // declared size), or one that is not ASCII in a column read as ASCII (SQLite holds
        // any text in any column), is read again with that column as text by SQLGetData.
        for (int pass = 0;; ++pass) {
            Statement st(m_session);
            st.execDirect(source);
            if (pass == 0)
                columns = describe(st);
            m_rows.clear();
            const int truncated = readRows(st, columns, (extensions & SQL_GD_ANY_COLUMN) != 0);
            if (truncated < 0)
                break;
            columns[size_t(truncated)].width = 0;
        }
        findTable(source, columns);
        readCatalog();
        settleFields();
        m_open = true;
    } catch (...) {
        Close();
        throw;
    }
}

void RecordSet::Close()
{
    m_open = false;
    m_rows.clear();
    m_fields.clear();
    m_binary.clear();
    m_conflicts.clear();
    m_table.clear();
    m_schema.clear();
    m_target.clear();
    m_hasKey = false;
    m_rowVersion = -1;
    m_session.reset();   // the last holder closes the connection
}

std::vector<RecordSet::ColumnInfo> RecordSet::describe(const Statement& st)
{
    const short n = st.columnCount();
    if (n <= 0)
        throw DataError(QStringLiteral("HY000"), QStringLiteral("The statement returns no rows."));
    const SQLHSTMT h = st.handle();
    std::vector<ColumnInfo> columns(static_cast<size_t>(n));
    m_fields.assign(size_t(n), Field());
    m_binary.assign(size_t(n), false);
    for (short i = 0; i < n; ++i) {
        const SQLUSMALLINT c = SQLUSMALLINT(i + 1);
        SQLWCHAR name[1024] = {};
        SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        st.check(SQLDescribeColW(h, c, name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size, &scale,
                                 &nullable),
                 "SQLDescribeCol");
        Field& f = m_fields[size_t(i)];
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
        m_binary[size_t(i)] = info.cType == SQL_C_BINARY;

        ColumnInfo& col = columns[size_t(i)];
        col.cType = info.cType;
        col.schema = textAttribute(h, c, SQL_DESC_SCHEMA_NAME);
        if (info.isLong) {
            col.width = 0;
        } else if (info.cType == SQL_C_BINARY) {
            col.width = size > 0 && SQLLEN(size) <= kLongBytes ? SQLLEN(size) : 0;
        } else {
            // Room for the driver's text form: the display size where it is larger (signs,
            // points, exponents), never too little for a number or a date.
            SQLLEN chars = std::max<SQLLEN>(SQLLEN(size), numberAttribute(h, c, SQL_DESC_DISPLAY_SIZE, 0));
            if (info.typeClass != TypeClass::Text && info.typeClass != TypeClass::Other)
                chars = std::max<SQLLEN>(chars, 40);
            // Numbers, dates and times have ASCII text forms: read as bytes, they skip two
            // conversions (the driver's to UTF-16 and ours back to UTF-8). A value that
            // is not ASCII after all is read again as text (readRows).
            if (hasAsciiTextForm(info.typeClass))
                col.cType = SQL_C_CHAR;
            const SQLLEN unit = col.cType == SQL_C_CHAR ? 1 : SQLLEN(sizeof(SQLWCHAR));
            col.width = chars > 0 && chars <= kLongChars ? (chars + 1) * unit : 0;
        }
    }
    return columns;
}

// Reads every row of the executed statement into m_rows. Returns -1, or the first column
// whose bound buffer was too small or held more than ASCII where ASCII was asked for (the
// caller reads again without binding it).
int RecordSet::readRows(Statement& st, const std::vector<ColumnInfo>& columns, bool anyColumn)
{
    const int n = int(columns.size());
    const SQLHSTMT h = st.handle();
    int firstUnbound = n;
    for (int c = 0; c < n; ++c) {
        if (columns[size_t(c)].width == 0) {
            firstUnbound = c;
            break;
        }
    }

    struct Bound {
        SQLLEN width = 0;
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };
    std::vector<Bound> bound(static_cast<size_t>(n));
    std::vector<bool> isBound(static_cast<size_t>(n), false);
    size_t rowBytes = 0;
    for (int c = 0; c < n; ++c) {
        // Without SQL_GD_ANY_COLUMN, SQLGetData works only after the last bound column.
        if (columns[size_t(c)].width > 0 && (anyColumn || c < firstUnbound)) {
            isBound[size_t(c)] = true;
            rowBytes += size_t(columns[size_t(c)].width) + sizeof(SQLLEN);
        }
    }
    // SQLGetData needs a rowset of one row; bound columns alone can come in blocks.
    SQLULEN rowsPerFetch = firstUnbound < n ? 1 : std::clamp<SQLULEN>(kFetchBytes / std::max<size_t>(rowBytes, 1), 1, kMaxRowsPerFetch);
    if (rowsPerFetch > 1) {
        if (SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch), 0))) {
            SQLULEN actual = 1;
            if (SQL_SUCCEEDED(SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)))
                rowsPerFetch = std::max<SQLULEN>(actual, 1);
        } else {
            rowsPerFetch = 1;   // no block cursor: one row at a time
        }
    }
    SQLULEN fetched = 0;
    st.check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQLSetStmtAttr(SQL_ATTR_ROWS_FETCHED_PTR)");
    // The buffers die with this call; the statement must not point at them afterwards.
    struct Unbind {
        SQLHSTMT h;
        ~Unbind()
        {
            SQLFreeStmt(h, SQL_UNBIND);
            SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        }
    } unbind{h};
    for (int c = 0; c < n; ++c) {
        if (!isBound[size_t(c)])
            continue;
        Bound& b = bound[size_t(c)];
        b.width = columns[size_t(c)].width;
        b.data.resize(size_t(b.width) * rowsPerFetch);
        b.indicators.resize(rowsPerFetch);
        st.check(SQLBindCol(h, SQLUSMALLINT(c + 1), columns[size_t(c)].cType, b.data.data(), b.width,
                            b.indicators.data()),
                 "SQLBindCol");
    }

    RowEncoder row;
    for (;;) {
        if (st.check(SQLFetch(h), "SQLFetch") == SQL_NO_DATA)
            break;
        for (SQLULEN r = 0; r < fetched; ++r) {
            row.clear();
            for (int c = 0; c < n; ++c) {
                const bool binary = columns[size_t(c)].cType == SQL_C_BINARY;
                if (!isBound[size_t(c)]) {
                    if (binary) {
                        const std::optional<QByteArray> v = st.bytes(SQLUSMALLINT(c + 1));
                        v ? row.addBytes(v->constData(), v->size()) : row.addNull();
                    } else {
                        const std::optional<QString> v = st.text(SQLUSMALLINT(c + 1));
                        v ? row.addUtf16(reinterpret_cast<const char16_t*>(v->utf16()), v->size()) : row.addNull();
                    }
                    continue;
                }
                const Bound& b = bound[size_t(c)];
                const SQLLEN indicator = b.indicators[r];
                const char* cell = b.data.data() + size_t(b.width) * r;
                if (indicator == SQL_NULL_DATA) {
                    row.addNull();
                } else if (binary) {
                    if (indicator == SQL_NO_TOTAL || indicator > b.width)
                        return c;
                    row.addBytes(cell, indicator);
                } else if (columns[size_t(c)].cType == SQL_C_CHAR) {
                    if (indicator == SQL_NO_TOTAL || indicator > b.width - 1 || !isAscii(cell, indicator))
                        return c;
                    row.addBytes(cell, indicator);   // ASCII is UTF-8 as it stands
                } else {
                    if (indicator == SQL_NO_TOTAL || indicator > b.width - SQLLEN(sizeof(SQLWCHAR)))
                        return c;
                    row.addUtf16(reinterpret_cast<const char16_t*>(cell), indicator / SQLLEN(sizeof(SQLWCHAR)));
                }
            }
            m_rows.append(row.row());
        }
        if (m_progress)
            m_progress(m_rows.rowCount());
    }
    return -1;
}

void RecordSet::findTable(const QString& source, const std::vector<ColumnInfo>& columns)
{
    // The driver's base table when it names one (and only one); FreeTDS on TDS 5.0 names
    // none, and then it is the table the statement names.
    const QString named = tableNamedIn(source);
    QString driverTable;
    bool oneTable = true;
    for (size_t c = 0; c < m_fields.size(); ++c) {
        const QString& t = m_fields[c].baseTable;
        if (t.isEmpty())
            continue;
        if (driverTable.isEmpty()) {
            driverTable = t;
            m_schema = columns[c].schema;
        } else if (t != driverTable) {
            oneTable = false;
        }
    }
    m_table = !oneTable ? QString() : driverTable.isEmpty() ? named : driverTable;
    if (driverTable.isEmpty())
        m_schema.clear();

    const std::shared_ptr<Session>& s = m_session;
    m_quoting = IdentifierQuoting::forServer(textInfo(s->dbc.get(), SQL_DBMS_NAME),
                                             textInfo(s->dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR));
    m_target = m_table.isEmpty() ? QString()
             : m_schema.isEmpty() ? m_quoting.quote(m_table)
                                  : m_quoting.quote(m_schema) + QLatin1Char('.') + m_quoting.quote(m_table);

    for (size_t c = 0; c < m_fields.size(); ++c) {
        Field& f = m_fields[c];
        if (f.baseTable.isEmpty())
            f.baseTable = named;
        // "SELECT * FROM t" names every column by its own name.
        if (f.baseColumn.isEmpty() && !named.isEmpty())
            f.baseColumn = f.name;
    }
}

// SQL_DESC_UPDATABLE is left out on purpose: FreeTDS on TDS 5.0 and other drivers report
// every column read-only there.
void RecordSet::settleFields()
{
    for (size_t c = 0; c < m_fields.size(); ++c) {
        Field& f = m_fields[c];
        f.readOnly = f.autoIncrement || f.rowVersion || f.baseColumn.isEmpty() || m_table.isEmpty()
                  || f.baseTable != m_table;
        if (f.rowVersion && m_rowVersion < 0)
            m_rowVersion = int(c);
    }
}

// Keys and NOT NULL from the catalog. A driver that lacks a catalog function leaves the
// table without that knowledge: the row is then found by all its comparable values.
void RecordSet::readCatalog()
{
    if (m_table.isEmpty())
        return;
    const QString& table = m_table;
    const QString& schema = m_schema;
    SQLWCHAR* schemaArg = schema.isEmpty() ? nullptr : wide(schema);
    const SQLSMALLINT schemaLength = schema.isEmpty() ? 0 : SQLSMALLINT(schema.size());
    const SQLSMALLINT tableLength = SQLSMALLINT(table.size());

    try {
        // Some drivers describe every result column as nullable, or name ASE's row
        // version and identity columns by their storage type; the table knows better.
        Statement st(m_session);
        st.check(SQLColumnsW(st.handle(), nullptr, 0, schemaArg, schemaLength, wide(table), tableLength, nullptr, 0),
                 "SQLColumns");
        for (const QStringList& r : catalogRows(st)) {
            // The table name is a search pattern here ("_" matches any character).
            if (r.size() < 11 || r[2] != table)
                continue;
            const int c = findColumn(m_fields, r[3]);
            if (c < 0)
                continue;
            Field& f = m_fields[size_t(c)];
            const QString& typeName = r[5];
            if (r[10] == QLatin1String("0"))   // NULLABLE = SQL_NO_NULLS
                f.nullable = false;
            if (typeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0
                && sqlTypeInfo(f.sqlType).typeClass == TypeClass::Binary)
                f.rowVersion = true;
            if (typeName.endsWith(QLatin1String(" identity"), Qt::CaseInsensitive))
                f.autoIncrement = true;
        }
    } catch (const DataError& e) {
        qWarning("ODBC: no column catalog for %s: %s", qPrintable(table), qPrintable(e.description()));
    }

    QList<int> key;
    try {
        Statement st(m_session);
        st.check(SQLPrimaryKeysW(st.handle(), nullptr, 0, schemaArg, schemaLength, wide(table), tableLength),
                 "SQLPrimaryKeys");
        for (const QStringList& r : catalogRows(st)) {
            const int c = r.size() > 3 ? findColumn(m_fields, r[3]) : -1;
            if (c < 0) {
                key.clear();   // a key column the statement does not read: no key
                break;
            }
            key << c;
        }
    } catch (const DataError& e) {
        qWarning("ODBC: no primary key catalog for %s: %s", qPrintable(table), qPrintable(e.description()));
    }

    if (key.isEmpty()) {
        // Else the narrowest unique index whose columns are all NOT NULL.
        try {
            Statement st(m_session);
            st.check(SQLStatisticsW(st.handle(), nullptr, 0, schemaArg, schemaLength, wide(table), tableLength,
                                    SQL_INDEX_UNIQUE, SQL_QUICK),
                     "SQLStatistics");
            QStringList order;
            QMap<QString, QList<int>> indexes;
            QSet<QString> unusable;
            for (const QStringList& r : catalogRows(st)) {
                if (r.size() < 9 || r[6] == QString::number(SQL_TABLE_STAT) || r[3] != QLatin1String("0"))
                    continue;
                const QString& index = r[5];
                if (!indexes.contains(index))
                    order << index;
                const int c = findColumn(m_fields, r[8]);
                if (c < 0 || m_fields[size_t(c)].nullable)
                    unusable << index;
                indexes[index] << c;
            }
            for (const QString& index : order) {
                if (!unusable.contains(index) && (key.isEmpty() || indexes[index].size() < key.size()))
                    key = indexes[index];
            }
        } catch (const DataError& e) {
            qWarning("ODBC: no index catalog for %s: %s", qPrintable(table), qPrintable(e.description()));
        }
    }
    for (int c : key)
        m_fields[size_t(c)].key = true;
    m_hasKey = !key.isEmpty();
}

const Field& RecordSet::field(int column) const
{
    if (column < 0 || column >= fieldCount())
        throw UsageError(QStringLiteral("Field %1 does not exist.").arg(column));
    return m_fields[size_t(column)];
}

void RecordSet::requireRow(int row) const
{
    if (!m_open)
        throw UsageError(QStringLiteral("The record set is closed."));
    if (row < 0 || row >= m_rows.rowCount())
        throw UsageError(QStringLiteral("Row %1 does not exist.").arg(row));
}

QVariant RecordSet::decode(const CellRef& cell, int column) const
{
    if (cell.null)
        return {};
    if (m_binary[size_t(column)])
        return QByteArray(cell.data, cell.size);
    return QString::fromUtf8(cell.data, cell.size);
}

QVariant RecordSet::value(int row, int column) const
{
    requireRow(row);
    field(column);
    return decode(m_rows.cell(row, column), column);
}

QList<QVariant> RecordSet::rowValues(int row) const
{
    QList<QVariant> values;
    values.reserve(fieldCount());
    for (int c = 0; c < fieldCount(); ++c)
        values << decode(m_rows.cell(row, c), c);
    return values;
}

std::string RecordSet::encode(const QList<QVariant>& values) const
{
    RowEncoder row;
    for (int c = 0; c < fieldCount(); ++c) {
        const QVariant& v = values[c];
        if (v.isNull()) {
            row.addNull();
        } else if (m_binary[size_t(c)]) {
            const QByteArray bytes = v.toByteArray();
            row.addBytes(bytes.constData(), bytes.size());
        } else {
            const QString text = v.toString();
            row.addUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        }
    }
    return std::string(row.row());
}

bool RecordSet::hasConflict(int row) const
{
    return m_conflicts.count(row) > 0;
}

QList<QVariant> RecordSet::conflictValues(int row) const
{
    const auto it = m_conflicts.find(row);
    return it == m_conflicts.end() ? QList<QVariant>() : it->second;
}

// What finds the row: its key, or without one every column that compares exactly.
QList<int> RecordSet::identifyingColumns() const
{
    QList<int> columns;
    for (int c = 0; c < fieldCount(); ++c) {
        const Field& f = m_fields[size_t(c)];
        if (f.baseColumn.isEmpty() || f.baseTable != m_table)
            continue;
        if (m_hasKey ? f.key : f.comparable)
            columns << c;
    }
    return columns;
}

// "a = ? AND b IS NULL", binding the non-NULL values; empty for no columns.
QString RecordSet::whereClause(const QList<int>& columns, const QList<QVariant>& values, Parameters& params) const
{
    QStringList terms;
    for (int c : columns) {
        const Field& f = m_fields[size_t(c)];
        if (values[c].isNull()) {
            terms << m_quoting.quote(f.baseColumn) + QLatin1String(" IS NULL");
        } else {
            terms << m_quoting.quote(f.baseColumn) + QLatin1String(" = ?");
            params.add(f, values[c]);
        }
    }
    return terms.isEmpty() ? QString() : QLatin1String(" WHERE ") + terms.join(QLatin1String(" AND "));
}

// The rows the server holds now with the identifying values of `values` (at most two).
std::vector<QList<QVariant>> RecordSet::reread(const QList<QVariant>& values) const
{
    QStringList selected;
    QList<int> columns;
    for (int c = 0; c < fieldCount(); ++c) {
        const Field& f = m_fields[size_t(c)];
        if (!f.baseColumn.isEmpty() && f.baseTable == m_table) {
            selected << m_quoting.quote(f.baseColumn);
            columns << c;
        }
    }
    Parameters params;
    const QString sql = QLatin1String("SELECT ") + selected.join(QLatin1String(", ")) + QLatin1String(" FROM ")
                      + m_target + whereClause(identifyingColumns(), values, params);
    Statement st(m_session);
    params.bind(st);
    st.execDirect(sql);
    std::vector<QList<QVariant>> rows;
    while (rows.size() < 2 && st.fetch()) {
        QList<QVariant> row = values;   // columns outside the table keep what they had
        for (int i = 0; i < columns.size(); ++i) {
            const int c = columns[i];
            const auto column = SQLUSMALLINT(i + 1);
            if (m_binary[size_t(c)]) {
                const std::optional<QByteArray> v = st.bytes(column);
                row[c] = v ? QVariant(*v) : QVariant();
            } else {
                const std::optional<QString> v = st.text(column);
                row[c] = v ? QVariant(*v) : QVariant();
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

UpdateOutcome RecordSet::updateRow(int row, const QMap<int, QVariant>& changes)
{
    requireRow(row);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (field(it.key()).readOnly)
            throw UsageError(QStringLiteral("Field %1 cannot be changed.").arg(m_fields[size_t(it.key())].name));
    }
    if (changes.isEmpty())
        return UpdateOutcome::Written;
    return write(row, changes, rowValues(row));
}

UpdateOutcome RecordSet::resolveConflict(int row, const QMap<int, QVariant>& changes, bool overwrite)
{
    requireRow(row);
    const auto conflict = m_conflicts.find(row);
    if (conflict == m_conflicts.end())
        throw UsageError(QStringLiteral("Row %1 has no conflict to resolve.").arg(row));
    if (overwrite) {
        const QList<QVariant> current = conflict->second;
        return write(row, changes, current);
    }
    const std::vector<QList<QVariant>> now = reread(rowValues(row));
    m_conflicts.erase(row);
    if (now.empty())
        return UpdateOutcome::Deleted;
    m_rows.replace(row, encode(now.front()));
    return UpdateOutcome::Written;
}

// One UPDATE of the changed columns, found by the row's identifying values in
// `originals` and checked against its row version or else the changed columns' values
// there. Changes nothing in memory unless the write succeeds (or the row is found changed
// or gone, which records what the server holds).
UpdateOutcome RecordSet::write(int row, const QMap<int, QVariant>& changes, const QList<QVariant>& originals)
{
    if (m_target.isEmpty())
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("The rows cannot be written: the statement names no single table."));
    QList<int> checked = identifyingColumns();
    if (m_rowVersion >= 0) {
        if (!checked.contains(m_rowVersion))
            checked << m_rowVersion;
    } else {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (m_fields[size_t(it.key())].comparable && !checked.contains(it.key()))
                checked << it.key();
        }
    }

    Parameters params;
    QStringList assignments;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const Field& f = m_fields[size_t(it.key())];
        assignments << m_quoting.quote(f.baseColumn) + QLatin1String(" = ?");
        params.add(f, it.value());
    }
    const QString sql = QLatin1String("UPDATE ") + m_target + QLatin1String(" SET ")
                      + assignments.join(QLatin1String(", ")) + whereClause(checked, originals, params);

    SQLLEN count = -1;
    {
        Statement st(m_session);   // first: a closed connection fails before autocommit is touched
        params.bind(st);
        Transaction transaction(m_session->dbc.get());
        st.execDirect(sql);   // SQL_NO_DATA when no row matched
        st.check(SQLRowCount(st.handle(), &count), "SQLRowCount");
        st.free();
        if (count == 1)
            transaction.commit();
        else
            transaction.rollback();
    }
    if (count < 0)
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("The driver did not tell how many rows the update changed; nothing was written."));
    if (count > 1)
        return UpdateOutcome::Ambiguous;
    if (count == 0) {
        const std::vector<QList<QVariant>> now = reread(originals);
        if (now.empty()) {
            m_conflicts.erase(row);
            return UpdateOutcome::Deleted;
        }
        m_conflicts[row] = now.front();
        return UpdateOutcome::Conflict;
    }

    QList<QVariant> written = originals;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        written[it.key()] = it.value();
    // What the server made of the row (defaults, triggers, row versions). The write stands
    // even if this read fails; the row then shows the values sent.
    try {
        const std::vector<QList<QVariant>> now = reread(written);
        if (!now.empty())
            written = now.front();
    } catch (const DataError& e) {
        qWarning("ODBC: the written row could not be read back: %s", qPrintable(e.description()));
    }
    m_rows.replace(row, encode(written));
    m_conflicts.erase(row);
    return UpdateOutcome::Written;
}

} // namespace dataaccess
