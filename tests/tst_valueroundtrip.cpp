// Every value of every type, read through the real FreeTDS driver from the TDS 5.0 test
// server, comes out as the driver's own text form of it (what the grid showed when all
// was read as text), floats in their shortest exact text; and written back into another
// column, it reads back the same. The login asks for the larger packets the read uses.
#include "odbcredirect.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/recordset.h"
#include "connection/dataaccess/resultreader.h"
#include "connection/dataaccess/rowstore.h"
#include "connection/dataaccess/statement.h"

#include <QtTest>
#include <charconv>

using namespace dataaccess;

namespace {
struct Case {
    const char* name;
    const char* type;   // as the test server reads ASE's types
    QStringList values; // SQLite literals, as stored in the server's file
};

const QString kLong = QString(3000, QChar(0x00e9)) + QStringLiteral("\U0001D11E end");   // 6,000+ bytes of UTF-8

QList<Case> cases()
{
    return {
        {"int", "int", {"0", "-2147483648", "2147483647"}},
        {"smallint", "smallint", {"-32768", "32767"}},
        {"tinyint", "tinyint", {"0", "255"}},
        {"bigint", "bigint", {"-9223372036854775808", "9223372036854775807"}},
        {"numeric(12,2)", "numeric(12,2)", {"0", "0.5", "-0.05", "1234567890.12", "-1"}},
        {"numeric(5,0)", "numeric(5,0)", {"0", "-99999", "7"}},
        {"decimal(30,10)", "decimal(30,10)", {"123456.0000000001", "-0.0000000123"}},
        {"numeric(38,0) past 64 bits", "numeric(38,0)", {"12345678901234567890123", "-99999999999999999999"}},
        {"money", "money", {"12.34", "-0.0001", "0", "123456789.5678"}},
        {"smallmoney", "smallmoney", {"214748.3647", "-1.5"}},
        {"float edge values", "float", {"0.1", "1e300", "123456789.123", "0", "1.7976931348623157e308", "-1e-5"}},
        {"real edge values", "real", {"3.4028235e38", "1.17549435e-38", "0.1", "-16777217"}},
        {"bit", "bit", {"0", "1"}},
        {"char", "char(10)", {"'abc'", "'Grüße'"}},
        {"varchar, non-ASCII", "varchar(20)", {"'Grüße'", "''", "'café 中 \U0001D11E'", "'a''b'"}},
        // Bytes the server holds as text that are not UTF-8: read as the driver converts them.
        {"varchar, not UTF-8", "varchar(10)", {"CAST(x'61C328' AS TEXT)", "'ok'"}},
        {"univarchar", "univarchar(10)", {"'Ωmega'", "'\U0001D11E'"}},
        {"datetime, 1/300 s", "datetime", {"'2013-11-07 12:34:56.003'", "'1753-01-01 00:00:00.000'", "'9999-12-31 23:59:59.997'", "'2000-01-01 00:00:00.333'", "'2000-01-01 00:00:00.997'"}},
        {"smalldatetime", "smalldatetime", {"'2013-11-07 12:34:00'"}},
        // FreeTDS 1.3 reads a year below 100 as 1950 to 2049 and refuses 100 to 1752 in a text it
        // converts to a date (store_year, src/tds/convert.c): no earlier date can be written.
        {"date", "date", {"'1753-01-01'", "'2013-11-07'", "'9999-12-31'"}},
        {"time", "time", {"'12:34:56.003'", "'23:59:59.997'"}},
        {"varbinary", "varbinary(10)", {"x'00ff10'", "x''"}},
        {"text, longer than its buffer", "text", {"'" + kLong + "'", "''", "'short'"}},
        {"image", "image", {"randomblob(5000)", "x'01'"}},
    };
}

// The driver's text of a double or a float, as its shortest exact text.
QString shortest(const QString& driverText, bool real)
{
    char out[64];
    const double d = driverText.toDouble();
    const auto end = real ? std::to_chars(out, out + sizeof out, float(d)).ptr : std::to_chars(out, out + sizeof out, d).ptr;
    return QString::fromLatin1(out, end - out);
}

// What reading every cell as text (bytes for binary) gives: the driver's text forms.
QList<QVariant> readAsDriverText(Connection& cn, const QString& table)
{
    Statement st(cn.session());
    st.execDirect(QStringLiteral("SELECT * FROM [%1]").arg(table));
    SQLLEN type = 0;
    SQLColAttributeW(st.handle(), 2, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type);
    const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
    QList<QVariant> values;
    while (st.fetch()) {
        if (binary) {
            const std::optional<QByteArray> v = st.bytes(2);
            values << (v ? QVariant(*v) : QVariant());
        } else {
            const std::optional<QString> v = st.text(2);
            values << (v ? QVariant(*v) : QVariant());
        }
    }
    return values;
}
}

class TestValueRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsAsTheDriverWroteItAndWritesBack_data();
    void readsAsTheDriverWroteItAndWritesBack();
    void loginAsksForLargerPackets();
    void longValueInALaterBlockIsReadWhole();

private:
    void check(const QString& table, const QString& type);

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
    SqliteDb m_db;
    TdsServer m_server;
    QString m_connection;
    Connection m_cn;
};

void TestValueRoundTrip::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::RealFreeTds);
    int n = 0;
    for (const Case& c : cases()) {
        const QString table = QStringLiteral("t%1").arg(n++);
        QString sql = QStringLiteral("create table %1(id int not null primary key, v %2 null, w %2 null);").arg(table, c.type);
        int id = 0;
        for (const QString& value : c.values)
            sql += QStringLiteral("insert into %1(id, v) values (%2, %3);").arg(table).arg(++id).arg(value);
        sql += QStringLiteral("insert into %1(id, v) values (%2, null);").arg(table).arg(++id);
        QCOMPARE(m_db.exec(sql), QString());
    }
    TdsServer::Options options;
    options.databases = {{QStringLiteral("test"), m_db.path()}};
    QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
    m_connection = BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(m_server.port()),
                                         QStringLiteral("sa"), QStringLiteral("secret"), QStringLiteral("test"));
    m_cn.Open(m_connection);
}

void TestValueRoundTrip::readsAsTheDriverWroteItAndWritesBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("type");
    int n = 0;
    for (const Case& c : cases())
        QTest::newRow(c.name) << QStringLiteral("t%1").arg(n++) << QString::fromUtf8(c.type);
}

void TestValueRoundTrip::readsAsTheDriverWroteItAndWritesBack()
{
    QFETCH(QString, table);
    QFETCH(QString, type);
    try {
        check(table, type);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

void TestValueRoundTrip::check(const QString& table, const QString& type)
{
    const QList<QVariant> asText = readAsDriverText(m_cn, table);
    const QString select = QStringLiteral("SELECT * FROM [%1]").arg(table);   // rows in key order
    auto rs = std::make_unique<RecordSet>();
    rs->Open(select, m_cn, 2, 3);
    QCOMPARE(rs->rowCount(), asText.size());
    const bool approximate = type == QLatin1String("float") || type == QLatin1String("real");
    QList<QVariant> read;
    for (int r = 0; r < rs->rowCount(); ++r) {
        QVariant expected = asText[r];
        if (approximate && expected.isValid())
            expected = shortest(expected.toString(), type == QLatin1String("real"));
        QCOMPARE(rs->value(r, 1), expected);
        read << rs->value(r, 1);
        QCOMPARE(rs->updateRow(r, {{2, read[r]}}), UpdateOutcome::Written);
    }
    RecordSet again;
    again.Open(select, m_cn, 2, 3);
    for (int r = 0; r < again.rowCount(); ++r) {
        QCOMPARE(again.value(r, 1), read[r]);
        QCOMPARE(again.value(r, 2), read[r]);
    }
}

// The driver takes the size from the connection string into the login record, and uses
// what the server grants (this server grants what is asked).
void TestValueRoundTrip::loginAsksForLargerPackets()
{
    Connection cn;
    cn.Open(m_connection);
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
    ResultReader reader(m_cn.session(), QStringLiteral("SELECT * FROM [big]"));
    RowStore rows;
    reader.readInto(rows, {});
    QCOMPARE(rows.rowCount(), 3000);
    const auto text = [&rows](int row, int column) {
        const CellRef cell = rows.cell(row, column);
        return QString::fromUtf8(cell.data, cell.size);
    };
    for (int r = 0; r < 3000; r += 333)
        QCOMPARE(text(r, 0), QString::number(r + 1));
    QCOMPARE(text(2499, 1), kLong);
    QCOMPARE(text(2500, 1), QStringLiteral("m2501"));
    QCOMPARE(reader.passes(), 2);
}

QTEST_MAIN(TestValueRoundTrip)
#include "tst_valueroundtrip.moc"
