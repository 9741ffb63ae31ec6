// How the record set keeps its rows: the row encoding (UTF-16 in, UTF-8 stored, sizes in
// a variable-length prefix), and the columns read as ASCII bytes, which must fall back to
// text when a value is not ASCII after all.
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/recordset.h"
#include "dataaccess/rowstore.h"

#include <QtTest>

using namespace dataaccess;

namespace {
QByteArray stored(const CellRef& cell)
{
    return cell.null ? QByteArray() : QByteArray(cell.data, cell.size);
}

QString repeated(const QString& piece, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}
}

class TestRowStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void textIsStoredAsUtf8_data();
    void textIsStoredAsUtf8();
    void rowsOfEverySizeReadBack();
    void asciiColumnsHoldingOtherText_data();
    void asciiColumnsHoldingOtherText();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestRowStore::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestRowStore::textIsStoredAsUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");
    const QString cafe = QStringLiteral("caf\u00e9");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII") << QStringLiteral("bolt") << QByteArray("bolt");
    // Four units at a time while they are ASCII: the first non-ASCII unit at each place.
    for (int at = 0; at < 9; ++at) {
        QString s = repeated(QStringLiteral("a"), 9);
        s[at] = QChar(0xe9);
        QTest::addRow("non-ASCII at %d of 9", at) << s << s.toUtf8();
    }
    QTest::newRow("two, three and four bytes")
        << QStringLiteral("Gr\u00fc\u00dfe \u4e2d \U0001D11E") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e \xe4\xb8\xad \xf0\x9d\x84\x9e");
    QTest::newRow("lone high surrogate at the end") << QString(QChar(0xd834)) << QByteArray("\xef\xbf\xbd");
    QTest::newRow("lone low surrogate") << QStringLiteral("a") + QChar(0xdd1e) + QStringLiteral("b")
                                        << QByteArray("a\xef\xbf\xbd" "b");
    QTest::newRow("high surrogate then ASCII") << QString(QChar(0xd834)) + QStringLiteral("xyz")
                                               << QByteArray("\xef\xbf\xbdxyz");
    // The size prefix: reserved for three bytes a unit, written for what came out.
    QTest::newRow("42 units, one-byte slot") << repeated(QStringLiteral("x"), 42) << QByteArray(42, 'x');
    QTest::newRow("43 units, prefix shrinks") << repeated(QStringLiteral("x"), 43) << QByteArray(43, 'x');
    QTest::newRow("126 bytes, one-byte prefix") << repeated(QStringLiteral("x"), 126) << QByteArray(126, 'x');
    QTest::newRow("127 bytes, two-byte prefix") << repeated(QStringLiteral("x"), 127) << QByteArray(127, 'x');
    QTest::newRow("43 units of three bytes") << repeated(QStringLiteral("\u4e2d"), 43)
                                             << repeated(QStringLiteral("\u4e2d"), 43).toUtf8();
    QTest::newRow("long mixed") << repeated(cafe + QStringLiteral(" \u4e2d "), 3000)
                                << repeated(cafe + QStringLiteral(" \u4e2d "), 3000).toUtf8();
}

void TestRowStore::textIsStoredAsUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    // The cell between others, so that a wrong size shows in its neighbours too.
    RowEncoder row;
    row.addBytes("\x01\x02", 2);
    row.addUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    row.addNull();
    row.addUtf16(u"end", 3);
    RowStore store;
    store.append(row.row());
    QCOMPARE(stored(store.cell(0, 0)), QByteArray("\x01\x02"));
    const CellRef cell = store.cell(0, 1);
    QVERIFY(!cell.null);   // empty text is not NULL
    QCOMPARE(stored(cell), utf8);
    QVERIFY(store.cell(0, 2).null);
    QCOMPARE(stored(store.cell(0, 3)), QByteArray("end"));
}

