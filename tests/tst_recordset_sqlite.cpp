// The record set against real SQLite databases, reached through the ODBC driver name
// "FreeTDS" redirected to the SQLite driver. The second client that changes rows behind
// the record set's back is SQLite's own API (SqliteDb).
#include "odbcredirect.h"
#include "recordsets.h"
#include "sqlitedb.h"

#include "connection/connectionstring.h"
#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/dataerror.h"
#include "connection/dataaccess/recordset.h"
#include "connection/dataaccess/serverdialect.h"
#include "connection/dataaccess/tablename.h"
#include "testdialects.h"
#include "editor/cellinput.h"

#include <QtTest>

using namespace dataaccess;

namespace {
std::unique_ptr<RecordSet> openTable(const SqliteDb& db, const QString& statement)
{
    return openRecordSet(BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"),
                                               QStringLiteral("sa"), QString(), db.path()),
                         statement);
}

const char* kItems = "CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price REAL,"
                     " note TEXT, pic BLOB, made DATE, changed INTEGER DEFAULT 0);"
                     "INSERT INTO items(id, name, price, note, pic, made) VALUES"
                     " (1, 'bolt', 1.5, NULL, x'00ff', '2013-11-07'), (2, '', NULL, 'long', NULL, NULL);";
enum { Id, Name, Price, Note, Pic, Made, Changed };

}

Q_DECLARE_METATYPE(dataaccess::Outcome)

class TestRecordSetSqlite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensWithMetadata();
    void readsEveryValue_data();
    void readsEveryValue();
    void tableNames_data();
    void tableNames();
    void tableInStatement_data();
    void tableInStatement();
    void quotedNames_data();
    void quotedNames();
    void writesAndReadsBack();
    void conflict_data();
    void conflict();
    void otherColumnChangedMeanwhile();
    void deletedRow();
    void rowIdentity_data();
    void rowIdentity();
    void changeSeenOnEveryType_data();
    void changeSeenOnEveryType();
    void rowsNothingIdentifies();
    void nullVersusEmpty_data();
    void nullVersusEmpty();
    void typesRoundTrip_data();
    void typesRoundTrip();
    void serverRefusal_data();
    void serverRefusal();
    void misuse();
    void exactNumberDigits_data();
    void exactNumberDigits();
    void insertRow_data();
    void insertRow();
    void insertNotAdded_data();
    void insertNotAdded();
    void deleteRow_data();
    void deleteRow();
    void deleteAfterConflict();
    void requeryReadsAgain();
    void requeryFailureKeepsRows_data();
    void requeryFailureKeepsRows();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestRecordSetSqlite::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestRecordSetSqlite::opensWithMetadata()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QVERIFY(rs->isOpen());
    QCOMPARE(rs->tableName(), QStringLiteral("items"));
    QCOMPARE(rs->fieldCount(), 7);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->field(Name).name, QStringLiteral("name"));
    QCOMPARE(rs->field(Name).size, 20ULL);
    QVERIFY(rs->field(Id).key);
    QVERIFY(!rs->field(Name).key);
    QVERIFY(!rs->field(Name).nullable);   // the driver says nullable; the catalog knows better
    QVERIFY(rs->field(Price).nullable);
    QVERIFY(!rs->field(Price).comparable);   // approximate
    QVERIFY(!rs->field(Note).comparable);    // long text
    QVERIFY(rs->field(Name).comparable);
    for (int c = 0; c < rs->fieldCount(); ++c) {
        QCOMPARE(rs->field(c).baseTable, QStringLiteral("items"));
        QVERIFY(!rs->field(c).readOnly);
    }
    QCOMPARE(rs->value(0, Pic), QVariant(QByteArray("\x00\xff", 2)));
    QCOMPARE(rs->value(0, Made), QVariant(QStringLiteral("2013-11-07")));
    QCOMPARE(rs->value(0, Price), QVariant(QStringLiteral("1.5")));
    QVERIFY(!rs->value(0, Note).isValid());
    QCOMPARE(rs->value(1, Name), QVariant(QStringLiteral("")));

    rs->close();
    QVERIFY(!rs->isOpen());
    QCOMPARE(rs->rowCount(), 0);
}

// Block fetch, the fall-back for values longer than their column claims, long columns
// read in chunks, and text beyond ASCII.
void TestRecordSetSqlite::readsEveryValue_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    const QString many = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ");
    QTest::newRow("many rows in blocks")
        << many + "INSERT INTO t(id, v, n) SELECT i, 'v' || i, i * 2 FROM n" << 3000 << 2999 << 2 << "v3000";
    QTest::newRow("value longer than its declared size")
        << many + "INSERT INTO t(id, v) SELECT i, CASE i WHEN 2500 THEN 'much longer than five' ELSE 'x' END FROM n"
        << 3000 << 2499 << 2 << "much longer than five";
    QTest::newRow("long text before a short column")
        << "INSERT INTO t(id, v, n) VALUES(1, 'a', 1), (2, 'b', 2); UPDATE t SET long = printf('%.*c', 10000, 'z') WHERE id = 2"
        << 2 << 1 << 1 << QString(10000, QLatin1Char('z'));
    QTest::newRow("text beyond ASCII")
        << QStringLiteral("INSERT INTO t(id, v) VALUES(1, 'Grüße 𝄞 中')") << 1 << 0 << 2 << QStringLiteral("Grüße 𝄞 中");
}

