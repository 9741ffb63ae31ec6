#include "tabledescription.h"

#include "catalogcall.h"
#include "columntypes.h"
#include "dataerror.h"
#include "statement.h"
#include "tablename.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtDebug>

namespace dataaccess {

namespace {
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

// The schema and table arguments of a catalog function.
struct CatalogName {
    CatalogName(const QString& schema, const QString& table)
        : m_schema(schema), m_table(table)
    {
    }
    SQLWCHAR* schema() const { return m_schema.isEmpty() ? nullptr : wide(m_schema); }
    SQLSMALLINT schemaLength() const { return m_schema.isEmpty() ? 0 : SQLSMALLINT(m_schema.size()); }
    SQLWCHAR* table() const { return wide(m_table); }
    SQLSMALLINT tableLength() const { return SQLSMALLINT(m_table.size()); }

private:
    QString m_schema;
    QString m_table;
};

// A column whose type the server calls numeric or decimal, whatever SQL type the driver
// maps it to (some drivers give NUMERIC as DOUBLE and DECIMAL as VARCHAR).
bool namesExactNumber(const QString& typeName)
{
    static const QRegularExpression name(QStringLiteral(R"(^\s*(numeric|decimal)\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.match(typeName).hasMatch();
}

// The precision and scale of an exact number, which the result's description gives when
// the driver describes the column as NUMERIC or DECIMAL. Else the catalog's COLUMN_SIZE and
// DECIMAL_DIGITS, where they can be a precision and scale (radix 10); a driver that puts
// the scale in COLUMN_SIZE and 10 in DECIMAL_DIGITS (NUM_PREC_RADIX 0) leaves the size the
// type name declares, "NUMERIC(10,2)", to read. Nothing known: no limits.
void settleExactNumberSize(Field& f, const QStringList& catalogRow)
{
    const bool describedExact = sqlTypeInfo(f.sqlType).typeClass == TypeClass::ExactNumber;
    if (!describedExact && !namesExactNumber(f.typeName))
        return;
    if (describedExact && f.size > 0)
        return;
    bool sizeOk = false, digitsOk = false;
    const qulonglong precision = catalogRow[6].toULongLong(&sizeOk);
    const int digits = catalogRow[8].toInt(&digitsOk);
    if (sizeOk && digitsOk && precision > 0 && digits >= 0 && qulonglong(digits) <= precision
        && catalogRow[9] == QLatin1String("10")) {
        f.size = precision;
        f.scale = short(digits);
        return;
    }
    static const QRegularExpression declared(QStringLiteral(R"(\(\s*(\d{1,4})\s*(?:,\s*(\d{1,4})\s*)?\)\s*$)"));
    const QRegularExpressionMatch m = declared.match(catalogRow[5]);
    if (m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(2).toInt() <= m.captured(1).toInt()) {
        f.size = m.captured(1).toULongLong();
        f.scale = short(m.captured(2).toInt());
        return;
    }
    if (!describedExact) {
        f.size = 0;   // the size of a DOUBLE or VARCHAR is no precision
        f.scale = 0;
    }
}

// Runs one catalog function; a driver that lacks it gives no rows (and a warning). A busy
// catalog and the user's cancel are not a driver that lacks the function: they end the read.
QList<QStringList> catalog(const std::shared_ptr<Session>& session, const char* what,
                           const std::function<SQLRETURN(SQLHSTMT)>& call)
{
    Statement st(session);
    QList<QStringList> rows;
    try {
        runCatalogCall(st, [&] {
            st.check(call(st.handle()), what);
            rows = catalogRows(st);
        });
        return rows;
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        if (e.sqlState().startsWith(QLatin1String("HYT")))
            throw;
        qWarning("ODBC: no %s: %s", what, qPrintable(e.description()));
        return {};
    }
}
}

TableDescription TableDescription::read(const std::shared_ptr<Session>& session,
                                        std::shared_ptr<const ServerDialect> dialect, const QString& source,
                                        std::vector<Field> fields, const std::function<QString(int)>& schemaOf)
{
    TableDescription d;
    d.m_dialect = std::move(dialect);
    d.m_fields = std::move(fields);
    d.findTable(source, schemaOf);
    if (!d.m_table.isEmpty()) {
        d.readColumnCatalog(session);
        QList<int> key = d.readPrimaryKey(session);
        if (key.isEmpty())
            key = d.readUniqueIndex(session);
        for (int c : key)
            d.m_fields[size_t(c)].key = true;
        d.m_hasKey = !key.isEmpty();
    }
    d.settleFields();
    return d;
}

void TableDescription::findTable(const QString& source, const std::function<QString(int)>& schemaOf)
{
    // The driver's base table when it names one (and only one); FreeTDS on TDS 5.0 names
    // none, and then it is the table the statement names, of the owner it names.
    const NamedTable namedTable = tableNamedIn(source);
    const QString& named = namedTable.name;
    QString driverTable;
    bool oneTable = true;
    for (size_t c = 0; c < m_fields.size(); ++c) {
        const QString& t = m_fields[c].baseTable;
        if (t.isEmpty())
            continue;
        if (driverTable.isEmpty()) {
            driverTable = t;
            m_schema = schemaOf(int(c));
        } else if (t != driverTable) {
            oneTable = false;
        }
    }
    m_table = !oneTable ? QString() : driverTable.isEmpty() ? named : driverTable;
    if (driverTable.isEmpty())
        m_schema = namedTable.owner;

    m_target = m_table.isEmpty() ? QString()
             : m_schema.isEmpty() ? quote(m_table)
                                  : quote(m_schema) + QLatin1Char('.') + quote(m_table);

    for (Field& f : m_fields) {
        if (f.baseTable.isEmpty())
            f.baseTable = named;
        // "SELECT * FROM t" names every column by its own name.
        if (f.baseColumn.isEmpty() && !named.isEmpty())
            f.baseColumn = f.name;
    }
}

// Some drivers describe every result column as nullable, or name ASE's row version and
// identity columns by their storage type, or give no precision and scale for exact
// numbers; the table knows better.
void TableDescription::readColumnCatalog(const std::shared_ptr<Session>& session)
{
    const CatalogName name(m_schema, m_table);
    const auto rows = catalog(session, "column catalog", [&](SQLHSTMT h) {
        return SQLColumnsW(h, nullptr, 0, name.schema(), name.schemaLength(), name.table(), name.tableLength(), nullptr, 0);
    });
    for (const QStringList& r : rows) {
        // The table name is a search pattern here ("_" matches any character).
        if (r.size() < 11 || r[2] != m_table)
            continue;
        const int c = findColumn(m_fields, r[3]);
        if (c < 0)
            continue;
        Field& f = m_fields[size_t(c)];
        const QString& typeName = r[5];
        if (r[10] == QLatin1String("0"))   // NULLABLE = SQL_NO_NULLS
            f.nullable = false;
        // COLUMN_DEF: NULL for no default, the bare word NULL for a default of NULL.
        if (r.size() > 12 && !r[12].isNull() && r[12].compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0)
            f.hasDefault = true;
        if (typeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0
            && sqlTypeInfo(f.sqlType).typeClass == TypeClass::Binary)
            f.rowVersion = true;
        if (typeName.endsWith(QLatin1String(" identity"), Qt::CaseInsensitive))
            f.autoIncrement = true;
        // The result names unitext "image" (columntypes.h, holdsUtf16Bytes); the catalog
        // names it as it is.
        if (typeName.compare(QLatin1String("unitext"), Qt::CaseInsensitive) == 0)
            f.typeName = typeName;
        settleExactNumberSize(f, r);
    }
}

QList<int> TableDescription::readPrimaryKey(const std::shared_ptr<Session>& session) const
{
    const CatalogName name(m_schema, m_table);
    const auto rows = catalog(session, "primary key catalog", [&](SQLHSTMT h) {
        return SQLPrimaryKeysW(h, nullptr, 0, name.schema(), name.schemaLength(), name.table(), name.tableLength());
    });
    QList<int> key;
    for (const QStringList& r : rows) {
        const int c = r.size() > 3 ? findColumn(m_fields, r[3]) : -1;
        if (c < 0)
            return {};   // a key column the statement does not read: no key
        key << c;
    }
    return key;
}

// Without a primary key: the narrowest unique index whose columns are all NOT NULL.
QList<int> TableDescription::readUniqueIndex(const std::shared_ptr<Session>& session) const
{
    const CatalogName name(m_schema, m_table);
    const auto rows = catalog(session, "index catalog", [&](SQLHSTMT h) {
        return SQLStatisticsW(h, nullptr, 0, name.schema(), name.schemaLength(), name.table(), name.tableLength(),
                              SQL_INDEX_UNIQUE, SQL_QUICK);
    });
    QStringList order;
    QMap<QString, QList<int>> indexes;
    QSet<QString> unusable;
    for (const QStringList& r : rows) {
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
    QList<int> key;
    for (const QString& index : order) {
        if (!unusable.contains(index) && (key.isEmpty() || indexes[index].size() < key.size()))
            key = indexes[index];
    }
    return key;
}

// SQL_DESC_UPDATABLE is left out on purpose: FreeTDS on TDS 5.0 and other drivers report
// every column read-only there.
void TableDescription::settleFields()
{
    if (m_table.isEmpty())
        m_whyNotWritable = QStringLiteral("the statement names no single table to write to");
    else if (identifyingColumns().isEmpty())
        m_whyNotWritable = QStringLiteral("the table has no key, and none of its columns can be compared exactly "
                                          "(long text, binary or floating-point values), so a row cannot be found "
                                          "again to write it");
    for (size_t c = 0; c < m_fields.size(); ++c) {
        Field& f = m_fields[c];
        f.readOnly = f.autoIncrement || f.rowVersion || f.baseColumn.isEmpty() || !m_whyNotWritable.isEmpty()
                  || f.baseTable != m_table;
        f.lengthInBytes = m_dialect->countsBytes(f);
        if (f.rowVersion && m_rowVersion < 0)
            m_rowVersion = int(c);
    }
}

void TableDescription::makeReadOnly(int column, const QString& why)
{
    Field& f = m_fields[size_t(column)];
    f.readOnly = true;
    f.whyReadOnly = why;
}

QList<int> TableDescription::tableColumns() const
{
    QList<int> columns;
    for (int c = 0; c < fieldCount(); ++c) {
        const Field& f = m_fields[size_t(c)];
        if (!f.baseColumn.isEmpty() && f.baseTable == m_table)
            columns << c;
    }
    return columns;
}

QList<int> TableDescription::identifyingColumns() const
{
    QList<int> columns;
    for (int c : tableColumns()) {
        const Field& f = m_fields[size_t(c)];
        if (m_hasKey ? f.key : f.comparable)
            columns << c;
    }
    return columns;
}

} // namespace dataaccess
