// Reading a result into the row store, through the SQLite driver, whose columns hold any
// value whatever their declared type or size: what the reader must survive without
// changing a value or reading the table again.
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/resultreader.h"
#include "dataaccess/rowstore.h"

#include <QtTest>

using namespace dataaccess;

class TestResultReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void valuesArriveAsStored_data();
    void valuesArriveAsStored();
    void blockWithAValueTooLongIsReadAgainWhole();
    void nullIsNotEmpty();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestResultReader::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

namespace {
QString textOf(const RowStore& rows, int row, int column)
{
    const CellRef cell = rows.cell(row, column);
    return cell.null ? QStringLiteral("<NULL>") : QString::fromUtf8(cell.data, cell.size);
}
}

// One table t(id, v VARCHAR(5), n INTEGER, long TEXT) of `rows` rows, value `value` put in
// column `column` of row `at`: the reader gives that value back, exactly, in one pass.
void TestResultReader::valuesArriveAsStored_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    const QString chunkEdge = QString(2046, QLatin1Char('a')) + QStringLiteral("\U0001D11E") + QStringLiteral("b");
    QTest::newRow("longer than declared, in a block") << 3000 << 2500 << "v" << "much longer than five";
    QTest::newRow("not ASCII in an integer column, in a block") << 3000 << 2500 << "n" << "Grüße";
    QTest::newRow("leading U+FEFF, bound") << 10 << 3 << "v" << "\uFEFFab";
    QTest::newRow("leading U+FEFF, long") << 10 << 3 << "long" << "\uFEFFlong text";
    QTest::newRow("leading U+FFFE, long") << 10 << 3 << "long" << "\uFFFEab";
    QTest::newRow("pair across the chunk edge") << 10 << 3 << "long" << chunkEdge;
    QTest::newRow("100,000 characters") << 3 << 1 << "long" << QString(100000, QLatin1Char('x'));
}

void TestResultReader::valuesArriveAsStored()
{
    QFETCH(int, rows);
    QFETCH(int, at);
    QFETCH(QString, column);
    QFETCH(QString, value);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(5), n INTEGER, long TEXT);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
                     + QString::number(rows) + ") INSERT INTO t SELECT i, 'x', i, 'y' FROM s"),
             QString());
    QString literal = value;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    QCOMPARE(db.exec("UPDATE t SET " + column + " = '" + literal + "' WHERE id = " + QString::number(at + 1)), QString());

    Connection cn;
    cn.open(BuildConnectionString("localhost", "5000", "sa", QString(), db.path()));
    ResultReader reader(cn.session(), QStringLiteral("SELECT * FROM [t]"));
    RowStore store;
    reader.readInto(store);
    QCOMPARE(store.rowCount(), rows);
    const int c = QStringList{"id", "v", "n", "long"}.indexOf(column);
    QCOMPARE(textOf(store, at, c), value);
    QCOMPARE(textOf(store, rows - 1, 0), QString::number(rows));   // every row, in order
    QCOMPARE(reader.passes(), 1);
}

// Bound columns alone come in blocks; a value too long for its buffer there cannot be read
// again in place (the SQLite driver skips rows after a positioned read in a block), so the
// read starts over with that column unbound, and every row arrives, in order, once.
void TestResultReader::blockWithAValueTooLongIsReadAgainWhole()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(5), n INTEGER);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 5000)"
                     " INSERT INTO t SELECT i, 'x', i FROM s; UPDATE t SET v = 'much longer than five' WHERE id = 4000"),
             QString());
    Connection cn;
    cn.open(BuildConnectionString("localhost", "5000", "sa", QString(), db.path()));
    ResultReader reader(cn.session(), QStringLiteral("SELECT * FROM [t]"));
    RowStore store;
    reader.readInto(store);
    QCOMPARE(store.rowCount(), 5000);
    for (int r = 0; r < 5000; r += 499)
        QCOMPARE(textOf(store, r, 0), QString::number(r + 1));
    QCOMPARE(textOf(store, 3999, 1), QStringLiteral("much longer than five"));
    QCOMPARE(reader.passes(), 2);
}

void TestResultReader::nullIsNotEmpty()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(5), long TEXT);"
                     "INSERT INTO t VALUES (1, NULL, NULL), (2, '', '')"),
             QString());
    Connection cn;
    cn.open(BuildConnectionString("localhost", "5000", "sa", QString(), db.path()));
    ResultReader reader(cn.session(), QStringLiteral("SELECT * FROM [t]"));
    RowStore store;
    reader.readInto(store);
    QVERIFY(store.cell(0, 1).null);
    QVERIFY(store.cell(0, 2).null);
    QVERIFY(!store.cell(1, 1).null);
    QVERIFY(!store.cell(1, 2).null);
    QCOMPARE(store.cell(1, 1).size, 0);
    QCOMPARE(store.cell(1, 2).size, 0);
}

QTEST_MAIN(TestResultReader)
#include "tst_resultreader.moc"