// One encoder for many rows, growing and shrinking; rows small, and rows too big to share
// a block (more of them in a row than a page of the index can reach by its step); more rows
// than a page of the index holds.
void TestRowStore::rowsOfEverySizeReadBack()
{
    RowEncoder row;
    RowStore store;
    QList<QString> texts;
    const int rows = 2100;
    for (int i = 0; i < rows; ++i) {
        const int length = i < 300 ? 17000 + i : i % 97 == 0 ? 70000 + i : (i * 37) % 300;
        QString text(length, QChar(u'a' + i % 26));
        if (i % 5 == 0 && length > 0)
            text[length / 2] = QChar(0x4e2d);
        texts << text;
        row.clear();
        row.addUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        i % 3 ? row.addNull() : row.addBytes("k", 1);
        store.append(row.row());
    }
    QCOMPARE(store.rowCount(), rows);
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(QString::fromUtf8(stored(store.cell(i, 0))), texts[i]);
        QCOMPARE(store.cell(i, 1).null, i % 3 != 0);
    }
    // A replaced row reads as the new one; its neighbours are untouched.
    row.clear();
    row.addUtf16(u"new", 3);
    row.addNull();
    store.replace(7, row.row());
    store.replace(rows - 1, row.row());
    store.replace(299, row.row());
    QCOMPARE(stored(store.cell(7, 0)), QByteArray("new"));
    QCOMPARE(stored(store.cell(rows - 1, 0)), QByteArray("new"));
    QCOMPARE(stored(store.cell(299, 0)), QByteArray("new"));
    QCOMPARE(QString::fromUtf8(stored(store.cell(298, 0))), texts[298]);
    QCOMPARE(QString::fromUtf8(stored(store.cell(8, 0))), texts[8]);
    QCOMPARE(QString::fromUtf8(stored(store.cell(rows - 2, 0))), texts[rows - 2]);
}

// Number and date columns are read as ASCII bytes. SQLite keeps any value in any column:
// what is not ASCII, or is longer than the column's text form, must still read as stored.
void TestRowStore::asciiColumnsHoldingOtherText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");   // SQL literal
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << "INTEGER" << "-42" << "-42";
    QTest::newRow("numeric") << "NUMERIC(12,2)" << "1234.5" << "1234.5";
    QTest::newRow("float") << "FLOAT" << "0.25" << "0.25";
    QTest::newRow("datetime") << "DATETIME" << "'2013-11-07 12:34:56'" << "2013-11-07 12:34:56";
    QTest::newRow("bit") << "BIT" << "1" << "1";
    QTest::newRow("integer holding non-ASCII") << "INTEGER" << "'Gr\u00fc\u00dfe'" << "Gr\u00fc\u00dfe";
    QTest::newRow("datetime holding four-byte text") << "DATETIME" << "'\U0001D11E'" << "\U0001D11E";
    QTest::newRow("float holding long text") << "FLOAT" << "'" + QString(300, 'z') + "'" << QString(300, 'z');
}

void TestRowStore::asciiColumnsHoldingOtherText()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    SqliteDb db;
    // Many rows, so that the odd value comes in a later block of the fetch than the first.
    QCOMPARE(db.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v %1, w VARCHAR(10));"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                                    " INSERT INTO t SELECT i, 1, 'w' || i FROM n;"
                                    "UPDATE t SET v = %2 WHERE id = 2500;")
                         .arg(type, value)),
             QString());
    Connection cn;
    cn.open(BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"), QStringLiteral("sa"),
                                  QString(), db.path()));
    RecordSet rs;
    rs.open(QStringLiteral("SELECT * FROM [t]"), cn);
    QCOMPARE(rs.rowCount(), 3000);
    QCOMPARE(rs.value(2499, 1).toString(), expected);
    QCOMPARE(rs.value(2498, 1).toDouble(), 1.0);   // "1" or "1.0", as the driver writes it
    QCOMPARE(rs.value(2499, 2).toString(), QStringLiteral("w2500"));
    QCOMPARE(rs.value(2999, 0).toString(), QStringLiteral("3000"));
}

QTEST_MAIN(TestRowStore)
#include "tst_rowstore.moc"