void TestRecordSetSqlite::readsEveryValue()
{
    QFETCH(QString, setup);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, long TEXT, v VARCHAR(5), n INTEGER)"), QString());
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    QCOMPARE(rs->rowCount(), rows);
    QCOMPARE(rs->value(row, column).toString(), expected);
    QCOMPARE(rs->value(row, 0).toString(), QString::number(row + 1));   // rows stay in order
    QCOMPARE(rs->value(rows - 1, 0).toString(), QString::number(rows));
}

void TestRecordSetSqlite::tableNames_data()
{
    QTest::addColumn<QString>("sqliteName");   // as SQLite itself names the table
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("refusal");      // the driver's text when the open fails
    QTest::newRow("plain") << "Customers" << "SELECT * FROM [Customers]" << "";
    QTest::newRow("name with space") << "\"Order Lines\"" << "SELECT * FROM [Order Lines]" << "";
    QTest::newRow("keyword as name") << "\"select\"" << "SELECT * FROM [select]" << "";
    QTest::newRow("name with double quote") << "\"say \"\"hi\"\"\"" << "SELECT * FROM [say \"hi\"]" << "";
    // SQLite's brackets cannot hold a "]": "]]" is a syntax error there, not an escape.
    QTest::newRow("name with ] in brackets") << "\"a]b\"" << "SELECT * FROM [a]]b]" << "unrecognized token";
    QTest::newRow("name with ] in double quotes") << "\"a]b\"" << "SELECT * FROM \"a]b\"" << "";
}

