// The record set against real databases through real ODBC drivers, one back-end per run,
// named first on the command line: "sqlite" (SQLite's driver), "pg" (psqlODBC and the
// server of the "pg" fixture) or "tds" (the real FreeTDS driver and the TDS 5.0 test
// server). One body per case; its _data() rows say which back-ends they are for, and the
// cases only one back-end has come last. Beside the program, each case changes and reads
// its database as another user's session would (testbackend.h).
#include "pgserver.h"
#include "recordsets.h"
#include "testbackend.h"
#include "testdialects.h"

#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/dialects.h"
#include "dataaccess/limits.h"
#include "dataaccess/serverdialect.h"
#include "dataaccess/statement.h"
#include "dataaccess/tablename.h"
#include "dataaccess/transaction.h"
#include "editor/cellinput.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cstdio>

using namespace dataaccess;

Q_DECLARE_METATYPE(dataaccess::Outcome)

namespace {
// Back-ends a case is for: a bit each, in the order of Backend.
enum On : unsigned { OnSqlite = 1, OnPg = 2, OnAse = 4, OnEvery = 7 };

// A _data() row that this run may leave out: a row of other back-ends takes no values.
struct Row {
    QTestData* data = nullptr;
    template <typename T>
    Row& operator<<(const T& value)
    {
        if (data)
            *data << value;
        return *this;
    }
};

// A table every back-end reads alike: no number the server makes, no bytes, no row version.
const QString kItems = QStringLiteral(
    "CREATE TABLE items(id int NOT NULL PRIMARY KEY, name varchar(20) NOT NULL, price float NULL, note text NULL,"
    " made date NULL);"
    "INSERT INTO items VALUES (1, 'bolt', 1.5, NULL, '2013-11-07'), (2, 'nut', NULL, 'long', NULL);");
enum { Id, Name, Price, Note, Made };
const QString kIds = QStringLiteral("SELECT id FROM items ORDER BY id");
}

// The case's database, or the case fails with the reason.
#define CASE_DB(db, setup)                                          \
    const std::unique_ptr<CaseDb> db = m_backend.make(setup);       \
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()))

// A case some back-ends do not have: skipped in their runs (from a _data(), the whole case).
#define ONLY_ON(backends) \
    if (!runsOn(backends)) \
    QSKIP("not a case of this back-end")

class TestRecordSet : public QObject {
    Q_OBJECT
public:
    explicit TestRecordSet(Backend backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    // Every back-end.
    void conflict_data();
    void conflict();
    void changedMeanwhile_data();
    void changedMeanwhile();
    void rowIdentity_data();
    void rowIdentity();
    void changeSeenOnEveryType_data();
    void changeSeenOnEveryType();
    void rowsNothingIdentifies();
    void nullVersusEmpty_data();
    void nullVersusEmpty();
    void typesRoundTrip_data();
    void typesRoundTrip();
    void updateRefused_data();
    void updateRefused();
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
    void serverGoneMidEdit();
    // SQLite.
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
    void misuse();
    void exactNumberDigits_data();
    void exactNumberDigits();
    // PostgreSQL.
    void sessionLivesWithTheRecordSet();
    void wrongPasswordIsRefused();
    void lockHeldElsewhereEndsTheWait();
    // ASE.
    void insertTakesIdentityAndRowVersion();
    void rowVersionTellsAChange_data();
    void rowVersionTellsAChange();

private:
    bool runsOn(unsigned backends) const { return backends & (1u << unsigned(m_backend.backend())); }
    Row row(const char* name, unsigned backends = OnEvery) const
    {
        return {runsOn(backends) ? &QTest::newRow(name) : nullptr};
    }
    // What differs between the back-ends: SQLite's, PostgreSQL's or ASE's.
    template <typename T>
    T pick(T sqlite, T pg, T ase) const
    {
        const Backend b = m_backend.backend();
        return b == Backend::Sqlite ? sqlite : b == Backend::PostgreSql ? pg : ase;
    }
    QString pick(const char* sqlite, const char* pg, const char* ase) const
    {
        return QString::fromUtf8(pick<const char*>(sqlite, pg, ase));
    }

    TestBackend m_backend;
};

void TestRecordSet::initTestCase()
{
    QVERIFY2(m_backend.error().isEmpty(), qPrintable(m_backend.error()));
}

// --- every back-end ----------------------------------------------------------------

// Someone else changed the cell being edited: both changes survive, theirs in the table and
// mine with the caller, until the user chooses; a further change before the choice is a
// conflict of its own.
void TestRecordSet::conflict_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("meanwhile");   // between the conflict and the choice
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("inTable");
    QTest::addColumn<QString>("shown");
    row("overwrite") << true << "" << Outcome::Written << "mine" << "mine";
    row("drop") << false << "" << Outcome::Written << "theirs" << "theirs";
    row("overwrite after a further change") << true << "third" << Outcome::Conflict << "third" << "bolt";
    row("drop after a further change") << false << "third" << Outcome::Written << "third" << "third";
}

void TestRecordSet::conflict()
{
    QFETCH(bool, overwrite);
    QFETCH(QString, meanwhile);
    QFETCH(Outcome, outcome);
    QFETCH(QString, inTable);
    QFETCH(QString, shown);
    CASE_DB(db, kItems);
    auto rs = db->open("items");
    const QString name = QStringLiteral("SELECT name FROM items WHERE id = 1");
    QCOMPARE(db->exec("UPDATE items SET name = 'theirs' WHERE id = 1"), QString());
    const Values mine{{Name, "mine"}};
    QCOMPARE(rs->updateRow(0, mine), Outcome::Conflict);
    QCOMPARE(db->values(name), QStringLiteral("theirs"));
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("bolt"));   // still as read
    QVERIFY(rs->hasConflict(0));
    QCOMPARE(rs->conflictValues(0).value(Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->updateRow(0, mine), Outcome::Conflict);   // still checked against what was read

    if (!meanwhile.isEmpty())
        QCOMPARE(db->exec("UPDATE items SET name = '" + meanwhile + "' WHERE id = 1"), QString());
    QCOMPARE(rs->resolveConflict(0, mine, overwrite), outcome);
    QCOMPARE(db->values(name), inTable);
    QCOMPARE(rs->value(0, Name).toString(), shown);
    QCOMPARE(rs->hasConflict(0), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict)
        QCOMPARE(rs->conflictValues(0).value(Name).toString(), meanwhile);
}

// The check covers the columns the user changed: another column changed meanwhile is no
// conflict, and both changes end up in the table and in the row. A row gone is gone.
void TestRecordSet::changedMeanwhile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    row("another column changed") << "UPDATE items SET made = '2020-01-01' WHERE id = 1" << Outcome::Written
                                  << "SELECT name, made FROM items WHERE id = 1" << "nut|2020-01-01";
    row("deleted meanwhile") << "DELETE FROM items WHERE id = 1" << Outcome::Gone << "SELECT count(*) FROM items" << "1";
}

void TestRecordSet::changedMeanwhile()
{
    QFETCH(QString, meanwhile);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    CASE_DB(db, kItems);
    auto rs = db->open("items");
    QCOMPARE(db->exec(meanwhile), QString());
    QCOMPARE(rs->updateRow(0, {{Name, "nut"}}), outcome);
    QCOMPARE(db->values(check), expected);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->value(0, Name).toString(), QString(outcome == Outcome::Written ? "nut" : "bolt"));
    if (outcome == Outcome::Written)
        QCOMPARE(rs->value(0, Made).toString(), QStringLiteral("2020-01-01"));
}

