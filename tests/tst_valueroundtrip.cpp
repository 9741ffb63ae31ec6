// Every value of every type comes out of the record set as the driver's own text form of
// it (what the grid showed when all was read as text) and, written back into another
// column, reads back the same; one body over the back-ends: the real FreeTDS driver
// against the TDS 5.0 test server, where values are read in their own forms and floats
// show their shortest exact text, and the SQLite and PostgreSQL drivers. The login asks
// for the larger packets the read uses.
#include "testdialects.h"
#include "pgserver.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/connectionattributes.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/recordset.h"
#include "dataaccess/resultreader.h"
#include "dataaccess/rowstore.h"
#include "dataaccess/statement.h"
#include "dataaccess/valuetext.h"
#include "editor/columnfilter.h"
#include "editor/rowsearch.h"
#include "editor/rowsorter.h"

#include <QtTest>
#include <charconv>
#include <numeric>

using namespace dataaccess;

namespace {
enum Backend { Tds, Sqlite, Pg };
const char* const kBackendNames[] = {"tds", "sqlite", "pg"};

struct Case {
    Backend backend;
    const char* name;
    const char* type;   // as the back-end reads it (the test server reads ASE's types)
    QStringList values; // literals of the back-end's SQL (SQLite's for the test server's file)
    const char* typeName = nullptr;   // the type the program must know the column as, where checked
};

const QString kLong = QString(3000, QChar(0x00e9)) + QStringLiteral("\U0001D11E end");   // 6,000+ bytes of UTF-8

QList<Case> cases()
{
    return {
        {Tds, "int", "int", {"0", "-2147483648", "2147483647"}},
        {Tds, "smallint", "smallint", {"-32768", "32767"}},
        {Tds, "tinyint", "tinyint", {"0", "255"}},
        {Tds, "bigint", "bigint", {"-9223372036854775808", "9223372036854775807"}},
        {Tds, "numeric(12,2)", "numeric(12,2)", {"0", "0.5", "-0.05", "1234567890.12", "-1"}},
        {Tds, "numeric(5,0)", "numeric(5,0)", {"0", "-99999", "7"}},
        {Tds, "decimal(30,10)", "decimal(30,10)", {"123456.0000000001", "-0.0000000123"}},
        {Tds, "numeric(38,0) past 64 bits", "numeric(38,0)", {"12345678901234567890123", "-99999999999999999999"}},
        // The test server's file holds these as doubles: only values a double holds exactly.
        {Tds, "numeric(38,38), past 64 bits", "numeric(38,38)", {"0.25", "-0.5", "0"}},
        {Tds, "money", "money", {"12.34", "-0.0001", "0", "123456789.5678"}},
        {Tds, "smallmoney", "smallmoney", {"214748.3647", "-1.5"}},
        {Tds, "float edge values", "float", {"0.1", "1e300", "123456789.123", "0", "1.7976931348623157e308", "-1e-5", "2.2250738585072014e-308", "-0.0"}},
        {Tds, "real edge values", "real", {"3.4028235e38", "1.17549435e-38", "0.1", "-16777217", "1e-45"}},
        {Tds, "bit", "bit", {"0", "1"}},
        {Tds, "char", "char(10)", {"'abc'", "'Grüße'"}},
        {Tds, "varchar, non-ASCII", "varchar(20)", {"'Grüße'", "''", "'café 中 \U0001D11E'", "'a''b'"}},
        // Bytes the server holds as text that are not UTF-8: read as the driver converts them.
        {Tds, "varchar, not UTF-8", "varchar(10)", {"CAST(x'61C328' AS TEXT)", "'ok'"}},
        {Tds, "univarchar", "univarchar(10)", {"'Ωmega'", "'\U0001D11E'"}},
        {Tds, "datetime, 1/300 s", "datetime", {"'2013-11-07 12:34:56.003'", "'1753-01-01 00:00:00.000'", "'9999-12-31 23:59:59.997'", "'2000-01-01 00:00:00.333'", "'2000-01-01 00:00:00.997'"}},
        {Tds, "smalldatetime", "smalldatetime", {"'2013-11-07 12:34:00'"}},
        // FreeTDS 1.3 reads a year below 100 as 1950 to 2049 and refuses 100 to 1752 in a text it
        // converts to a date (store_year, src/tds/convert.c): no earlier date can be written.
        {Tds, "date", "date", {"'1753-01-01'", "'2013-11-07'", "'9999-12-31'"}},
        {Tds, "time", "time", {"'12:34:56.003'", "'23:59:59.997'"}},
        // Six fractional digits kept both ways; years before 1000 come without zeros in front.
        {Tds, "bigdatetime, microseconds", "bigdatetime", {"'2013-11-07 12:34:56.123457'", "'0001-01-01 00:00:00.000001'", "'0999-12-31 23:59:59.999999'", "'9999-12-31 23:59:59.999999'"}, "bigdatetime"},
        {Tds, "bigtime, microseconds", "bigtime", {"'12:34:56.123457'", "'00:00:00.000001'", "'23:59:59.999999'"}, "bigtime"},
        {Tds, "date before 1000", "date", {"'0001-01-01'", "'0999-12-31'"}, "date"},
        // The driver gives unitext as image bytes (UTF-16); the program shows the text.
        {Tds, "unitext", "unitext", {"'Grüße \U0001D11E'", "'" + kLong + "'", "''"}, "unitext"},
        {Tds, "varbinary", "varbinary(10)", {"x'00ff10'", "x''"}},
        {Tds, "text, longer than its buffer", "text", {"'" + kLong + "'", "''", "'short'"}},
        {Tds, "image", "image", {"randomblob(5000)", "x'01'"}},
        {Sqlite, "integer", "INTEGER", {"0", "-9223372036854775808", "42"}},
        {Sqlite, "real", "REAL", {"0.1", "1e300", "-2.5"}},
        {Sqlite, "varchar, non-ASCII", "VARCHAR(20)", {"'Grüße'", "''", "'café 中 \U0001D11E'"}},
        {Sqlite, "text, long", "TEXT", {"'" + kLong + "'"}},
        {Sqlite, "blob", "BLOB", {"x'00ff'", "randomblob(9000)"}},
        {Sqlite, "datetime", "DATETIME", {"'2013-11-07 12:34:56'"}},
        {Pg, "integer", "integer", {"0", "-2147483648"}},
        {Pg, "numeric(12,2)", "numeric(12,2)", {"0.5", "-1234567890.12"}},
        {Pg, "double precision", "double precision", {"0.1", "1e300"}},
        {Pg, "varchar, non-ASCII", "varchar(20)", {"'Grüße'", "''", "'café 中 \U0001D11E'"}},
        {Pg, "text, long", "text", {"'" + kLong + "'"}},
        {Pg, "bytea", "bytea", {"'\\x00ff'"}},
        {Pg, "timestamp(3)", "timestamp(3)", {"'2013-11-07 12:34:56.003'"}},
        {Pg, "date", "date", {"'2013-11-07'"}},
        {Pg, "boolean", "boolean", {"true", "false"}},
    };
}

QString tableOf(int n)
{
    return QStringLiteral("t%1").arg(n);
}

// The driver's text of a double or a float, as its shortest exact text.
QString shortest(const QString& driverText, bool real)
{
    char out[64];
    const double d = driverText.toDouble();
    const auto end = real ? std::to_chars(out, out + sizeof out, float(d)).ptr : std::to_chars(out, out + sizeof out, d).ptr;
    return QString::fromLatin1(out, end - out);
}

// Column 1 by column 0 (the key), as the record set holds them.
QMap<QString, QVariant> byKey(const RecordSet& rs, int column)
{
    QMap<QString, QVariant> values;
    for (int r = 0; r < rs.rowCount(); ++r)
        values[rs.value(r, 0).toString()] = rs.value(r, column);
    return values;
}

// What reading every cell as text (bytes for binary) gives: the driver's text forms; of
// unitext, which comes as bytes, the text they hold.
QMap<QString, QVariant> readAsDriverText(Connection& cn, const QString& table, bool utf16)
{
    Statement st(cn.session());
    st.execDirect(QStringLiteral("SELECT * FROM %1").arg(table));
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(st.handle(), 2, name, 256, &nameLength, &type, &size, &digits, &nullable);
    const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
    QMap<QString, QVariant> values;
    while (st.fetch()) {
        const QString key = st.text(1).value_or(QString());
        if (binary) {
            const std::optional<QByteArray> v = st.bytes(2);
            values[key] = !v ? QVariant() : utf16 ? QVariant(QString::fromUtf16(reinterpret_cast<const char16_t*>(v->constData()), v->size() / 2)) : QVariant(*v);
        } else {
            const std::optional<QString> v = st.text(2);
            values[key] = v ? QVariant(*v) : QVariant();
        }
    }
    return values;
}

// The program's connection, made through a driver given by its library: the process's
// driver name "FreeTDS" is the real FreeTDS driver's.
void openThrough(Connection& cn, const QString& library, const QString& providerString)
{
    QString odbc = OdbcLogin::fromProviderString(providerString).odbcConnectionString();
    odbc.replace(QLatin1String("DRIVER={FreeTDS}"), QLatin1String("DRIVER=") + library);
    SQLSMALLINT out = 0;
    const SQLRETURN rc = SQLDriverConnectW(cn.session()->dbc.get(), nullptr, wide(odbc), SQLSMALLINT(odbc.size()),
                                           nullptr, 0, &out, SQL_DRIVER_NOPROMPT);
    check(rc, cn.session()->dbc, "SQLDriverConnect");
    cn.session()->connected = true;
}

QString createAndFill(const QString& table, const Case& c)
{
    // ASE's bit columns cannot be NULL (Reference Manual: Building Blocks, "Bit datatype").
    const bool bit = c.backend == Tds && QLatin1String(c.type) == QLatin1String("bit");
    const QString nullable = bit ? QStringLiteral("not null default 0") : QStringLiteral("null");
    QString sql = QStringLiteral("create table %1(id int not null primary key, v %2 %3, w %2 %3);").arg(table, c.type, nullable);
    int id = 0;
    for (const QString& value : c.values)
        sql += QStringLiteral("insert into %1(id, v) values (%2, %3);").arg(table).arg(++id).arg(value);
    return bit ? sql : sql + QStringLiteral("insert into %1(id, v) values (%2, null);").arg(table).arg(++id);
}
}

class TestValueRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Before the test below, which writes the rows and deletes them.
    void sortsFindsAndFiltersTheTextShown_data() { readsAsTheDriverWroteItAndWritesBack_data(); }
    void sortsFindsAndFiltersTheTextShown();
    void readsAsTheDriverWroteItAndWritesBack_data();
    void readsAsTheDriverWroteItAndWritesBack();
    void loginAsksForLargerPackets();
    void longValueInALaterBlockIsReadWhole();

private:
    void check(Backend backend, const QString& table, const QString& type, const QString& typeName);

    SqliteDb m_db;       // behind the test server
    SqliteDb m_sqlite;   // through the SQLite driver
    std::unique_ptr<PgServer> m_pg;
    std::unique_ptr<PgTestDb> m_pgDb;
    QString m_pgError;
    TdsServer m_server;
    QString m_connection;
    Connection m_cn[3];
};

void TestValueRoundTrip::initTestCase()
{
    registerTestDialects();   // the driver name FreeTDS stays the real one
    m_pg = PgServer::fixture(&m_pgError);
    if (m_pg) {
        m_pgDb = std::make_unique<PgTestDb>(*m_pg);
        m_pgError = m_pgDb->error();
    }
    QString tds, sqlite, pg;
    int n = 0;
    for (const Case& c : cases()) {
        const QString sql = createAndFill(tableOf(n++), c);
        (c.backend == Tds ? tds : c.backend == Sqlite ? sqlite : pg) += sql;
    }
    QCOMPARE(m_db.exec(tds), QString());
    QCOMPARE(m_sqlite.exec(sqlite), QString());
    if (m_pgError.isEmpty())
        m_pgError = m_pgDb->exec(pg);
    TdsServer::Options options;
    options.databases = {{QStringLiteral("test"), m_db.path()}};
    QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
    m_connection = BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(m_server.port()),
                                         QStringLiteral("sa"), QStringLiteral("secret"), QStringLiteral("test"));
    m_cn[Tds].open(m_connection);
    openThrough(m_cn[Sqlite], QStringLiteral("libsqlite3odbc.so"),
                BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"), QStringLiteral("sa"),
                                      QString(), m_sqlite.path()));
    if (m_pgError.isEmpty())
        openThrough(m_cn[Pg], QStringLiteral("psqlodbcw.so"), m_pgDb->connectionString());
}