void TestRecordSetSqlite::tableNames()
{
    QFETCH(QString, sqliteName);
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE " + sqliteName + "(id INTEGER PRIMARY KEY, v VARCHAR(10));"
                     "INSERT INTO " + sqliteName + " VALUES(1, 'a')"),
             QString());
    if (!refusal.isEmpty()) {
        RecordSet rs;
        Connection cn;
        cn.open(BuildConnectionString("localhost", "5000", "sa", QString(), db.path()));
        try {
            rs.open(statement, cn);
            QFAIL("the statement opened");
        } catch (const DataError& e) {
            QVERIFY2(e.description().contains(refusal), qPrintable(e.description()));
        }
        QVERIFY(!rs.isOpen());
        return;
    }
    auto rs = openTable(db, statement);
    QCOMPARE(rs->value(0, 1).toString(), QStringLiteral("a"));
    QCOMPARE(rs->updateRow(0, {{1, QStringLiteral("b")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT v FROM " + sqliteName), QStringLiteral("b"));
}

// What the base table is where the driver names none (FreeTDS on TDS 5.0).
void TestRecordSetSqlite::tableInStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("table");
    QTest::newRow("name with space") << "SELECT * FROM [Order Lines]" << "Order Lines";
    QTest::newRow("name with ]") << "SELECT * FROM [a]]b]]]" << "a]b]";
    QTest::newRow("double quotes") << "SELECT * FROM \"say \"\"hi\"\"\"" << "say \"hi\"";
    QTest::newRow("bare name") << "SELECT * FROM items" << "items";
    QTest::newRow("any case, blanks and a semicolon") << "  select\t*  from [t] ; " << "t";
    QTest::newRow("lone ] in brackets") << "SELECT * FROM [a]b]" << "";
    QTest::newRow("column list") << "SELECT id FROM [t]" << "";
    QTest::newRow("condition") << "SELECT * FROM [t] WHERE 1 = 1" << "";
}

void TestRecordSetSqlite::tableInStatement()
{
    QFETCH(QString, statement);
    QFETCH(QString, table);
    QCOMPARE(tableNamedIn(statement).name, table);
}

void TestRecordSetSqlite::quotedNames_data()
{
    QTest::addColumn<QString>("driver");   // SQL_DRIVER_NAME
    QTest::addColumn<QString>("quoteChar");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    // FreeTDS gives ASE no quote character; the connection, not the name, says it is ASE.
    QTest::newRow("ASE through FreeTDS") << "libtdsodbc.so" << "" << "a]b" << "[a]]b]";
    QTest::newRow("SQLite") << "sqlite3odbc.so" << "\"" << "a\"b]" << "\"a\"\"b]\"";
    QTest::newRow("PostgreSQL") << "psqlodbcw.so" << "\"" << "Order Lines" << "\"Order Lines\"";
    QTest::newRow("no quoted names") << "libother.so" << " " << "t" << "t";
}

void TestRecordSetSqlite::quotedNames()
{
    QFETCH(QString, driver);
    QFETCH(QString, quoteChar);
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    registerTestDialects();
    QCOMPARE(dialectForDriver(driver, quoteChar)->quote(name), quoted);
}

// The row is written, and read back: a value a trigger sets shows, and the next edit of
// the same row is checked against it, not against what was first read.
void TestRecordSetSqlite::writesAndReadsBack()
{
    SqliteDb db;
    QCOMPARE(db.exec(QString::fromLatin1(kItems)
                     + "CREATE TRIGGER stamp AFTER UPDATE OF name, price ON items BEGIN"
                       " UPDATE items SET changed = changed + 1 WHERE id = NEW.id; END;"),
             QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(rs->updateRow(0, {{Name, QStringLiteral("nut")}, {Price, QVariant()}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT name || '/' || quote(price) || '/' || changed FROM items WHERE id = 1"),
             QStringLiteral("nut/NULL/1"));
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("nut"));
    QVERIFY(!rs->value(0, Price).isValid());
    QCOMPARE(rs->value(0, Changed).toString(), QStringLiteral("1"));

    QCOMPARE(rs->updateRow(0, {{Changed, QStringLiteral("10")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT changed FROM items WHERE id = 1"), QStringLiteral("10"));
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 2"), QString());   // one row only
}

void TestRecordSetSqlite::conflict_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("meanwhile");   // a further change between conflict and choice
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("inTable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("overwrite") << true << "" << Outcome::Written << "mine" << "mine";
    QTest::newRow("drop") << false << "" << Outcome::Written << "theirs" << "theirs";
    QTest::newRow("overwrite after a further change") << true << "third" << Outcome::Conflict << "third" << "bolt";
    QTest::newRow("drop after a further change") << false << "third" << Outcome::Written << "third" << "third";
}

void TestRecordSetSqlite::conflict()
{
    QFETCH(bool, overwrite);
    QFETCH(QString, meanwhile);
    QFETCH(Outcome, outcome);
    QFETCH(QString, inTable);
    QFETCH(QString, shown);
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(db.exec("UPDATE items SET name = 'theirs' WHERE id = 1"), QString());

    const QMap<int, QVariant> mine{{Name, QStringLiteral("mine")}};
    QCOMPARE(rs->updateRow(0, mine), Outcome::Conflict);
    // Both survive: theirs in the table, mine with the caller; the row still shows what was read.
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 1"), QStringLiteral("theirs"));
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("bolt"));
    QVERIFY(rs->hasConflict(0));
    QCOMPARE(rs->conflictValues(0).value(Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->updateRow(0, mine), Outcome::Conflict);   // still checked against what was read

    if (!meanwhile.isEmpty())
        QCOMPARE(db.exec("UPDATE items SET name = '" + meanwhile + "' WHERE id = 1"), QString());
    QCOMPARE(rs->resolveConflict(0, mine, overwrite), outcome);
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 1"), inTable);
    QCOMPARE(rs->value(0, Name).toString(), shown);
    QCOMPARE(rs->hasConflict(0), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict)
        QCOMPARE(rs->conflictValues(0).value(Name).toString(), meanwhile);
}

// The check covers the columns the user changed: a change to another column is no conflict,
// and both changes end up in the table and in the row.
void TestRecordSetSqlite::otherColumnChangedMeanwhile()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(db.exec("UPDATE items SET made = '2020-01-01' WHERE id = 1"), QString());
    QCOMPARE(rs->updateRow(0, {{Name, QStringLiteral("nut")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT name || ' ' || made FROM items WHERE id = 1"), QStringLiteral("nut 2020-01-01"));
    QCOMPARE(rs->value(0, Made).toString(), QStringLiteral("2020-01-01"));
}

void TestRecordSetSqlite::deletedRow()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(db.exec("DELETE FROM items WHERE id = 1"), QString());
    QCOMPARE(rs->updateRow(0, {{Name, QStringLiteral("nut")}}), Outcome::Gone);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("bolt"));
    QCOMPARE(db.scalar("SELECT count(*) FROM items"), QStringLiteral("1"));
}

// Which row an update reaches when the table has no primary key.
void TestRecordSetSqlite::rowIdentity_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");   // after editing row 0's v to 'new'
    QTest::addColumn<QString>("expected");
    QTest::newRow("duplicate rows without key")
        << "CREATE TABLE t(a INT, v VARCHAR(5)); INSERT INTO t VALUES(1, 'x'), (1, 'x')"
        << "" << Outcome::Ambiguous << "SELECT count(*) FROM t WHERE v = 'x'" << "2";
    QTest::newRow("distinct rows without key")
        << "CREATE TABLE t(a INT, v VARCHAR(5)); INSERT INTO t VALUES(1, 'x'), (2, 'x')"
        << "" << Outcome::Written << "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY a)" << "new,x";
    QTest::newRow("NULL and empty rows without key")
        << "CREATE TABLE t(a INT, v VARCHAR(5)); INSERT INTO t VALUES(NULL, ''), (NULL, NULL)"
        << "" << Outcome::Written << "SELECT count(*) FROM t WHERE v IS NULL" << "1";
    QTest::newRow("unique NOT NULL column is the key")
        << "CREATE TABLE t(a INT NOT NULL, v VARCHAR(5), f REAL); CREATE UNIQUE INDEX ta ON t(a);"
           " INSERT INTO t VALUES(1, 'x', 0.1), (2, 'x', 0.1)"
        << "a" << Outcome::Written << "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY a)" << "new,x";
    QTest::newRow("unique nullable column is no key")
        << "CREATE TABLE t(a INT, v VARCHAR(5)); CREATE UNIQUE INDEX ta ON t(a); INSERT INTO t VALUES(1, 'x'), (2, 'x')"
        << "" << Outcome::Written << "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY a)" << "new,x";
    QTest::newRow("rows differ only in long text")
        << "CREATE TABLE t(a INT, v VARCHAR(5), tx TEXT); INSERT INTO t VALUES(1, 'x', 'one'), (1, 'x', 'two')"
        << "" << Outcome::Indistinct << "SELECT count(*) FROM t WHERE v = 'x'" << "2";
    QTest::newRow("composite primary key")
        << "CREATE TABLE t(a INT, v VARCHAR(5), b INT, PRIMARY KEY(b, a)); INSERT INTO t VALUES(1, 'x', 1), (1, 'x', 2)"
 << "a,b" << Outcome::Written << "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY b)" << "new,x";
}

void TestRecordSetSqlite::rowIdentity()
{
    QFETCH(QString, setup);
    QFETCH(QString, keys);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    SqliteDb db;
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    for (int c = 0; c < rs->fieldCount(); ++c)
        QCOMPARE(rs->field(c).key, keys.split(',').contains(rs->field(c).name));
    const QVariant before = rs->value(0, 1);
    QCOMPARE(rs->updateRow(0, {{1, QStringLiteral("new")}}), outcome);
    QCOMPARE(db.scalar(check), expected);
    QCOMPARE(rs->value(0, 1), outcome == Outcome::Written ? QVariant(QStringLiteral("new")) : before);
}

// Someone else changes the very cell being edited: seen whatever the column's type, also
// where the type's values cannot be compared in a WHERE clause.
void TestRecordSetSqlite::changeSeenOnEveryType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("before");   // SQL literals
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<QVariant>("mine");
    QTest::newRow("long text") << "TEXT" << "'a'" << "'b'" << QVariant(QStringLiteral("c"));
    QTest::newRow("floating point") << "REAL" << "1.5" << "2.5" << QVariant(QStringLiteral("3.5"));
    QTest::newRow("binary") << "BLOB" << "x'00'" << "x'01'" << QVariant(QByteArray("\x02", 1));
    QTest::newRow("NULL became a value") << "TEXT" << "NULL" << "'b'" << QVariant(QStringLiteral("c"));
}

void TestRecordSetSqlite::changeSeenOnEveryType()
{
    QFETCH(QString, type);
    QFETCH(QString, before);
    QFETCH(QString, theirs);
    QFETCH(QVariant, mine);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v " + type + "); INSERT INTO t VALUES(1, " + before + ")"),
             QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    QCOMPARE(db.exec("UPDATE t SET v = " + theirs + " WHERE id = 1"), QString());
    QCOMPARE(rs->updateRow(0, {{1, mine}}), Outcome::Conflict);
    QCOMPARE(db.scalar("SELECT quote(v) FROM t"), db.scalar("SELECT quote(" + theirs + ")"));
}

// A table whose rows nothing can tell apart is read-only, and says why: no statement
// without a WHERE clause ever reaches it.
void TestRecordSetSqlite::rowsNothingIdentifies()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE nt(a TEXT, f REAL); INSERT INTO nt VALUES('x', 1.5), ('y', 2.5)"), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [nt]"));
    QVERIFY2(rs->whyNotWritable().contains(QLatin1String("no key")), qPrintable(rs->whyNotWritable()));
    QVERIFY(rs->field(0).readOnly);
    QVERIFY(rs->field(1).readOnly);
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(0, {{0, QStringLiteral("z")}}));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{0, QStringLiteral("z")}}));
    try {
        rs->deleteRow(0);
        QFAIL("a delete was sent for rows nothing identifies");
    } catch (const DataError& e) {
        QVERIFY2(e.description().startsWith(QLatin1String("Nothing was sent")), qPrintable(e.description()));
    }
    QVERIFY(!rs->isDeleted(0));
    QCOMPARE(db.scalar("SELECT group_concat(a) FROM nt"), QStringLiteral("x,y"));
}