// Which row an update reaches when the table has no primary key.
void TestRecordSet::rowIdentity_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");   // after row 0's v became 'new'
    QTest::addColumn<QString>("expected");
    const QString byA = QStringLiteral("SELECT v FROM t ORDER BY a");
    row("duplicate rows without key") << "CREATE TABLE t(a int NULL, v varchar(5) NULL); INSERT INTO t VALUES (1, 'x'), (1, 'x')"
                                      << "" << Outcome::Ambiguous << "SELECT count(*) FROM t WHERE v = 'x'" << "2";
    row("distinct rows without key") << "CREATE TABLE t(a int NULL, v varchar(5) NULL); INSERT INTO t VALUES (1, 'x'), (2, 'x')"
                                     << "" << Outcome::Written << byA << "new,x";
    // ASE keeps an empty text as one blank.
    row("NULL and empty rows without key")
        << "CREATE TABLE t(a int NULL, v varchar(5) NULL); INSERT INTO t VALUES (NULL, " + pick("''", "''", "' '")
               + "), (NULL, NULL)" << ""
        << Outcome::Written << "SELECT count(*) FROM t WHERE v IS NULL" << "1";
    row("unique NOT NULL column is the key")
        << "CREATE TABLE t(a int NOT NULL, v varchar(5) NULL, f float NULL); CREATE UNIQUE INDEX ta ON t(a);"
           " INSERT INTO t VALUES (1, 'x', 0.1), (2, 'x', 0.1)"
        << "a" << Outcome::Written << byA << "new,x";
    row("unique nullable column is no key")
        << "CREATE TABLE t(a int NULL, v varchar(5) NULL); CREATE UNIQUE INDEX ta ON t(a); INSERT INTO t VALUES (1, 'x'), (2, 'x')"
        << "" << Outcome::Written << byA << "new,x";
    row("rows differ only in long text")
        << "CREATE TABLE t(a int NULL, v varchar(5) NULL, tx text NULL); INSERT INTO t VALUES (1, 'x', 'one'), (1, 'x', 'two')"
        << "" << Outcome::Indistinct << "SELECT count(*) FROM t WHERE v = 'x'" << "2";
    row("composite primary key")
        << "CREATE TABLE t(a int NOT NULL, v varchar(5) NULL, b int NOT NULL, PRIMARY KEY(b, a));"
           " INSERT INTO t VALUES (1, 'x', 1), (1, 'x', 2)"
        << "a,b" << Outcome::Written << "SELECT v FROM t ORDER BY b" << "new,x";
}

void TestRecordSet::rowIdentity()
{
    QFETCH(QString, setup);
    QFETCH(QString, keys);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    CASE_DB(db, setup);
    auto rs = db->open("t");
    for (int c = 0; c < rs->fieldCount(); ++c)
        QCOMPARE(rs->field(c).key, keys.split(',').contains(rs->field(c).name));
    const QVariant before = rs->value(0, 1);
    QCOMPARE(rs->updateRow(0, {{1, "new"}}), outcome);
    QCOMPARE(db->values(check), expected);
    QCOMPARE(rs->value(0, 1), outcome == Outcome::Written ? QVariant(QStringLiteral("new")) : before);
}

// Someone else changes the very cell being edited: seen whatever the column's type, also
// where the type's values cannot be compared in a WHERE clause.
void TestRecordSet::changeSeenOnEveryType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("before");   // SQL literals
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<QVariant>("mine");
    QTest::addColumn<QString>("stored");   // v afterwards, bytes in hex
    row("long text") << "text" << "'a'" << "'b'" << QVariant("c") << "b";
    row("floating point") << "float" << "1.5" << "2.5" << QVariant("3.5") << "2.5";
    row("exact number") << "numeric(5,2)" << "1.5" << "2.25" << QVariant("3.00") << "2.25";
    row("NULL became a value") << "text" << "NULL" << "'b'" << QVariant("c") << "b";
    row("bytes") << pick("blob", "bytea", "varbinary(4)") << pick("x'00'", "'\\x00'", "x'00'")
                 << pick("x'01'", "'\\x01'", "0x01") << QVariant(QByteArray("\x02", 1)) << "01";
}

void TestRecordSet::changeSeenOnEveryType()
{
    QFETCH(QString, type);
    QFETCH(QString, before);
    QFETCH(QString, theirs);
    QFETCH(QVariant, mine);
    QFETCH(QString, stored);
    CASE_DB(db, "CREATE TABLE t(id int NOT NULL PRIMARY KEY, v " + type + " NULL); INSERT INTO t VALUES (1, " + before + ")");
    auto rs = db->open("t");
    QCOMPARE(db->exec("UPDATE t SET v = " + theirs + " WHERE id = 1"), QString());
    QCOMPARE(rs->updateRow(0, {{1, mine}}), Outcome::Conflict);
    const bool bytes = mine.typeId() == QMetaType::QByteArray;
    QCOMPARE(db->values(bytes ? "SELECT hex(v) FROM t" : "SELECT v FROM t"), stored);
}

// A table whose rows nothing can tell apart is read-only, and says why: no statement
// without a WHERE clause ever reaches it.
void TestRecordSet::rowsNothingIdentifies()
{
    CASE_DB(db, "CREATE TABLE nt(a text NULL, f float NULL); INSERT INTO nt VALUES ('x', 1.5); INSERT INTO nt VALUES ('y', 2.5)");
    auto rs = db->open("nt");
    QVERIFY2(rs->whyNotWritable().contains(QLatin1String("no key")), qPrintable(rs->whyNotWritable()));
    QVERIFY(rs->field(0).readOnly);
    QVERIFY(rs->field(1).readOnly);
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(0, {{0, "z"}}));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{0, "z"}}));
    const QString said = errorOf([&] { rs->deleteRow(0); });
    QVERIFY2(said.startsWith(QLatin1String("Nothing was sent")), qPrintable(said));
    QVERIFY(!rs->isDeleted(0));
    QCOMPARE(db->values("SELECT a FROM nt ORDER BY a"), QStringLiteral("x,y"));
}

// NULL and empty text stay apart both ways. ASE reads an empty text back as one blank
// (the test server does as ASE's Reference Manual says, see tdsserver/asetypes.cpp).
void TestRecordSet::nullVersusEmpty_data()
{
    QTest::addColumn<QString>("original");   // SQL literal
    QTest::addColumn<QVariant>("newValue");
    QTest::addColumn<QString>("stored");     // quote(v) afterwards
    QTest::addColumn<QVariant>("shown");     // the row afterwards
    const QVariant empty = pick(QVariant(""), QVariant(""), QVariant(" "));
    row("text to NULL") << "'a'" << QVariant() << "NULL" << QVariant();
    row("text to empty text") << "'a'" << QVariant("") << "''" << empty;
    row("NULL original to text") << "NULL" << QVariant("x") << "'x'" << QVariant("x");
    row("empty original to NULL") << "''" << QVariant() << "NULL" << QVariant();
    row("NULL original to empty text") << "NULL" << QVariant("") << "''" << empty;
}

void TestRecordSet::nullVersusEmpty()
{
    QFETCH(QString, original);
    QFETCH(QVariant, newValue);
    QFETCH(QString, stored);
    QFETCH(QVariant, shown);
    CASE_DB(db, "CREATE TABLE t(id int NOT NULL PRIMARY KEY, v varchar(10) NULL); INSERT INTO t VALUES (1, " + original + ")");
    auto rs = db->open("t");
    QCOMPARE(rs->value(0, 1).isValid(), original != "NULL");
    QCOMPARE(rs->updateRow(0, {{1, newValue}}), Outcome::Written);
    QCOMPARE(db->values("SELECT quote(v) FROM t"), stored);
    QCOMPARE(rs->value(0, 1), shown);
}