void TestValueRoundTrip::readsAsTheDriverWroteItAndWritesBack_data()
{
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typeName");
    int n = 0;
    for (const Case& c : cases())
        QTest::addRow("%s: %s", kBackendNames[c.backend], c.name)
            << int(c.backend) << tableOf(n++) << QString::fromUtf8(c.type) << QString::fromUtf8(c.typeName);
}

void TestValueRoundTrip::readsAsTheDriverWroteItAndWritesBack()
{
    QFETCH(int, backend);
    QFETCH(QString, table);
    QFETCH(QString, type);
    QFETCH(QString, typeName);
    if (backend == Pg && !m_pgError.isEmpty())
        QSKIP(qPrintable(m_pgError));
    try {
        check(Backend(backend), table, type, typeName);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Numbers and dates kept packed are sorted, found and filtered as their text shows them:
// sorted as numbers (or by the date, the year's digits counted), any piece of a value's
// text found in any case, a value equal to its text, and none empty; the longest text
// counted as it was read.
void TestValueRoundTrip::sortsFindsAndFiltersTheTextShown()
{
    QFETCH(int, backend);
    QFETCH(QString, table);
    RecordSet rs;
    if (backend == Tds)
        rs.open(QStringLiteral("SELECT * FROM %1").arg(table), m_cn[Tds]);
    if (!rs.isOpen() || !rs.cellForm(1).packed())
        QSKIP("kept as text: sorted and searched as it always was");
    const bool moment = rs.cellForm(1).form == CellForm::Form::Date || rs.cellForm(1).form == CellForm::Form::Timestamp;
    const auto key = [&](int r) {
        const QString text = rs.value(r, 1).toString();
        const qsizetype yearEnd = text.indexOf(QLatin1Char('-'), 1);
        return moment ? QVariant(text.left(yearEnd).rightJustified(5, QLatin1Char('0')) + text.mid(yearEnd))
                      : QVariant(text.toDouble());
    };
    std::vector<int> rows(size_t(rs.rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::vector<int> expected = rows;
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            if (order == Qt::DescendingOrder)
                std::swap(a, b);
            const bool nullA = rs.value(a, 1).isNull(), nullB = rs.value(b, 1).isNull();
            return nullA != nullB ? nullA : !nullA && QVariant::compare(key(a), key(b)) < 0;
        });
        QCOMPARE(sortedRows(rs, rows, 1, order), expected);
    }
    qsizetype widest = 0;   // what the grid's columns are fitted to
    for (int r = 0; r < rs.rowCount(); ++r) {
        const QString text = rs.value(r, 1).toString();
        widest = std::max(widest, text.size());
        QCOMPARE(ColumnMatch(rs, {1, ColumnFilter::EmptyOrNull}).rowMatches(r), text.isEmpty());
        if (text.isEmpty())
            continue;
        QVERIFY(RowSearch(rs, text.mid(text.size() > 1 ? 1 : 0).toUpper(), false).cellMatches(r, 1));
        QVERIFY(ColumnMatch(rs, {1, ColumnFilter::Equals, text}).rowMatches(r));
    }
    QCOMPARE(rs.widestRead(1), widest);
}

void TestValueRoundTrip::check(Backend backend, const QString& table, const QString& type, const QString& typeName)
{
    Connection& cn = m_cn[backend];
    const QMap<QString, QVariant> asText = readAsDriverText(cn, table, type == QLatin1String("unitext"));
    const QString select = QStringLiteral("SELECT * FROM %1").arg(table);
    auto rs = std::make_unique<RecordSet>();
    rs->open(select, cn);
    QCOMPARE(rs->rowCount(), asText.size());
    if (!typeName.isEmpty())
        QCOMPARE(rs->field(1).typeName, typeName);
    // Only through FreeTDS are floats read as numbers, and shown as their shortest text.
    const bool approximate = backend == Tds && (type == QLatin1String("float") || type == QLatin1String("real"));
    const QMap<QString, QVariant> read = byKey(*rs, 1);
    for (auto it = asText.cbegin(); it != asText.cend(); ++it) {
        QVariant expected = it.value();
        if (approximate && expected.isValid())
            expected = shortest(expected.toString(), type == QLatin1String("real"));
        QCOMPARE(read.value(it.key()), expected);
    }
    for (int r = 0; r < rs->rowCount(); ++r)
        QCOMPARE(rs->updateRow(r, {{2, rs->value(r, 1)}}), Outcome::Written);
    // The row as the server holds it after the write is kept as the read kept it.
    QCOMPARE(byKey(*rs, 2), read);
    if (rs->cellForm(1).packed())
        QCOMPARE(rs->cellForm(2), rs->cellForm(1));
    RecordSet again;
    again.open(select, cn);
    QCOMPARE(byKey(again, 1), read);
    QCOMPARE(byKey(again, 2), read);
    // Read again under a lock, each row is as it was read: it can be deleted.
    for (int r = 0; r < again.rowCount(); ++r)
        QCOMPARE(again.deleteRow(r), Outcome::Written);
}

// The driver takes the size from the connection string into the login record, and uses
// what the server grants (this server grants what is asked).
void TestValueRoundTrip::loginAsksForLargerPackets()
{
    Connection cn;
    cn.open(m_connection);
    const QList<TdsServer::LoginFields> logins = m_server.logins();
    QVERIFY(!logins.isEmpty());
    QCOMPARE(logins.last().value(QStringLiteral("packet_size")), QByteArray("8192"));
    SQLUINTEGER granted = 0;
    QVERIFY(SQL_SUCCEEDED(SQLGetConnectAttr(cn.session()->dbc.get(), SQL_ATTR_PACKET_SIZE, &granted, 0, nullptr)));
    QCOMPARE(granted, SQLUINTEGER(8192));
}

// A value longer than its buffer in a block of rows cannot be completed there: the read
// goes on row by row from the start, and every row arrives once, in order, whole.
void TestValueRoundTrip::longValueInALaterBlockIsReadWhole()
{
    QCOMPARE(m_db.exec("create table big(id int not null primary key, memo text null);"
                       "with recursive s(i) as (select 1 union all select i + 1 from s where i < 3000)"
                       " insert into big select i, 'm' || i from s;"
                       "update big set memo = '" + kLong + "' where id = 2500;"),
             QString());
    ResultReader reader(m_cn[Tds].session(), QStringLiteral("SELECT * FROM big"));
    RowStore rows;
    reader.readInto(rows);
    QCOMPARE(rows.rowCount(), 3000);
    const std::vector<CellForm> forms = reader.forms();
    const auto text = [&rows, &forms](int row, int column) {
        const CellRef cell = rows.cell(row, column);
        const CellForm& form = forms[size_t(column)];
        char buffer[kValueTextRoom];
        return form.packed() ? QString::fromLatin1(buffer, packedText(form, cell.data, cell.size, buffer))
                             : QString::fromUtf8(cell.data, cell.size);
    };
    for (int r = 0; r < 3000; r += 333)
        QCOMPARE(text(r, 0), QString::number(r + 1));
    QCOMPARE(text(2499, 1), kLong);
    QCOMPARE(text(2500, 1), QStringLiteral("m2501"));
    QCOMPARE(reader.passes(), 2);
}

QTEST_MAIN(TestValueRoundTrip)
#include "tst_valueroundtrip.moc"