void TestRecordSetSqlite::nullVersusEmpty_data()
{
    QTest::addColumn<QString>("original");   // SQL literal
    QTest::addColumn<QVariant>("newValue");
    QTest::addColumn<QString>("stored");     // quote(v) afterwards
    QTest::newRow("text to NULL") << "'a'" << QVariant() << "NULL";
    QTest::newRow("text to empty text") << "'a'" << QVariant(QStringLiteral("")) << "''";
    QTest::newRow("NULL original to text") << "NULL" << QVariant(QStringLiteral("x")) << "'x'";
    QTest::newRow("empty original to NULL") << "''" << QVariant() << "NULL";
    QTest::newRow("NULL original to empty text") << "NULL" << QVariant(QStringLiteral("")) << "''";
}

void TestRecordSetSqlite::nullVersusEmpty()
{
    QFETCH(QString, original);
    QFETCH(QVariant, newValue);
    QFETCH(QString, stored);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO t VALUES(1, " + original + ")"),
             QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    QCOMPARE(rs->value(0, 1).isValid(), original != "NULL");
    QCOMPARE(rs->updateRow(0, {{1, newValue}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT quote(v) FROM t"), stored);
    QCOMPARE(rs->value(0, 1).isValid(), newValue.isValid());
    QCOMPARE(rs->value(0, 1).toString(), newValue.toString());
}

// Each column type keeps its value when another column of the row is written, and
// writing a value back unchanged finds the row (its original compares equal).
void TestRecordSetSqlite::typesRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::newRow("integer") << "INTEGER" << "42";
    QTest::newRow("bigint") << "BIGINT" << "-9000000000";
    QTest::newRow("numeric") << "NUMERIC(10,3)" << "12.5";
    QTest::newRow("decimal") << "DECIMAL(5,2)" << "1.25";
    QTest::newRow("real") << "REAL" << "1.5";
    QTest::newRow("varchar") << "VARCHAR(10)" << "'abc'";
    QTest::newRow("char with blanks") << "CHAR(5)" << "'ab   '";
    QTest::newRow("text") << "TEXT" << "'some long text'";
    QTest::newRow("blob") << "BLOB" << "x'00ff10'";
    QTest::newRow("empty blob") << "BLOB" << "x''";
    QTest::newRow("date") << "DATE" << "'2013-11-07'";
    QTest::newRow("time") << "TIME" << "'10:20:30'";
    QTest::newRow("timestamp") << "TIMESTAMP" << "'2013-11-07 10:20:30.123'";
    QTest::newRow("bit") << "BIT" << "1";
    QTest::newRow("null") << "VARCHAR(10)" << "NULL";
}

void TestRecordSetSqlite::typesRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, literal);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c " + type + ", other VARCHAR(10));"
                     "INSERT INTO t VALUES(1, " + literal + ", 'a')"),
             QString());
    const QString stored = db.scalar("SELECT quote(c) || ' ' || typeof(c) FROM t");
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    const QVariant before = rs->value(0, 1);

    QCOMPARE(rs->updateRow(0, {{2, QStringLiteral("b")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT quote(c) || ' ' || typeof(c) FROM t"), stored);
    QCOMPARE(rs->value(0, 1), before);

    QCOMPARE(rs->updateRow(0, {{1, before}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT quote(c) || ' ' || typeof(c) FROM t"), stored);
    QCOMPARE(rs->value(0, 1), before);
}

// A refused write raises the driver's text and leaves the row and the table as they were;
// the connection is back in autocommit, so the next write is seen by others at once.
void TestRecordSetSqlite::serverRefusal_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("driverText");
    QTest::newRow("NOT NULL") << int(Name) << QVariant() << "NOT NULL constraint failed";
    QTest::newRow("CHECK") << int(Price) << QVariant(QStringLiteral("-1")) << "CHECK constraint failed";
    QTest::newRow("UNIQUE") << int(Note) << QVariant(QStringLiteral("taken")) << "UNIQUE constraint failed";
}

void TestRecordSetSqlite::serverRefusal()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, driverText);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price REAL CHECK(price >= 0),"
                     " note VARCHAR(10) UNIQUE); INSERT INTO items VALUES(1, 'bolt', 1.5, NULL), (2, 'nut', 2, 'taken')"),
             QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    try {
        QMap<int, QVariant> changes{{Name, QStringLiteral("washer")}};
        changes.insert(column, value);   // a good change along with the refused one
        rs->updateRow(0, changes);
        QFAIL("the write was accepted");
    } catch (const DataError& e) {
        QVERIFY2(e.description().contains(driverText), qPrintable(e.description()));
    }
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("bolt"));
    QCOMPARE(db.scalar("SELECT name || ' ' || price || ' ' || quote(note) FROM items WHERE id = 1"),
             QStringLiteral("bolt 1.5 NULL"));

    QCOMPARE(rs->updateRow(0, {{Name, QStringLiteral("washer")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 1"), QStringLiteral("washer"));
}

void TestRecordSetSqlite::misuse()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->value(2, 0));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->field(7));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(-1, {{Name, QStringLiteral("x")}}));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->resolveConflict(0, {{Name, QStringLiteral("x")}}, true));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->isDeleted(2));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->deleteRow(2));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{7, QStringLiteral("x")}}));
    QCOMPARE(db.scalar("SELECT count(*) FROM items"), QStringLiteral("2"));
    // A deleted row keeps its index and values, and takes no further write.
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->value(1, Note).toString(), QStringLiteral("long"));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->deleteRow(1));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(1, {{Name, QStringLiteral("x")}}));
    // A second open of an open record set is refused and keeps what it holds.
    Connection cn;
    cn.open(BuildConnectionString("localhost", "5000", "sa", QString(), db.path()));
    QVERIFY_THROWS_EXCEPTION(DataError, rs->open(QStringLiteral("SELECT * FROM [items]"), cn));
    QCOMPARE(rs->rowCount(), 2);
    rs->close();
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->requery());
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{Name, QStringLiteral("x")}}));
}