// Each type keeps its value, stored as it was, when another column of the row is written
// and when the value is written back unchanged (its original finds the row). Where a row
// says so, the value shows as given, and what the user types next lands exactly.
void TestRecordSet::typesRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("shown");   // as read; checked where something is typed
    QTest::addColumn<QString>("typed");    // null: nothing typed
    QTest::addColumn<QString>("stored");   // CAST(c AS TEXT) after the typing
    const QVariant any;
    const QString none;
    row("integer", OnSqlite) << "INTEGER" << "42" << any << none << none;
    row("bigint", OnSqlite) << "BIGINT" << "-9000000000" << any << none << none;
    row("numeric", OnSqlite) << "NUMERIC(10,3)" << "12.5" << any << none << none;
    row("decimal", OnSqlite) << "DECIMAL(5,2)" << "1.25" << any << none << none;
    row("real", OnSqlite) << "REAL" << "1.5" << any << none << none;
    row("varchar", OnSqlite) << "VARCHAR(10)" << "'abc'" << any << none << none;
    row("char with blanks", OnSqlite) << "CHAR(5)" << "'ab   '" << any << none << none;
    row("text", OnSqlite) << "TEXT" << "'some long text'" << any << none << none;
    row("blob", OnSqlite) << "BLOB" << "x'00ff10'" << any << none << none;
    row("empty blob", OnSqlite) << "BLOB" << "x''" << any << none << none;
    row("date", OnSqlite) << "DATE" << "'2013-11-07'" << any << none << none;
    row("time", OnSqlite) << "TIME" << "'10:20:30'" << any << none << none;
    row("timestamp", OnSqlite) << "TIMESTAMP" << "'2013-11-07 10:20:30.123'" << any << none << none;
    row("bit", OnSqlite) << "BIT" << "1" << any << none << none;
    row("null", OnSqlite) << "VARCHAR(10)" << "NULL" << any << none << none;

    row("numeric", OnPg) << "numeric(10,3)" << "12.5" << QVariant("12.500") << "-0.25" << "-0.250";
    row("timestamp", OnPg) << "timestamp(6)" << "'2013-11-07 10:20:30.123456'" << QVariant("2013-11-07 10:20:30.123456")
                           << "2020-02-29T23:59:59.5" << "2020-02-29 23:59:59.5";
    row("date", OnPg) << "date" << "'2013-11-07'" << QVariant("2013-11-07") << "2012-02-29" << "2012-02-29";
    row("bytea", OnPg) << "bytea" << "'\\x00ff41'" << QVariant(QByteArray("\x00\xff\x41", 3)) << "0x0102" << "\\x0102";
    row("boolean", OnPg) << "boolean" << "true" << QVariant("1") << "false" << "false";
    row("char pads", OnPg) << "char(5)" << "'ab'" << QVariant("ab   ") << "xyz" << "xyz";
    row("text", OnPg) << "text" << "'long text'" << QVariant("long text") << "" << "";
    row("bigint", OnPg) << "bigint" << "9000000000" << QVariant("9000000000") << "-9223372036854775808"
                        << "-9223372036854775808";
    row("double", OnPg) << "double precision" << "2.25" << QVariant("2.25") << "1e-3" << "0.001";
    row("non-ASCII varchar", OnPg) << "varchar(10)" << "'Grüße'" << QVariant("Grüße") << "中文" << "中文";

    row("int", OnAse) << "int" << "42" << QVariant("42") << "-7" << "-7";
    row("numeric", OnAse) << "numeric(10,3)" << "12.5" << QVariant("12.500") << "-0.25" << "-0.25";
    row("money", OnAse) << "money" << "12.34" << QVariant("12.3400") << "-1.5" << "-1.5";
    row("float", OnAse) << "float" << "1.5" << QVariant("1.5") << "1e-3" << "0.001";
    row("bit", OnAse) << "bit" << "1" << QVariant("1") << "0" << "0";
    row("char", OnAse) << "char(5)" << "'ab'" << QVariant("ab") << "xyz" << "xyz";
    row("univarchar beyond ASCII", OnAse) << "univarchar(10)" << "'Grüße'" << QVariant("Grüße") << "中文𝄞" << "中文𝄞";
    row("text", OnAse) << "text" << "'long text'" << QVariant("long text") << "more" << "more";
    // The test server keeps a datetime as ASE does, at 1/300 s, written out to the millisecond.
    row("datetime", OnAse) << "datetime" << "'2013-11-07 10:20:30.123'" << QVariant("2013-11-07 10:20:30.123")
                           << "2020-02-29 23:59:59.5" << "2020-02-29 23:59:59.500";
    row("date", OnAse) << "date" << "'2013-11-07'" << QVariant("2013-11-07") << "2012-02-29" << "2012-02-29";
    row("varbinary", OnAse) << "varbinary(4)" << "x'00ff41'" << QVariant(QByteArray("\x00\xff\x41", 3)) << "0x0102"
                            << "\x01\x02";
    row("NULL", OnAse) << "varchar(10)" << "NULL" << QVariant() << "x" << "x";
}

void TestRecordSet::typesRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QVariant, shown);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    CASE_DB(db, "CREATE TABLE t(id int NOT NULL PRIMARY KEY, c " + type + " NULL, other varchar(5) NULL);"
                "INSERT INTO t VALUES (1, " + literal + ", 'a')");
    // How the back-end keeps it. ASE's file is the test server's own: it keeps a date as the
    // text the driver sent, in whichever form; only the kind of value is its contract.
    const QString asStored = pick("SELECT quote(c) || ' ' || typeof(c) FROM t", "SELECT quote(c) || ' ' || typeof(c) FROM t",
                                  "SELECT typeof(c) FROM t");
    const QString before = db->values(asStored);
    auto rs = db->open("t");
    const QVariant read = rs->value(0, 1);
    if (!typed.isNull())
        QCOMPARE(read, shown);

    QCOMPARE(rs->updateRow(0, {{2, "b"}}), Outcome::Written);
    QCOMPARE(db->values(asStored), before);
    QCOMPARE(rs->value(0, 1), read);
    QCOMPARE(rs->updateRow(0, {{1, read}}), Outcome::Written);
    QCOMPARE(db->values(asStored), before);
    QCOMPARE(rs->value(0, 1), read);
    rs->requery();
    QCOMPARE(rs->value(0, 1), read);
    if (typed.isNull())
        return;
    const CellInput in = parseCellInput(rs->field(1), typed);
    QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
    QCOMPARE(rs->updateRow(0, {{1, in.value}}), Outcome::Written);
    QCOMPARE(db->values("SELECT CAST(c AS TEXT) FROM t"), stored);
    QCOMPARE(rs->updateRow(0, {{2, "c"}}), Outcome::Written);   // the row as read back: no conflict
}

namespace {
SQLULEN autocommit(const RecordSet& rs)
{
    SQLULEN mode = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(rs.session()->dbc.get(), SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr)))
        return 0;
    return mode;
}
}

// A refused write raises the driver's text and leaves the row and the table as they were;
// the connection is back in autocommit, so the next write is seen by others at once.
void TestRecordSet::updateRefused_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("driverText");
    row("NOT NULL") << int(Name) << QVariant() << pick("NOT NULL constraint failed", "null value in column", "does not allow nulls");
    row("CHECK", OnSqlite | OnPg) << int(Price) << QVariant("-1") << pick("CHECK constraint failed", "violates check constraint", "");
    row("UNIQUE") << int(Note) << QVariant("taken")
                  << pick("UNIQUE constraint failed", "duplicate key value violates unique constraint",
                          "Attempt to insert duplicate key row");
}

