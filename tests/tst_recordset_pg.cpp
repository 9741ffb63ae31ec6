// The record set against a real PostgreSQL server on loopback (the "pg" fixture), through
// the ODBC driver name "FreeTDS" redirected to the PostgreSQL driver. The second session
// that changes rows meanwhile is psql.
#include "odbcredirect.h"
#include "pgserver.h"
#include "recordsets.h"

#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/dataerror.h"
#include "connection/dataaccess/recordset.h"
#include "connection/dataaccess/statement.h"
#include "connection/dataaccess/transaction.h"
#include "editor/cellinput.h"

#include <QtTest>

using namespace dataaccess;

namespace {
std::unique_ptr<RecordSet> openTable(const QString& connectionString, const QString& statement)
{
    return openRecordSet(connectionString, statement);
}

}

Q_DECLARE_METATYPE(dataaccess::Outcome)

class TestRecordSetPg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sessionLivesWithTheRecordSet();
    void wrongPasswordIsRefused();
    void typesRoundTrip_data();
    void typesRoundTrip();
    void conflictFromSecondSession();
    void keyFromUniqueIndex();
    void changeSeenOnEveryType_data();
    void changeSeenOnEveryType();
    void lockHeldElsewhereEndsTheWait();
    void serverStoppedMidEdit();
    void insertRow_data();
    void insertRow();
    void insertNotAdded_data();
    void insertNotAdded();
    void deleteRow_data();
    void deleteRow();
    void requeryReadsAgain();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
    std::unique_ptr<PgServer> m_server;
};

void TestRecordSetPg::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::PostgreSql);
    QString error;
    m_server = PgServer::fixture(&error);
    QVERIFY2(m_server, qPrintable(error));
}

void TestRecordSetPg::sessionLivesWithTheRecordSet()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE \"Order Lines\"(id serial PRIMARY KEY, qty int NOT NULL);"
                     "INSERT INTO \"Order Lines\"(qty) VALUES (5), (7)"),
             QString());
    const QString sessions = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db.name() + "' AND pid <> pg_backend_pid()";
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM \"Order Lines\""));
    QCOMPARE(db.scalar(sessions), QStringLiteral("1"));
    QCOMPARE(rs->tableName(), QStringLiteral("Order Lines"));
    QVERIFY(rs->field(0).key);
    QVERIFY(rs->field(0).autoIncrement);
    QVERIFY(rs->field(0).readOnly);
    QVERIFY(!rs->field(1).nullable);
    QCOMPARE(rs->updateRow(1, {{1, QStringLiteral("8")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT string_agg(qty::text, ',' ORDER BY id) FROM \"Order Lines\""), QStringLiteral("5,8"));

    rs->close();
    // The server ends the backend a moment after the client has gone.
    QTRY_COMPARE_WITH_TIMEOUT(db.scalar(sessions), QStringLiteral("0"), 10000);
}

void TestRecordSetPg::wrongPasswordIsRefused()
{
    Connection cn;
    try {
        cn.open(m_server->connectionString(m_server->defaultDatabase(), QStringLiteral("not the password")));
        QFAIL("a wrong password connected");
    } catch (const DataError& e) {
        QVERIFY2(e.description().contains(QLatin1String("password authentication failed")), qPrintable(e.description()));
    }
}

// Values read show in the server's text form, written back unchanged they find the row
// (no false conflict), and new values typed by the user land in the column exactly.
void TestRecordSetPg::typesRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QString>("typed");       // what the user types next
    QTest::addColumn<QString>("stored");      // the column as text afterwards (char drops its padding)
    QTest::newRow("numeric") << "numeric(10,3)" << "12.5" << QVariant(QStringLiteral("12.500")) << "-0.25" << "-0.250";
    QTest::newRow("timestamp") << "timestamp(6)" << "'2013-11-07 10:20:30.123456'"
                               << QVariant(QStringLiteral("2013-11-07 10:20:30.123456")) << "2020-02-29T23:59:59.5"
                               << "2020-02-29 23:59:59.5";
    QTest::newRow("date") << "date" << "'2013-11-07'" << QVariant(QStringLiteral("2013-11-07")) << "2012-02-29" << "2012-02-29";
    QTest::newRow("bytea") << "bytea" << "'\\x00ff41'" << QVariant(QByteArray("\x00\xff\x41", 3)) << "0x0102" << "\\x0102";
    QTest::newRow("boolean") << "boolean" << "true" << QVariant(QStringLiteral("1")) << "false" << "false";
    QTest::newRow("char pads") << "char(5)" << "'ab'" << QVariant(QStringLiteral("ab   ")) << "xyz" << "xyz";
    QTest::newRow("text") << "text" << "'long text'" << QVariant(QStringLiteral("long text")) << "" << "";
    QTest::newRow("bigint") << "bigint" << "9000000000" << QVariant(QStringLiteral("9000000000"))
                            << "-9223372036854775808" << "-9223372036854775808";
    QTest::newRow("double") << "double precision" << "2.25" << QVariant(QStringLiteral("2.25")) << "1e-3" << "0.001";
    QTest::newRow("non-ASCII varchar") << "varchar(10)" << "'Grüße'" << QVariant(QStringLiteral("Grüße")) << "中文" << "中文";
}