// Typed numbers are checked against the declared precision and scale. SQLite's driver
// describes NUMERIC(10,2) as DOUBLE with scale 0 and DECIMAL(5,2) as VARCHAR(5), and its
// column catalog reports the scale as COLUMN_SIZE and 10 as DECIMAL_DIGITS: the declared
// type is what tells. A value that passes is written and kept.
void TestRecordSetSqlite::exactNumberDigits_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qulonglong>("precision");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("problem");
    QTest::newRow("NUMERIC(10,2)") << "NUMERIC(10,2)" << 10ULL << 2 << "12345678.12" << "123456789012.345" << "after";
    QTest::newRow("NUMERIC(10,2), whole digits") << "NUMERIC(10,2)" << 10ULL << 2 << "-0.5" << "123456789012.34"
                                                 << "before";
    QTest::newRow("DECIMAL(5,2)") << "DECIMAL(5,2)" << 5ULL << 2 << "123.45" << "1234.5" << "before";
    QTest::newRow("numeric(10)") << "numeric(10)" << 10ULL << 0 << "1234567890" << "1.5" << "after";
    QTest::newRow("NUMERIC without precision") << "NUMERIC" << 0ULL << 0 << "123456789012.345" << "12a"
                                               << "not a number";
}

void TestRecordSetSqlite::exactNumberDigits()
{
    QFETCH(QString, type);
    QFETCH(qulonglong, precision);
    QFETCH(int, scale);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    QFETCH(QString, problem);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, n " + type + "); INSERT INTO t VALUES(1, 0)"), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    const Field& n = rs->field(1);
    QCOMPARE(n.size, precision);
    QCOMPARE(int(n.scale), scale);

    const CellInput bad = parseCellInput(n, refused);
    QVERIFY2(bad.error.contains(problem), qPrintable(bad.error));
    QVERIFY(!bad.value.isValid());
    const CellInput good = parseCellInput(n, accepted);
    QVERIFY2(good.error.isEmpty(), qPrintable(good.error));
    QCOMPARE(rs->updateRow(0, {{1, good.value}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT n FROM t"), accepted);
}

// The new row as the server made it: keys it numbered, defaults, NULL and empty text as
// given, what triggers set. It is found again by what was read back: deleting it deletes it.
void TestRecordSetSqlite::insertRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("shown");      // the new row, cells joined by "|"
    QTest::addColumn<QString>("check");      // SQL on the file afterwards
    QTest::addColumn<QString>("expected");
    const QString keyed = QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO t VALUES(1, 'a'), (5, 'b')");
    const QString defaults = QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a VARCHAR(5) DEFAULT 'd', b VARCHAR(5) DEFAULT 'd')");
    QTest::newRow("key given") << keyed << Values{{0, "7"}, {1, "x"}} << "7|x"
                               << "SELECT group_concat(id || v) FROM (SELECT * FROM t ORDER BY id)" << "1a,5b,7x";
    QTest::newRow("rowid key made by the server") << keyed << Values{{1, "x"}} << "6|x" << "SELECT v FROM t WHERE id = 6" << "x";
    QTest::newRow("defaults and a trigger's change")
        << "CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10) DEFAULT 'dflt', n INTEGER, stamp VARCHAR(10));"
           " CREATE TRIGGER s AFTER INSERT ON t BEGIN UPDATE t SET stamp = 'by trigger' WHERE id = NEW.id; END;"
        << Values{{2, "5"}} << "1|dflt|5|by trigger" << "SELECT stamp FROM t" << "by trigger";
    QTest::newRow("NULL and empty text given over defaults") << defaults << Values{{1, QVariant()}, {2, ""}} << "1|NULL|"
                                                             << "SELECT quote(a) || quote(b) FROM t" << "NULL''";
    QTest::newRow("nothing given: every default") << defaults << Values{} << "1|d|d" << "SELECT count(*) FROM t" << "1";
    QTest::newRow("text key from its default")
        << "CREATE TABLE t(code VARCHAR(5) PRIMARY KEY DEFAULT 'k1', v VARCHAR(5))" << Values{{1, "x"}} << "k1|x"
        << "SELECT code FROM t WHERE v = 'x'" << "k1";
    QTest::newRow("no key: a default tells the new row apart")
        << "CREATE TABLE t(a INT, v VARCHAR(5) DEFAULT 'd'); INSERT INTO t VALUES(1, 'e')" << Values{{0, "1"}} << "1|d"
        << "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)" << "d,e";
    QTest::newRow("bytes and text beyond ASCII")
        << "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB, s VARCHAR(10))"
        << Values{{1, QByteArray("\x00\xff", 2)}, {2, QStringLiteral("Grüße 中")}} << QStringLiteral("1|0x00ff|Grüße 中")
        << "SELECT hex(b) || ' ' || s FROM t" << QStringLiteral("00FF Grüße 中");
}