void TestRecordSet::updateRefused()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, driverText);
    CASE_DB(db, "CREATE TABLE items(id int NOT NULL PRIMARY KEY, name varchar(20) NOT NULL, price float NULL CHECK(price >= 0),"
                " note varchar(10) NULL UNIQUE); INSERT INTO items VALUES (1, 'bolt', 1.5, NULL), (2, 'nut', 2, 'taken')");
    auto rs = db->open("items");
    Values changes{{Name, "washer"}};
    changes.insert(column, value);   // a good change along with the refused one
    const QString said = errorOf([&] { rs->updateRow(0, changes); });
    QVERIFY2(!said.isEmpty() && said.contains(driverText), qPrintable(said));
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("bolt"));
    QCOMPARE(db->values("SELECT name, price, quote(note) FROM items WHERE id = 1"), QStringLiteral("bolt|1.5|NULL"));

    QCOMPARE(autocommit(*rs), SQLULEN(SQL_AUTOCOMMIT_ON));

    QCOMPARE(rs->updateRow(0, {{Name, "washer"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT name FROM items WHERE id = 1"), QStringLiteral("washer"));
    // Left off, the session's later statements (reads too) would hold what they touch
    // until some write commits.
    QCOMPARE(autocommit(*rs), SQLULEN(SQL_AUTOCOMMIT_ON));
}

// The new row as the server made it: keys it numbered, defaults, NULL and empty text as
// given, what triggers set. It is found again by what was read back: deleting it deletes it.
void TestRecordSet::insertRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("shown");      // the new row, cells joined by "|"
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    row("key given") << "CREATE TABLE t(id int NOT NULL PRIMARY KEY, v varchar(10) NULL); INSERT INTO t VALUES (1, 'a'), (5, 'b')"
                     << Values{{0, "7"}, {1, "x"}} << "7|x" << "SELECT id, v FROM t ORDER BY id" << "1|a,5|b,7|x";
    row("NULL and empty text given over defaults")
        << "CREATE TABLE t(id int NOT NULL PRIMARY KEY, a varchar(5) DEFAULT 'd' NULL, b varchar(5) DEFAULT 'd' NULL)"
        << Values{{0, "1"}, {1, QVariant()}, {2, ""}} << pick("1|NULL|", "1|NULL|", "1|NULL| ")
        << "SELECT quote(a) || quote(b) FROM t" << "NULL''";
    row("text key from its default", OnSqlite | OnPg)
        << "CREATE TABLE t(code varchar(5) DEFAULT 'k1' NOT NULL PRIMARY KEY, v varchar(5) NULL)" << Values{{1, "x"}}
        << "k1|x" << "SELECT code FROM t WHERE v = 'x'" << "k1";
    // Without a key the new row is looked for by the values given, and what the server
    // returns of it; it is added only when they find it alone.
    const QString log = QStringLiteral("CREATE TABLE t(msg varchar(20) NULL, n int NULL); INSERT INTO t VALUES ('same', 1), ('same', 1)");
    const QString logged = QStringLiteral("SELECT msg, n FROM t ORDER BY msg, n IS NULL, n");
    row("no key: a row of its own") << log << Values{{0, "other"}, {1, "2"}} << "other|2" << logged << "other|2,same|1,same|1";
    row("no key: a value left to the server") << log << Values{{0, "other"}} << "other|NULL" << logged
                                              << "other|NULL,same|1,same|1";
    // SQLite's rowid and PostgreSQL's RETURNING tell the new row; ASE gives nothing else.
    row("no key: the value given is another row's too", OnSqlite | OnPg) << log << Values{{0, "same"}} << "same|NULL"
                                                                         << logged << "same|1,same|1,same|NULL";
    row("no key: a default tells the new row apart", OnSqlite | OnPg)
        << "CREATE TABLE t(a int NULL, v varchar(5) DEFAULT 'd' NULL); INSERT INTO t VALUES (1, 'e')" << Values{{0, "1"}}
        << "1|d" << "SELECT v FROM t ORDER BY v" << "d,e";
    row("bytes and text beyond ASCII")
        << "CREATE TABLE t(id int NOT NULL PRIMARY KEY, b " + pick("blob", "bytea", "varbinary(4)") + " NULL, s varchar(20) NULL)"
        << Values{{0, "1"}, {1, QByteArray("\x00\xff", 2)}, {2, "Grüße 中"}} << "1|0x00ff|Grüße 中"
        << "SELECT hex(b) || ' ' || s FROM t" << "00FF Grüße 中";

    row("rowid key made by the server", OnSqlite)
        << "CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO t VALUES(1, 'a'), (5, 'b')"
        << Values{{1, "x"}} << "6|x" << "SELECT v FROM t WHERE id = 6" << "x";
    row("defaults and a trigger's change", OnSqlite)
        << "CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(10) DEFAULT 'dflt', n INTEGER, stamp VARCHAR(10));"
           " CREATE TRIGGER s AFTER INSERT ON t BEGIN UPDATE t SET stamp = 'by trigger' WHERE id = NEW.id; END;"
        << Values{{2, "5"}} << "1|dflt|5|by trigger" << "SELECT stamp FROM t" << "by trigger";
    row("nothing given: every default", OnSqlite)
        << "CREATE TABLE t(id INTEGER PRIMARY KEY, a VARCHAR(5) DEFAULT 'd', b VARCHAR(5) DEFAULT 'd')" << Values{}
        << "1|d|d" << "SELECT count(*) FROM t" << "1";

    row("serial key, default and trigger", OnPg)
        << "CREATE TABLE t(id serial PRIMARY KEY, v varchar(10) NOT NULL, made text DEFAULT 'dflt', stamp text);"
           "CREATE FUNCTION st() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.stamp := upper(NEW.v); RETURN NEW; END$$;"
           "CREATE TRIGGER s BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION st();"
           "INSERT INTO t(v) VALUES ('a'), ('b')"
        << Values{{1, "x"}} << "3|x|dflt|X" << "SELECT v || made || stamp FROM t WHERE id = 3" << "xdfltX";
    row("key from a sequence default", OnPg)
        << "CREATE SEQUENCE s START 100; CREATE TABLE t(id int PRIMARY KEY DEFAULT nextval('s'), v text)"
        << Values{{1, "x"}} << "100|x" << "SELECT v FROM t WHERE id = 100" << "x";
    row("identity column", OnPg) << "CREATE TABLE t(id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, v text)"
                                 << Values{{1, "x"}} << "1|x" << "SELECT id FROM t" << "1";
    row("nothing given: every default", OnPg) << "CREATE TABLE t(id serial PRIMARY KEY, v varchar(5) DEFAULT 'd')"
                                              << Values{} << "1|d" << "SELECT count(*) FROM t" << "1";

    row("identity column", OnAse) << "CREATE TABLE t(id int identity, v varchar(10) NULL, PRIMARY KEY(id))"
                                  << Values{{1, "x"}} << "1|x" << "SELECT id FROM t" << "1";
}

void TestRecordSet::insertRow()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(QString, shown);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    CASE_DB(db, setup);
    auto rs = db->open("t");
    const int before = rs->rowCount();
    const RecordSet::Inserted added = rs->insertRow(values);
    QCOMPARE(added.outcome, Outcome::Written);
    QCOMPARE(added.row, before);
    QCOMPARE(rs->rowCount(), before + 1);
    QVERIFY(!rs->isDeleted(added.row));
    QCOMPARE(rowText(*rs, added.row), shown);
    QCOMPARE(db->values(check), expected);

    QCOMPARE(rs->deleteRow(added.row), Outcome::Written);
    QVERIFY(rs->isDeleted(added.row));
    QCOMPARE(db->values("SELECT count(*) FROM t"), QString::number(before));
}

// Nothing is added when the server refuses the row, when the new row cannot be told from
// another, or when it cannot be found again; no transaction is left open, and the
// connection reads on.
void TestRecordSet::insertNotAdded_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<Outcome>("outcome");   // when no error is expected
    QTest::addColumn<QString>("error");     // part of the error's text, or empty
    QTest::addColumn<int>("number");        // the server's own number for it, or 0
    const QString keyed = QStringLiteral("CREATE TABLE t(id int NOT NULL PRIMARY KEY, v varchar(5) NOT NULL); INSERT INTO t VALUES (1, 'a')");
    const QString log = QStringLiteral("CREATE TABLE t(msg varchar(20) NULL, n int NULL); INSERT INTO t VALUES ('same', 1), ('same', 1)");
    const QString noNull = pick("NOT NULL constraint failed", "null value in column", "does not allow nulls");
    row("duplicate key") << keyed << Values{{0, "1"}, {1, "b"}} << Outcome::Written
                         << pick("UNIQUE constraint failed", "duplicate key value violates unique constraint",
                                 "Attempt to insert duplicate key row")
                         << pick(0, 0, 2601);
    row("NULL given where none is allowed") << keyed << Values{{0, "2"}, {1, QVariant()}} << Outcome::Written << noNull
                                            << pick(0, 0, 515);
    row("NOT NULL column left out") << keyed << Values{{0, "2"}} << Outcome::Written << noNull << pick(0, 0, 515);
    row("no key: a row like another") << log << Values{{0, "same"}, {1, "1"}} << Outcome::Ambiguous << "" << 0;
    row("no key: the value given is another row's too", OnAse) << log << Values{{0, "same"}} << Outcome::Ambiguous << "" << 0;
    row("rows differ only in long text") << "CREATE TABLE t(a int NULL, tx text NULL); INSERT INTO t VALUES (1, 'one')"
                                         << Values{{0, "1"}, {1, "two"}} << Outcome::Indistinct << "" << 0;
    row("rows nothing identifies") << "CREATE TABLE t(tx text NULL, f float NULL)" << Values{} << Outcome::Written
                                   << "Nothing was sent" << 0;
    // ASE returns nothing of a new row but an identity: a default cannot tell it apart.
    row("no key: the new row's default unknown", OnAse)
        << "CREATE TABLE t(a int NULL, v varchar(5) DEFAULT 'd' NULL); INSERT INTO t VALUES (1, 'e')" << Values{{0, "1"}}
        << Outcome::Indistinct << "" << 0;
    row("a trigger moves the new row's key", OnSqlite)
        << keyed + "; CREATE TRIGGER m AFTER INSERT ON t BEGIN UPDATE t SET id = id + 100 WHERE id = NEW.id; END"
        << Values{{0, "2"}, {1, "b"}} << Outcome::Written << "The new row could not be found again" << 0;
    row("a trigger skips the row", OnPg)
        << keyed + ";CREATE FUNCTION skip() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$;"
                   "CREATE TRIGGER s BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION skip()"
        << Values{{0, "2"}, {1, "b"}} << Outcome::Written << "would have added 0 rows" << 0;
}