void TestRecordSetPg::typesRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QVariant, shown);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(id int PRIMARY KEY, c " + type + ", other varchar(5));"
                     "INSERT INTO t VALUES (1, " + literal + ", 'a')"),
             QString());
    // The bar tells empty text from psql's empty output for no row.
    const QString column = QStringLiteral("SELECT c::text || '|' FROM t");
    const QString before = db.scalar(column);
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    QCOMPARE(rs->value(0, 1), shown);

    QCOMPARE(rs->updateRow(0, {{2, QStringLiteral("b")}}), Outcome::Written);
    QCOMPARE(rs->updateRow(0, {{1, shown}}), Outcome::Written);
    QCOMPARE(db.scalar(column), before);
    QCOMPARE(rs->value(0, 1), shown);

    const CellInput in = parseCellInput(rs->field(1), typed);
    QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
    QCOMPARE(rs->updateRow(0, {{1, in.value}}), Outcome::Written);
    QCOMPARE(db.scalar(column), stored + '|');
    QCOMPARE(rs->updateRow(0, {{2, QStringLiteral("c")}}), Outcome::Written);   // re-read: no conflict
}

void TestRecordSetPg::conflictFromSecondSession()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(id int PRIMARY KEY, v varchar(10), n numeric(5,2));"
                     "INSERT INTO t VALUES (1, 'a', 1.5), (2, 'b', NULL)"),
             QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    QCOMPARE(db.exec("UPDATE t SET n = 2.25 WHERE id = 1"), QString());
    const QMap<int, QVariant> mine{{2, QStringLiteral("3.00")}};
    QCOMPARE(rs->updateRow(0, mine), Outcome::Conflict);
    QCOMPARE(rs->conflictValues(0).value(2), QVariant(QStringLiteral("2.25")));
    QCOMPARE(db.scalar("SELECT n FROM t WHERE id = 1"), QStringLiteral("2.25"));
    QCOMPARE(rs->resolveConflict(0, mine, true), Outcome::Written);
    QCOMPARE(db.scalar("SELECT n FROM t WHERE id = 1"), QStringLiteral("3.00"));

    QCOMPARE(db.exec("DELETE FROM t WHERE id = 2"), QString());
    QCOMPARE(rs->updateRow(1, {{1, QStringLiteral("x")}}), Outcome::Gone);
}