void TestRecordSetSqlite::insertRow()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(QString, shown);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    SqliteDb db;
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    const int before = rs->rowCount();
    const RecordSet::Inserted added = rs->insertRow(values);
    QCOMPARE(added.outcome, Outcome::Written);
    QCOMPARE(added.row, before);
    QCOMPARE(rs->rowCount(), before + 1);
    QVERIFY(!rs->isDeleted(added.row));
    QCOMPARE(rowText(*rs, added.row), shown);
    QCOMPARE(db.scalar(check), expected);

    QCOMPARE(rs->deleteRow(added.row), Outcome::Written);
    QCOMPARE(db.scalar("SELECT count(*) FROM t"), QString::number(before));
}

// Nothing is added when the server refuses the row, when the new row cannot be told from
// another, or when it cannot be found again; no transaction is left open (the file's own
// connection can write at once).
void TestRecordSetSqlite::insertNotAdded_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<Outcome>("outcome");   // when no error is expected
    QTest::addColumn<QString>("error");           // part of the error's text, or empty
    const QString keyed = QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(5) NOT NULL); INSERT INTO t VALUES(1, 'a')");
    QTest::newRow("duplicate rows without key") << "CREATE TABLE t(a INT, v VARCHAR(5)); INSERT INTO t VALUES(1, 'x')"
                                                << Values{{0, "1"}, {1, "x"}} << Outcome::Ambiguous << "";
    QTest::newRow("rows differ only in long text") << "CREATE TABLE t(a INT, tx TEXT); INSERT INTO t VALUES(1, 'one')"
                                                   << Values{{0, "1"}, {1, "two"}} << Outcome::Indistinct << "";
    QTest::newRow("duplicate key") << keyed << Values{{0, "1"}, {1, "b"}} << Outcome::Written
                                   << "UNIQUE constraint failed";
    QTest::newRow("NULL given where none is allowed") << keyed << Values{{0, "2"}, {1, QVariant()}}
                                                      << Outcome::Written << "NOT NULL constraint failed";
    QTest::newRow("NOT NULL column left out") << keyed << Values{{0, "2"}} << Outcome::Written
                                              << "NOT NULL constraint failed";
    QTest::newRow("a trigger moves the new row's key")
        << keyed + "; CREATE TRIGGER m AFTER INSERT ON t BEGIN UPDATE t SET id = id + 100 WHERE id = NEW.id; END"
        << Values{{0, "2"}, {1, "b"}} << Outcome::Written << "The new row could not be found again";
    QTest::newRow("rows nothing identifies") << "CREATE TABLE t(tx TEXT, f REAL)" << Values{} << Outcome::Written
                                             << "Nothing was sent";
}