void TestRecordSet::insertNotAdded()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    QFETCH(int, number);
    CASE_DB(db, setup);
    const QString count = QStringLiteral("SELECT count(*) FROM t");
    const QString rowsBefore = db->values(count);
    auto rs = db->open("t");
    const int before = rs->rowCount();
    try {
        const RecordSet::Inserted added = rs->insertRow(values);
        QVERIFY2(error.isEmpty(), "the row was accepted");
        QCOMPARE(added.outcome, outcome);
        QCOMPARE(added.row, -1);
    } catch (const DataError& e) {
        QVERIFY2(!error.isEmpty() && e.description().contains(error), qPrintable(e.description()));
        bool numbered = number == 0;
        for (const Diagnostic& d : e.diagnostics())
            numbered = numbered || d.nativeCode == number;
        QVERIFY2(numbered, qPrintable(e.description()));
    }
    QCOMPARE(rs->rowCount(), before);
    QCOMPARE(db->values(count), rowsBefore);
    QCOMPARE(db->exec(pick("DELETE FROM t", "LOCK TABLE t IN ACCESS EXCLUSIVE MODE", "DELETE FROM t")), QString());
    rs->requery();
}

// A delete reads the row under the lock and goes ahead only when the whole row is as it
// was read, also in the columns a WHERE clause cannot compare.
void TestRecordSet::deleteRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("row");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("column");   // for a conflict: a column and what the server holds
    QTest::addColumn<QVariant>("theirs");
    const QString count = QStringLiteral("SELECT count(*) FROM items");
    row("deleted") << kItems << "" << 0 << Outcome::Written << kIds << "2" << -1 << QVariant();
    row("changed meanwhile in floating point") << kItems << "UPDATE items SET price = 2.5 WHERE id = 1" << 0
                                               << Outcome::Conflict << kIds << "1,2" << int(Price) << QVariant("2.5");
    row("changed meanwhile in long text") << kItems << "UPDATE items SET note = 'longer' WHERE id = 2" << 1
                                          << Outcome::Conflict << kIds << "1,2" << int(Note) << QVariant("longer");
    row("NULL became a value meanwhile") << kItems << "UPDATE items SET made = '2020-01-01' WHERE id = 2" << 1
                                         << Outcome::Conflict << kIds << "1,2" << int(Made) << QVariant("2020-01-01");
    row("changed meanwhile in bytes")
        << "CREATE TABLE items(id int NOT NULL PRIMARY KEY, b " + pick("blob", "bytea", "varbinary(4)")
               + " NULL); INSERT INTO items VALUES (1, NULL), (2, " + pick("x'00'", "'\\x00'", "x'00'") + ")"
        << "UPDATE items SET b = " + pick("x'01'", "'\\x01'", "0x01") + " WHERE id = 2" << 1 << Outcome::Conflict << kIds
        << "1,2" << 1 << QVariant(QByteArray("\x01", 1));
    row("deleted meanwhile") << kItems << "DELETE FROM items WHERE id = 1" << 0 << Outcome::Gone << kIds << "2" << -1
                             << QVariant();
    row("duplicate rows without key")
        << "CREATE TABLE items(a int NULL, v varchar(5) NULL); INSERT INTO items VALUES (1, 'x'), (1, 'x')" << "" << 0
        << Outcome::Ambiguous << count << "2" << -1 << QVariant();
    row("rows differ only in long text")
        << "CREATE TABLE items(a int NULL, tx text NULL); INSERT INTO items VALUES (1, 'one'), (1, 'two')" << "" << 1
        << Outcome::Indistinct << count << "2" << -1 << QVariant();
    row("NULL and empty rows without key")
        << "CREATE TABLE items(a int NULL, v varchar(5) NULL); INSERT INTO items VALUES (NULL, ''), (NULL, NULL)" << "" << 1
        << Outcome::Written << "SELECT quote(v) FROM items" << "''" << -1 << QVariant();
}

void TestRecordSet::deleteRow()
{
    QFETCH(QString, setup);
    QFETCH(QString, meanwhile);
    QFETCH(int, row);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(int, column);
    QFETCH(QVariant, theirs);
    CASE_DB(db, setup);
    auto rs = db->open("items");
    const QString before = rowText(*rs, row);
    if (!meanwhile.isEmpty())
        QCOMPARE(db->exec(meanwhile), QString());
    QCOMPARE(rs->deleteRow(row), outcome);
    QCOMPARE(db->values(check), expected);
    QCOMPARE(rs->isDeleted(row), outcome == Outcome::Written || outcome == Outcome::Gone);
    QCOMPARE(rs->isDeleted(1 - row), false);
    QCOMPARE(rs->rowCount(), 2);            // indexes stay
    QCOMPARE(rowText(*rs, row), before);    // what was read stays to be seen
    QCOMPARE(rs->hasConflict(row), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict)
        QCOMPARE(rs->conflictValues(row).value(column), theirs);
}