void TestRecordSetPg::keyFromUniqueIndex()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(a int, code varchar(5) NOT NULL, v text);"
                     "CREATE UNIQUE INDEX t_a ON t(a); CREATE UNIQUE INDEX t_code ON t(code);"
                     "INSERT INTO t VALUES (1, 'x', 'same'), (2, 'y', 'same')"),
             QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    QVERIFY(!rs->field(0).key);   // unique, but may be NULL
    QVERIFY(rs->field(1).key);
    QVERIFY(!rs->field(2).comparable);
    QCOMPARE(rs->updateRow(1, {{2, QStringLiteral("changed")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT string_agg(v, ',' ORDER BY a) FROM t"), QStringLiteral("same,changed"));
}

// A server of its own, stopped between the open and the write: the write raises the
// driver's text, the row stays as it was and the record set can still be read.
// Someone else changes the very cell being edited, in a column whose values a WHERE
// clause cannot compare (text, double precision, bytea): still a conflict.
void TestRecordSetPg::changeSeenOnEveryType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<QVariant>("mine");
    QTest::newRow("text") << "text" << "'a'" << "'b'" << QVariant(QStringLiteral("c"));
    QTest::newRow("double precision") << "double precision" << "1.5" << "2.5" << QVariant(QStringLiteral("3.5"));
    QTest::newRow("bytea") << "bytea" << "'\\x00'" << "'\\x01'" << QVariant(QByteArray("\x02", 1));
}

void TestRecordSetPg::changeSeenOnEveryType()
{
    QFETCH(QString, type);
    QFETCH(QString, before);
    QFETCH(QString, theirs);
    QFETCH(QVariant, mine);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(id int PRIMARY KEY, v " + type + "); INSERT INTO t VALUES (1, " + before + ")"),
             QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    QCOMPARE(db.exec("UPDATE t SET v = " + theirs + " WHERE id = 1"), QString());
    QCOMPARE(rs->updateRow(0, {{1, mine}}), Outcome::Conflict);
    QCOMPARE(db.scalar("SELECT v = " + theirs + " FROM t"), QStringLiteral("t"));
}

// Another session holds the row's lock: the write gives up after the lock wait with the
// server's text, writes nothing, and goes through once the lock is gone.
void TestRecordSetPg::lockHeldElsewhereEndsTheWait()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(id int PRIMARY KEY, v varchar(10)); INSERT INTO t VALUES (1, 'a')"), QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    Connection other;
    other.open(db.connectionString());
    auto holder = std::make_unique<Transaction>(other.session()->dbc.get());
    {
        Statement lock(other.session());
        lock.execDirect(QStringLiteral("SELECT * FROM t WHERE id = 1 FOR UPDATE"));
    }
    QElapsedTimer clock;
    clock.start();
    try {
        rs->updateRow(0, {{1, QStringLiteral("mine")}});
        QFAIL("written past another session's lock");
    } catch (const DataError& e) {
        QVERIFY2(e.description().contains(QLatin1String("lock")), qPrintable(e.description()));
    }
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 9000 && waited < 20000, qPrintable(QString::number(waited)));
    holder.reset();   // rolls back, letting the lock go
    QCOMPARE(rs->updateRow(0, {{1, QStringLiteral("mine")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT v FROM t"), QStringLiteral("mine"));
}

void TestRecordSetPg::serverStoppedMidEdit()
{
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<PgServer> server = PgServer::startPrivate(dir.path(), &error);
    QVERIFY2(server, qPrintable(error));
    QCOMPARE(server->exec(server->defaultDatabase(), "CREATE TABLE t(id int PRIMARY KEY, v varchar(10));"
                                                     "INSERT INTO t VALUES (1, 'a')"),
             QString());
    auto rs = openTable(server->connectionString(server->defaultDatabase()), QStringLiteral("SELECT * FROM t"));
    QVERIFY(server->stop());
    try {
        rs->updateRow(0, {{1, QStringLiteral("b")}});
        QFAIL("a write reached a stopped server");
    } catch (const DataError& e) {
        QVERIFY2(!e.description().isEmpty(), "no driver text");
    }
    QCOMPARE(rs->value(0, 1), QVariant(QStringLiteral("a")));
    QVERIFY(!rs->hasConflict(0));
    QVERIFY_THROWS_EXCEPTION(DataError, rs->updateRow(0, {{1, QStringLiteral("c")}}));
}

// The new row as the server made it: a serial, a sequence default or an identity column
// returned by the INSERT, defaults and what a trigger set. It is found again by what was
// read back: deleting it deletes it.
void TestRecordSetPg::insertRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("shown");      // the new row, cells joined by "|"
    QTest::addColumn<QString>("check");      // psql afterwards
    QTest::addColumn<QString>("expected");
    QTest::newRow("serial key, default and trigger")
        << "CREATE TABLE t(id serial PRIMARY KEY, v varchar(10) NOT NULL, made text DEFAULT 'dflt', stamp text);"
           "CREATE FUNCTION st() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.stamp := upper(NEW.v); RETURN NEW; END$$;"
           "CREATE TRIGGER s BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION st();"
           "INSERT INTO t(v) VALUES ('a'), ('b')"
        << Values{{1, "x"}} << "3|x|dflt|X" << "SELECT v || made || stamp FROM t WHERE id = 3" << "xdfltX";
    QTest::newRow("key from a sequence default")
        << "CREATE SEQUENCE s START 100; CREATE TABLE t(id int PRIMARY KEY DEFAULT nextval('s'), v text)"
        << Values{{1, "x"}} << "100|x" << "SELECT v FROM t WHERE id = 100" << "x";
    QTest::newRow("identity column") << "CREATE TABLE t(id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, v text)"
                                     << Values{{1, "x"}} << "1|x" << "SELECT id FROM t" << "1";
    QTest::newRow("no key: a default tells the new row apart")
        << "CREATE TABLE t(a int, v varchar(5) DEFAULT 'd'); INSERT INTO t VALUES (1, 'e')" << Values{{0, "1"}}
        << "1|d" << "SELECT string_agg(v, ',' ORDER BY v) FROM t" << "d,e";
    QTest::newRow("nothing given: every default") << "CREATE TABLE t(id serial PRIMARY KEY, v varchar(5) DEFAULT 'd')"
                                                  << Values{} << "1|d" << "SELECT count(*) FROM t" << "1";
    QTest::newRow("bytes, and NULL given over a default")
        << "CREATE TABLE t(id int PRIMARY KEY, b bytea, n text DEFAULT 'd')"
        << Values{{0, "1"}, {1, QByteArray("\x00\xff", 2)}, {2, QVariant()}} << "1|0x00ff|NULL"
        << "SELECT encode(b, 'hex') || coalesce(n, ' and NULL') FROM t" << "00ff and NULL";
}

void TestRecordSetPg::insertRow()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(QString, shown);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    const int before = rs->rowCount();
    const RecordSet::Inserted added = rs->insertRow(values);
    QCOMPARE(added.outcome, Outcome::Written);
    QCOMPARE(added.row, before);
    QCOMPARE(rs->rowCount(), before + 1);
    QCOMPARE(rowText(*rs, added.row), shown);
    QCOMPARE(db.scalar(check), expected);

    QCOMPARE(rs->deleteRow(added.row), Outcome::Written);
    QVERIFY(rs->isDeleted(added.row));
    QCOMPARE(db.scalar("SELECT count(*) FROM t"), QString::number(before));
}

// Nothing is added, and no transaction is left open: psql can lock the table at once.
void TestRecordSetPg::insertNotAdded_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Values>("values");
    QTest::addColumn<Outcome>("outcome");   // when no error is expected
    QTest::addColumn<QString>("error");           // part of the error's text, or empty
    const QString keyed = QStringLiteral("CREATE TABLE t(id int PRIMARY KEY, v varchar(5) NOT NULL); INSERT INTO t VALUES (1, 'a')");
    QTest::newRow("duplicate key") << keyed << Values{{0, "1"}, {1, "b"}} << Outcome::Written
                                   << "duplicate key value violates unique constraint";
    QTest::newRow("NULL where none is allowed") << keyed << Values{{0, "2"}, {1, QVariant()}} << Outcome::Written
                                                << "null value in column";
    QTest::newRow("a trigger skips the row")
        << keyed + ";CREATE FUNCTION skip() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$;"
                   "CREATE TRIGGER s BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION skip()"
        << Values{{0, "2"}, {1, "b"}} << Outcome::Written << "would have added 0 rows";
}

void TestRecordSetPg::insertNotAdded()
{
    QFETCH(QString, setup);
    QFETCH(Values, values);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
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
    QCOMPARE(db.scalar("SELECT count(*) FROM t"), QString::number(before));
    QCOMPARE(db.exec("SET lock_timeout = '2s'; LOCK TABLE t IN ACCESS EXCLUSIVE MODE"), QString());
}

void TestRecordSetPg::deleteRow_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("meanwhile");   // psql, after the open
    QTest::addColumn<int>("row");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("left");        // the ids left afterwards
    QTest::addColumn<int>("column");          // for a conflict: a column and what the server holds
    QTest::addColumn<QVariant>("theirs");
    const QString table = QStringLiteral("CREATE TABLE t(id int PRIMARY KEY, v text, f double precision, b bytea);"
                                         "INSERT INTO t VALUES (1, 'a', 1.5, NULL), (2, 'b', NULL, '\\x00')");
    QTest::newRow("deleted") << table << "" << 0 << Outcome::Written << "2" << -1 << QVariant();
    QTest::newRow("changed meanwhile in text") << table << "UPDATE t SET v = 'theirs' WHERE id = 1" << 0
                                               << Outcome::Conflict << "1,2" << 1 << QVariant(QStringLiteral("theirs"));
    QTest::newRow("changed meanwhile in bytea") << table << "UPDATE t SET b = '\\x01' WHERE id = 2" << 1
                                                << Outcome::Conflict << "1,2" << 3 << QVariant(QByteArray("\x01", 1));
    QTest::newRow("deleted meanwhile") << table << "DELETE FROM t WHERE id = 1" << 0 << Outcome::Gone << "2" << -1
                                       << QVariant();
    QTest::newRow("duplicate rows without key")
        << "CREATE TABLE t(id int, v varchar(5)); INSERT INTO t VALUES (1, 'x'), (1, 'x')" << "" << 0
        << Outcome::Ambiguous << "1,1" << -1 << QVariant();
}