void TestRecordSetSqlite::insertNotAdded()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    SqliteDb db;
    QCOMPARE(db.exec(setup), QString());
    const QString rowsBefore = db.scalar("SELECT count(*) FROM t");
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [t]"));
    const int before = rs->rowCount();
    try {
        const RecordSet::Inserted added = rs->insertRow(values);
        QVERIFY2(error.isEmpty(), "the row was accepted");
        QCOMPARE(added.outcome, outcome);
        QCOMPARE(added.row, -1);
    } catch (const DataError& e) {
        QVERIFY2(!error.isEmpty() && e.description().contains(error), qPrintable(e.description()));
    }
    QCOMPARE(rs->rowCount(), before);
    QCOMPARE(db.scalar("SELECT count(*) FROM t"), rowsBefore);
    QCOMPARE(db.exec("CREATE TABLE other(n INT); INSERT INTO other VALUES(1)"), QString());
}

// A delete reads the row under the lock and goes ahead only when the whole row is as it
// was read, also in the columns a WHERE clause cannot compare.
void TestRecordSetSqlite::deleteRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("meanwhile");   // the file's own connection, after the open
    QTest::addColumn<int>("row");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("column");          // for a conflict: a column and what the server holds
    QTest::addColumn<QVariant>("theirs");
    const QString items = QString::fromLatin1(kItems);
    const QString rest = QStringLiteral("SELECT group_concat(id) FROM items");
    QTest::newRow("deleted") << items << "" << 0 << Outcome::Written << rest << "2" << -1 << QVariant();
    QTest::newRow("changed meanwhile in floating point") << items << "UPDATE items SET price = 2.5 WHERE id = 1" << 0
                                                         << Outcome::Conflict << rest << "1,2" << int(Price)
                                                         << QVariant(QStringLiteral("2.5"));
    QTest::newRow("changed meanwhile in long text") << items << "UPDATE items SET note = 'longer' WHERE id = 2" << 1
                                                    << Outcome::Conflict << rest << "1,2" << int(Note)
                                                    << QVariant(QStringLiteral("longer"));
    QTest::newRow("NULL became a value meanwhile") << items << "UPDATE items SET made = '2020-01-01' WHERE id = 2" << 1
                                                   << Outcome::Conflict << rest << "1,2" << int(Made)
                                                   << QVariant(QStringLiteral("2020-01-01"));
    QTest::newRow("deleted meanwhile") << items << "DELETE FROM items WHERE id = 1" << 0 << Outcome::Gone << rest
                                       << "2" << -1 << QVariant();
    QTest::newRow("duplicate rows without key")
        << "CREATE TABLE items(a INT, v VARCHAR(5)); INSERT INTO items VALUES(1, 'x'), (1, 'x')" << "" << 0
        << Outcome::Ambiguous << "SELECT count(*) FROM items" << "2" << -1 << QVariant();
    QTest::newRow("rows differ only in long text")
        << "CREATE TABLE items(a INT, tx TEXT); INSERT INTO items VALUES(1, 'one'), (1, 'two')" << "" << 1
        << Outcome::Indistinct << "SELECT count(*) FROM items" << "2" << -1 << QVariant();
    QTest::newRow("NULL and empty rows without key")
        << "CREATE TABLE items(a INT, v VARCHAR(5)); INSERT INTO items VALUES(NULL, ''), (NULL, NULL)" << "" << 1
        << Outcome::Written << "SELECT group_concat(quote(v)) FROM items" << "''" << -1 << QVariant();
}