// After a conflict the row can be shown as the server holds it and then deleted; the
// deleted row's neighbour keeps its index and stays writable.
void TestRecordSet::deleteAfterConflict()
{
    CASE_DB(db, kItems);
    auto rs = db->open("items");
    QCOMPARE(db->exec("UPDATE items SET name = 'theirs' WHERE id = 1"), QString());
    QCOMPARE(rs->deleteRow(0), Outcome::Conflict);
    QCOMPARE(rs->deleteRow(0), Outcome::Conflict);   // still checked against what was read
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->resolveConflict(0, {}, true));
    QCOMPARE(db->values(kIds), QStringLiteral("1,2"));
    QCOMPARE(rs->resolveConflict(0, {}, false), Outcome::Written);
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->deleteRow(0), Outcome::Written);
    QCOMPARE(db->values(kIds), QStringLiteral("2"));
    QCOMPARE(rs->updateRow(1, {{Name, "washer"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT name FROM items WHERE id = 2"), QStringLiteral("washer"));
}

// Rows added, changed and deleted by someone else show; deleted marks and conflicts go,
// and the next write is checked against the rows read again.
void TestRecordSet::requeryReadsAgain()
{
    CASE_DB(db, kItems);
    auto rs = db->open("items");
    QCOMPARE(rs->deleteRow(0), Outcome::Written);
    QCOMPARE(db->exec("UPDATE items SET name = 'theirs' WHERE id = 2"), QString());
    QCOMPARE(rs->updateRow(1, {{Name, "mine"}}), Outcome::Conflict);
    QCOMPARE(db->exec("INSERT INTO items(id, name) VALUES (3, 'new')"), QString());
    QCOMPARE(db->exec("INSERT INTO items(id, name) VALUES (4, 'newer')"), QString());

    rs->requery();
    QCOMPARE(rs->rowCount(), 3);
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("theirs"));
    QCOMPARE(rs->value(2, Name).toString(), QStringLiteral("newer"));
    for (int row = 0; row < rs->rowCount(); ++row) {
        QVERIFY(!rs->isDeleted(row));
        QVERIFY(!rs->hasConflict(row));
    }
    QCOMPARE(rs->updateRow(0, {{Name, "mine"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT name FROM items WHERE id = 2"), QStringLiteral("mine"));
}

void TestRecordSet::requeryFailureKeepsRows_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("error");
    const QString changed = QStringLiteral("columns have changed");
    row("table dropped") << "DROP TABLE items" << pick("no such table", "does not exist", "not found");
    row("column added", OnAse) << "ALTER TABLE items ADD extra int NULL" << changed;
    row("column added", OnSqlite | OnPg) << "ALTER TABLE items ADD COLUMN extra int" << changed;
    row("column renamed", OnSqlite | OnPg) << "ALTER TABLE items RENAME COLUMN note TO remark" << changed;
    row("column dropped", OnSqlite | OnPg) << "ALTER TABLE items DROP COLUMN price" << changed;
}

void TestRecordSet::requeryFailureKeepsRows()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, error);
    CASE_DB(db, kItems);
    auto rs = db->open("items");
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(db->exec(meanwhile), QString());
    const QString said = errorOf([&] { rs->requery(); });
    QVERIFY2(!said.isEmpty() && said.contains(error), qPrintable(said));
    QVERIFY(rs->isOpen());
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rowText(*rs, 0), QStringLiteral("1|bolt|1.5|NULL|2013-11-07"));
    QVERIFY(rs->isDeleted(1));
}

// The server lets go of the program's session between the open and the write: the write
// raises the driver's text, the row stays as it was and the record set can still be read.
void TestRecordSet::serverGoneMidEdit()
{
    ONLY_ON(OnPg | OnAse);
    CASE_DB(db, "CREATE TABLE t(id int NOT NULL PRIMARY KEY, v varchar(10) NULL); INSERT INTO t VALUES (1, 'a')");
    auto rs = db->open("t");
    QVERIFY(db->endSessions());
    QVERIFY2(!errorOf([&] { rs->updateRow(0, {{1, "b"}}); }).isEmpty(), "no error, or no driver text");
    QCOMPARE(rs->value(0, 1), QVariant(QStringLiteral("a")));
    QVERIFY(!rs->hasConflict(0));
    QVERIFY_THROWS_EXCEPTION(DataError, rs->updateRow(0, {{1, "c"}}));
}

// --- SQLite --------------------------------------------------------------------------

namespace {
const QString kSqliteItems = QStringLiteral(
    "CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price REAL, note TEXT, pic BLOB, made DATE,"
    " changed INTEGER DEFAULT 0);"
    "INSERT INTO items(id, name, price, note, pic, made) VALUES"
    " (1, 'bolt', 1.5, NULL, x'00ff', '2013-11-07'), (2, '', NULL, 'long', NULL, NULL);");
enum { Pic = 4, SqliteMade, Changed };
}

void TestRecordSet::opensWithMetadata()
{
    ONLY_ON(OnSqlite);
    CASE_DB(db, kSqliteItems);
    auto rs = db->open("items");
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
    QCOMPARE(rs->value(0, SqliteMade), QVariant(QStringLiteral("2013-11-07")));
    QCOMPARE(rs->value(0, Price), QVariant(QStringLiteral("1.5")));
    QVERIFY(!rs->value(0, Note).isValid());
    QCOMPARE(rs->value(1, Name), QVariant(QStringLiteral("")));

    rs->close();
    QVERIFY(!rs->isOpen());
    QCOMPARE(rs->rowCount(), 0);
}

// Block fetch, the fall-back for values longer than their column claims, long columns
// read in chunks, and text beyond ASCII.
void TestRecordSet::readsEveryValue_data()
{
    ONLY_ON(OnSqlite);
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

void TestRecordSet::readsEveryValue()
{
    QFETCH(QString, setup);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);
    CASE_DB(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, long TEXT, v VARCHAR(5), n INTEGER);" + setup);
    auto rs = db->open("t");
    QCOMPARE(rs->rowCount(), rows);
    QCOMPARE(rs->value(row, column).toString(), expected);
    QCOMPARE(rs->value(row, 0).toString(), QString::number(row + 1));   // rows stay in order
    QCOMPARE(rs->value(rows - 1, 0).toString(), QString::number(rows));
}

void TestRecordSet::tableNames_data()
{
    ONLY_ON(OnSqlite);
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

void TestRecordSet::tableNames()
{
    QFETCH(QString, sqliteName);
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    CASE_DB(db, "CREATE TABLE " + sqliteName + "(id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO " + sqliteName
                    + " VALUES(1, 'a')");
    if (!refusal.isEmpty()) {
        RecordSet rs;
        Connection cn;
        cn.open(db->connectionString());
        const QString said = errorOf([&] { rs.open(statement, cn); });
        QVERIFY2(said.contains(refusal), qPrintable(said));
        QVERIFY(!rs.isOpen());
        return;
    }
    auto rs = openRecordSet(db->connectionString(), statement);
    QCOMPARE(rs->value(0, 1).toString(), QStringLiteral("a"));
    QCOMPARE(rs->updateRow(0, {{1, "b"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT v FROM " + sqliteName), QStringLiteral("b"));
}

// What the base table is where the driver names none (FreeTDS on TDS 5.0). No database:
// run once, with SQLite.
void TestRecordSet::tableInStatement_data()
{
    ONLY_ON(OnSqlite);
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("table");   // "owner.name" where it names an owner
    QTest::newRow("name with space") << "SELECT * FROM [Order Lines]" << "Order Lines";
    QTest::newRow("name with ]") << "SELECT * FROM [a]]b]]]" << "a]b]";
    QTest::newRow("double quotes") << "SELECT * FROM \"say \"\"hi\"\"\"" << "say \"hi\"";
    QTest::newRow("bare name") << "SELECT * FROM items" << "items";
    QTest::newRow("any case, blanks and a semicolon") << "  select\t*  from [t] ; " << "t";
    QTest::newRow("owner in brackets") << "SELECT * FROM [bob].[o.k]" << "bob.o.k";
    QTest::newRow("bare owner") << "SELECT * FROM bob . orders" << "bob.orders";
    QTest::newRow("lone ] in brackets") << "SELECT * FROM [a]b]" << "";
    QTest::newRow("column list") << "SELECT id FROM [t]" << "";
    QTest::newRow("condition") << "SELECT * FROM [t] WHERE 1 = 1" << "";
}

void TestRecordSet::tableInStatement()
{
    QFETCH(QString, statement);
    QFETCH(QString, table);
    const NamedTable named = tableNamedIn(statement);
    QCOMPARE(named.owner.isEmpty() ? named.name : named.owner + '.' + named.name, table);
}

// No database either. The dialect each driver gets: how it quotes names, and whose tables
// it lists by bare names (ASE's database owner for ASE alone).
void TestRecordSet::quotedNames_data()
{
    ONLY_ON(OnSqlite);
    QTest::addColumn<QString>("driver");   // SQL_DRIVER_NAME
    QTest::addColumn<QString>("quoteChar");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("commonOwner");
    // FreeTDS gives ASE no quote character; the connection, not the name, says it is ASE.
    QTest::newRow("ASE through FreeTDS") << "libtdsodbc.so" << "" << "a]b" << "[a]]b]" << "dbo";
    QTest::newRow("SQLite") << "sqlite3odbc.so" << "\"" << "a\"b]" << "\"a\"\"b]\"" << "";
    QTest::newRow("PostgreSQL") << "psqlodbcw.so" << "\"" << "Order Lines" << "\"Order Lines\"" << "public";
    QTest::newRow("no quoted names") << "libother.so" << " " << "t" << "t" << "";
}

void TestRecordSet::quotedNames()
{
    QFETCH(QString, driver);
    QFETCH(QString, quoteChar);
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QFETCH(QString, commonOwner);
    registerTestDialects();
    const std::shared_ptr<const ServerDialect> dialect = dialectForDriver(driver, quoteChar);
    QCOMPARE(dialect->quote(name), quoted);
    QCOMPARE(dialect->commonOwner(), commonOwner);
}

// The row is written, and read back: a value a trigger sets shows, and the next edit of
// the same row is checked against it, not against what was first read.
void TestRecordSet::writesAndReadsBack()
{
    ONLY_ON(OnSqlite);
    CASE_DB(db, kSqliteItems + "CREATE TRIGGER stamp AFTER UPDATE OF name, price ON items BEGIN"
                               " UPDATE items SET changed = changed + 1 WHERE id = NEW.id; END;");
    auto rs = db->open("items");
    QCOMPARE(rs->updateRow(0, {{Name, "nut"}, {Price, QVariant()}}), Outcome::Written);
    QCOMPARE(db->values("SELECT name, quote(price), changed FROM items WHERE id = 1"), QStringLiteral("nut|NULL|1"));
    QCOMPARE(rs->value(0, Name).toString(), QStringLiteral("nut"));
    QVERIFY(!rs->value(0, Price).isValid());
    QCOMPARE(rs->value(0, Changed).toString(), QStringLiteral("1"));

    QCOMPARE(rs->updateRow(0, {{Changed, "10"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT changed FROM items WHERE id = 1"), QStringLiteral("10"));
    QCOMPARE(db->values("SELECT name FROM items WHERE id = 2"), QString());   // one row only
}

void TestRecordSet::misuse()
{
    ONLY_ON(OnSqlite);
    CASE_DB(db, kSqliteItems);
    auto rs = db->open("items");
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->value(2, 0));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->field(7));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(-1, {{Name, "x"}}));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->resolveConflict(0, {{Name, "x"}}, true));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->isDeleted(2));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->deleteRow(2));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{7, "x"}}));
    QCOMPARE(db->values("SELECT count(*) FROM items"), QStringLiteral("2"));
    // A deleted row keeps its index and values, and takes no further write.
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->value(1, Note).toString(), QStringLiteral("long"));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->deleteRow(1));
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->updateRow(1, {{Name, "x"}}));
    // A second open of an open record set is refused and keeps what it holds.
    Connection cn;
    cn.open(db->connectionString());
    QVERIFY_THROWS_EXCEPTION(DataError, rs->open(QStringLiteral("SELECT * FROM [items]"), cn));
    QCOMPARE(rs->rowCount(), 2);
    rs->close();
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->requery());
    QVERIFY_THROWS_EXCEPTION(UsageError, rs->insertRow({{Name, "x"}}));
}