void TestRecordSetPg::deleteRow()
{
    QFETCH(QString, setup);
    QFETCH(QString, meanwhile);
    QFETCH(int, row);
    QFETCH(Outcome, outcome);
    QFETCH(QString, left);
    QFETCH(int, column);
    QFETCH(QVariant, theirs);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec(setup), QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    if (!meanwhile.isEmpty())
        QCOMPARE(db.exec(meanwhile), QString());
    QCOMPARE(rs->deleteRow(row), outcome);
    QCOMPARE(db.scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM t"), left);
    QCOMPARE(rs->isDeleted(row), outcome == Outcome::Written || outcome == Outcome::Gone);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->hasConflict(row), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict)
        QCOMPARE(rs->conflictValues(row).value(column), theirs);
}

// Another session's rows show after a requery; the deleted mark goes with the row.
void TestRecordSetPg::requeryReadsAgain()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE t(id serial PRIMARY KEY, v text); INSERT INTO t(v) VALUES ('a'), ('b')"), QString());
    auto rs = openTable(db.connectionString(), QStringLiteral("SELECT * FROM t"));
    QCOMPARE(rs->deleteRow(0), Outcome::Written);
    QCOMPARE(db.exec("INSERT INTO t(v) VALUES ('theirs')"), QString());
    QCOMPARE(rs->rowCount(), 2);
    rs->requery();
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rowText(*rs, 0) + ' ' + rowText(*rs, 1), QStringLiteral("2|b 3|theirs"));
    QVERIFY(!rs->isDeleted(0));
    QCOMPARE(rs->updateRow(1, {{1, QStringLiteral("mine")}}), Outcome::Written);
    QCOMPARE(db.scalar("SELECT v FROM t WHERE id = 3"), QStringLiteral("mine"));

    QCOMPARE(db.exec("ALTER TABLE t ADD COLUMN extra int"), QString());
    QVERIFY_THROWS_EXCEPTION(DataError, rs->requery());
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rowText(*rs, 1), QStringLiteral("3|mine"));
}

QTEST_GUILESS_MAIN(TestRecordSetPg)
#include "tst_recordset_pg.moc"