void TestRecordSetSqlite::deleteRow()
{
    QFETCH(QString, setup);
    QFETCH(QString, meanwhile);
    QFETCH(int, row);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(int, column);
    QFETCH(QVariant, theirs);
    SqliteDb db;
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    const QString before = rowText(*rs, row);
    if (!meanwhile.isEmpty())
        QCOMPARE(db.exec(meanwhile), QString());
    QCOMPARE(rs->deleteRow(row), outcome);
    QCOMPARE(db.scalar(check), expected);
    const bool gone = outcome == Outcome::Written || outcome == Outcome::Gone;
    QCOMPARE(rs->isDeleted(row), gone);
    QCOMPARE(rs->isDeleted(1 - row), false);
    QCOMPARE(rs->rowCount(), 2);            // indexes stay
    QCOMPARE(rowText(*rs, row), before);    // what was read stays to be seen
    QCOMPARE(rs->hasConflict(row), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict)
        QCOMPARE(rs->conflictValues(row).value(column), theirs);
}

// After a conflict the row can be shown as the server holds it and then deleted; the
// deleted row's neighbour keeps its index and stays writable.
void TestRecordSetSqlite::deleteAfterConflict()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(db.exec("UPDATE items SET name = 'theirs' WHERE id = 1"), QString());
    QCOMPARE(rs->deleteRow(0), Outcome::Conflict);
    QCOMPARE(rs->deleteRow(0), Outcome::Conflict);   // still checked against what was read
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->resolveConflict(0, {}, true));
    QCOMPARE(db.scalar("SELECT count(*) FROM items"), QStringLiteral("2"));
    QCOMPARE(rs->resolveConflict(0, {}, false), Outcome::Written);
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->deleteRow(0), Outcome::Written);
    QCOMPARE(db.scalar("SELECT group_concat(id) FROM items"), QStringLiteral("2"));
    QCOMPARE(rs->updateRow(1, {{Name, QStringLiteral("washer")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 2"), QStringLiteral("washer"));
}

// Rows added, changed and deleted by someone else show; deleted marks and conflicts go,
// and the next write is checked against the rows read again.
void TestRecordSetSqlite::requeryReadsAgain()
{
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(rs->deleteRow(0), Outcome::Written);
    QCOMPARE(db.exec("UPDATE items SET name = 'theirs' WHERE id = 2"), QString());
    QCOMPARE(rs->updateRow(1, {{Name, QStringLiteral("mine")}}), Outcome::Conflict);
    QCOMPARE(db.exec("INSERT INTO items(id, name) VALUES(3, 'new'), (4, 'newer')"), QString());

    rs->requery();
    QCOMPARE(rs->rowCount(), 3);
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->value(2, Name).toString(), QStringLiteral("newer"));
    for (int row = 0; row < rs->rowCount(); ++row) {
        QVERIFY(!rs->isDeleted(row));
        QVERIFY(!rs->hasConflict(row));
    }
    QCOMPARE(rs->updateRow(0, {{Name, QStringLiteral("mine")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT name FROM items WHERE id = 2"), QStringLiteral("mine"));
}

void TestRecordSetSqlite::requeryFailureKeepsRows_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("error");
    QTest::newRow("table dropped") << "DROP TABLE items" << "no such table";
    QTest::newRow("column added") << "ALTER TABLE items ADD COLUMN extra INT" << "columns have changed";
    QTest::newRow("column renamed") << "ALTER TABLE items RENAME COLUMN note TO remark" << "columns have changed";
    QTest::newRow("column dropped") << "ALTER TABLE items DROP COLUMN price" << "columns have changed";
}

void TestRecordSetSqlite::requeryFailureKeepsRows()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, error);
    SqliteDb db;
    QCOMPARE(db.exec(kItems), QString());
    auto rs = openTable(db, QStringLiteral("SELECT * FROM [items]"));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(db.exec(meanwhile), QString());
    try {
        rs->requery();
        QFAIL("read again");
    } catch (const DataError& e) {
        QVERIFY2(e.description().contains(error), qPrintable(e.description()));
    }
    QVERIFY(rs->isOpen());
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rowText(*rs, 0), QStringLiteral("1|bolt|1.5|NULL|0x00ff|2013-11-07|0"));
    QVERIFY(rs->isDeleted(1));
}

QTEST_GUILESS_MAIN(TestRecordSetSqlite)
#include "tst_recordset_sqlite.moc"