// Typed numbers are checked against the declared precision and scale. SQLite's driver
// describes NUMERIC(10,2) as DOUBLE with scale 0 and DECIMAL(5,2) as VARCHAR(5), and its
// column catalog reports the scale as COLUMN_SIZE and 10 as DECIMAL_DIGITS: the declared
// type is what tells. A value that passes is written and kept.
void TestRecordSet::exactNumberDigits_data()
{
    ONLY_ON(OnSqlite);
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

void TestRecordSet::exactNumberDigits()
{
    QFETCH(QString, type);
    QFETCH(qulonglong, precision);
    QFETCH(int, scale);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    QFETCH(QString, problem);
    CASE_DB(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, n " + type + "); INSERT INTO t VALUES(1, 0)");
    auto rs = db->open("t");
    const Field& n = rs->field(1);
    QCOMPARE(n.size, precision);
    QCOMPARE(int(n.scale), scale);

    const CellInput bad = parseCellInput(n, refused);
    QVERIFY2(bad.error.contains(problem), qPrintable(bad.error));
    QVERIFY(!bad.value.isValid());
    const CellInput good = parseCellInput(n, accepted);
    QVERIFY2(good.error.isEmpty(), qPrintable(good.error));
    QCOMPARE(rs->updateRow(0, {{1, good.value}}), Outcome::Written);
    QCOMPARE(db->values("SELECT n FROM t"), accepted);
}

// --- PostgreSQL ----------------------------------------------------------------------

// The record set alone keeps its session (a database of its own, to count the sessions).
void TestRecordSet::sessionLivesWithTheRecordSet()
{
    ONLY_ON(OnPg);
    QString error;
    const std::unique_ptr<PgServer> server = PgServer::fixture(&error);
    QVERIFY2(server, qPrintable(error));
    PgTestDb db(*server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE \"Order Lines\"(id serial PRIMARY KEY, qty int NOT NULL);"
                     "INSERT INTO \"Order Lines\"(qty) VALUES (5), (7)"),
             QString());
    const QString sessions = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db.name() + "' AND pid <> pg_backend_pid()";
    auto rs = openRecordSet(db.connectionString(), QStringLiteral("SELECT * FROM \"Order Lines\""));
    QCOMPARE(db.scalar(sessions), QStringLiteral("1"));
    QCOMPARE(rs->tableName(), QStringLiteral("Order Lines"));
    QVERIFY(rs->field(0).key);
    QVERIFY(rs->field(0).autoIncrement);
    QVERIFY(rs->field(0).readOnly);
    QVERIFY(!rs->field(1).nullable);
    QCOMPARE(rs->updateRow(1, {{1, "8"}}), Outcome::Written);
    QCOMPARE(db.values("SELECT qty FROM \"Order Lines\" ORDER BY id"), QStringLiteral("5,8"));

    rs->close();
    // The server ends the backend a moment after the client has gone.
    QTRY_COMPARE_WITH_TIMEOUT(db.scalar(sessions), QStringLiteral("0"), 60000);
}

void TestRecordSet::wrongPasswordIsRefused()
{
    ONLY_ON(OnPg);
    QString error;
    const std::unique_ptr<PgServer> server = PgServer::fixture(&error);
    QVERIFY2(server, qPrintable(error));
    Connection cn;
    const QString said = errorOf([&] { cn.open(server->connectionString(server->defaultDatabase(), "not the password")); });
    QVERIFY2(said.contains(QLatin1String("password authentication failed")), qPrintable(said));
}

// Another session holds the row's lock: the write gives up when the lock wait runs out,
// with the server's text, writes nothing, and goes through once the lock is gone.
void TestRecordSet::lockHeldElsewhereEndsTheWait()
{
    ONLY_ON(OnPg);
    Limits shortWait;
    shortWait.lockWaitSeconds = 1;
    CASE_DB(db, "CREATE TABLE t(id int PRIMARY KEY, v varchar(10)); INSERT INTO t VALUES (1, 'a')");
    auto rs = db->open("t", shortWait);
    Connection other;
    other.open(db->connectionString());
    auto holder = std::make_unique<Transaction>(other.session()->dbc.get());
    Statement(other.session()).execDirect(QStringLiteral("SELECT * FROM t WHERE id = 1 FOR UPDATE"));
    QElapsedTimer clock;
    clock.start();
    const QString said = errorOf([&] { rs->updateRow(0, {{1, "mine"}}); });
    QVERIFY2(said.contains(QLatin1String("lock timeout")), qPrintable(said));
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));   // it did wait
    QCOMPARE(db->values("SELECT v FROM t"), QStringLiteral("a"));
    holder.reset();   // rolls back, letting the lock go
    QCOMPARE(rs->updateRow(0, {{1, "mine"}}), Outcome::Written);
    QCOMPARE(db->values("SELECT v FROM t"), QStringLiteral("mine"));
}

// --- ASE -------------------------------------------------------------------------------

namespace {
// In ASE's types (tdsserver/README.md).
const QString kPeople = QStringLiteral(
    "create table people(id int not null primary key, name varchar(40) not null, city varchar(20) null, ts timestamp);"
    "insert into people(id, name, city) values (1, 'Ann', 'Oslo'), (2, 'Bo', null);");
enum { PeopleId, PeopleName, PeopleCity, PeopleTs };
const QString kOrders = QStringLiteral(
    "create table orders(id \"numeric(10,0) identity\", item varchar(20) not null, qty int null, note varchar(20) null,"
    " ts timestamp, primary key(id));"
    "insert into orders(id, item, qty) values (1, 'bolt', 1);");
enum { OrderId, OrderItem, OrderQty, OrderNote, OrderTs };

QString hex(const QVariant& bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex().toUpper());
}

qsizetype lineWith(const QStringList& lines, const QString& text, qsizetype from = 0)
{
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].contains(text, Qt::CaseInsensitive))
            return i;
    return -1;
}
}

// The identity comes from `select @@identity` on the inserting connection, after the
// INSERT and before the commit; the row read back shows the server's row version, by which
// the new row is then written and deleted. A row another session added shows its version
// once read again.
void TestRecordSet::insertTakesIdentityAndRowVersion()
{
    ONLY_ON(OnAse);
    CASE_DB(db, kOrders);
    auto rs = db->open("orders");
    QVERIFY(rs->field(OrderId).autoIncrement);
    QVERIFY(rs->field(OrderTs).rowVersion);
    QCOMPARE(db->exec("INSERT INTO [orders] ([item]) VALUES ('theirs')"), QString());   // takes identity 2

    const qsizetype logBefore = db->wireLog().size();
    const RecordSet::Inserted added = rs->insertRow({{OrderItem, "nut"}, {OrderQty, "5"}});
    QCOMPARE(added.outcome, Outcome::Written);
    QCOMPARE(added.row, 1);
    QCOMPARE(rs->value(1, OrderId).toString(), QStringLiteral("3"));
    QCOMPARE(db->values("select item, qty, quote(note) from orders where id = 3"), QStringLiteral("nut|5|NULL"));
    QVERIFY(!rs->value(1, OrderNote).isValid());
    QCOMPARE(rs->value(1, OrderTs).toByteArray().size(), 8);
    QCOMPARE(hex(rs->value(1, OrderTs)), db->values("select hex(ts) from orders where id = 3"));

    const QStringList wire = db->wireLog().mid(logBefore);
    const qsizetype insert = lineWith(wire, QStringLiteral("INSERT INTO [orders]"));
    const qsizetype identity = lineWith(wire, QStringLiteral("select @@identity"), insert + 1);
    const qsizetype commit = lineWith(wire, QStringLiteral("COMMIT"), identity + 1);
    QVERIFY2(insert >= 0 && identity > insert && commit > identity, qPrintable(wire.join('\n')));
    QVERIFY2(lineWith(wire, QStringLiteral("COMMIT")) == commit, qPrintable(wire.join('\n')));

    QCOMPARE(rs->updateRow(1, {{OrderQty, "6"}}), Outcome::Written);
    QCOMPARE(db->values("select qty from orders where id = 3"), QStringLiteral("6"));
    QCOMPARE(hex(rs->value(1, OrderTs)), db->values("select hex(ts) from orders where id = 3"));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(db->values("select id from orders order by id"), QStringLiteral("1,2"));

    rs->requery();
    QCOMPARE(rs->value(1, OrderItem).toString(), QStringLiteral("theirs"));
    QCOMPARE(hex(rs->value(1, OrderTs)), db->values("select hex(ts) from orders where id = 2"));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(db->values("select id from orders"), QStringLiteral("1"));
}

// The row version tells any change, also one that wrote the same values back: the
// conflict shows what the server holds, its new version included, and the row what was read.
void TestRecordSet::rowVersionTellsAChange_data()
{
    ONLY_ON(OnAse);
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("changed meanwhile") << "UPDATE [people] SET [city] = 'Paris' WHERE [id] = 1";
    QTest::newRow("written again unchanged") << "UPDATE [people] SET [city] = [city] WHERE [id] = 1";
}

void TestRecordSet::rowVersionTellsAChange()
{
    QFETCH(QString, meanwhile);
    CASE_DB(db, kPeople);
    auto rs = db->open("people");
    const QVariant versionRead = rs->value(0, PeopleTs);
    QCOMPARE(db->exec(meanwhile), QString());
    QCOMPARE(rs->deleteRow(0), Outcome::Conflict);
    QCOMPARE(db->values("select id from people order by id"), QStringLiteral("1,2"));
    const QList<QVariant> theirs = rs->conflictValues(0);
    QCOMPARE(hex(theirs.value(PeopleTs)), db->values("select hex(ts) from people where id = 1"));
    QVERIFY(theirs.value(PeopleTs) != versionRead);
    QCOMPARE(rs->value(0, PeopleTs), versionRead);
    QCOMPARE(theirs.value(PeopleCity).toString(), db->values("select city from people where id = 1"));
}

int main(int argc, char** argv)
{
    // The back-end comes first; QtTest reads the rest.
    const std::optional<Backend> backend = argc > 1 ? backendNamed(QString::fromLocal8Bit(argv[1])) : std::nullopt;
    if (!backend) {
        std::fprintf(stderr, "usage: %s sqlite|pg|tds [QtTest options]\n", argv[0]);
        return 2;
    }
    std::vector<char*> args(argv, argv + argc);
    args.erase(args.begin() + 1);
    int count = int(args.size());
    QCoreApplication app(count, args.data());
    TestRecordSet test(*backend);
    return QTest::qExec(&test, count, args.data());
}

#include "tst_recordset.moc"
