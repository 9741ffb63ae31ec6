// Adding, deleting and reading rows again through the real FreeTDS driver (TDS 5.0)
// against the TDS 5.0 test server, where ASE's behaviour matters: identity values from
// @@identity, the row version (`timestamp`) the server writes, its refusals by number,
// and tables without a key. The other session is the same driver on a second connection;
// the SQLite file behind the server is read directly to see what was stored.
#include "odbcredirect.h"
#include "recordsets.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/dataerror.h"
#include "connection/dataaccess/recordset.h"
#include "connection/dataaccess/statement.h"

#include <QtTest>

using namespace dataaccess;

namespace {
// The server's database "test", in ASE's types (tests/tdsserver/README.md).
const char* kSchema =
    "create table people(id int not null primary key, name varchar(40) not null, city varchar(20) null, ts timestamp);"
    "insert into people(id, name, city) values (1, 'Ann', 'Oslo'), (2, 'Bo', null);"
    "create table orders(id \"numeric(10,0) identity\", item varchar(20) not null, qty int null,"
    "  note varchar(20) null, ts timestamp, primary key(id));"
    "insert into orders(id, item, qty) values (1, 'bolt', 1);"
    "create table log(msg varchar(20) null, n int null);"
    "insert into log values ('same', 1), ('same', 1);";
enum { PeopleId, PeopleName, PeopleCity, PeopleTs };
enum { OrderId, OrderItem, OrderQty, OrderNote, OrderTs };

struct TdsFixture {
    TdsFixture()
    {
        error = db.exec(QString::fromUtf8(kSchema));
        if (!error.isEmpty())
            return;
        TdsServer::Options options;
        options.databases = {{QStringLiteral("test"), db.path()}};
        if (!server.start(options))
            error = server.error();
    }
    bool ready() const { return error.isEmpty(); }
    QString connectionString() const
    {
        return BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("sa"),
                                     QStringLiteral("secret"), QStringLiteral("test"));
    }
    std::unique_ptr<RecordSet> open(const QString& table) const
    {
        return openRecordSet(connectionString(), QStringLiteral("SELECT * FROM [%1]").arg(table));
    }
    // Another user's program: its own connection through the same driver.
    void otherSession(const QString& sql) const
    {
        Connection cn;
        cn.open(connectionString());
        Statement st(cn.session());
        st.execDirect(sql);
    }
    QString storedVersion(const QString& table, int id) { return db.scalar(QStringLiteral("select hex(ts) from %1 where id = %2").arg(table).arg(id)); }

    SqliteDb db;
    TdsServer server;
    QString error;
};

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

Q_DECLARE_METATYPE(dataaccess::Outcome)

class TestRecordSetTds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void insertTakesIdentityAndRowVersion();
    void insertRefused_data();
    void insertRefused();
    void insertWithoutKey_data();
    void insertWithoutKey();
    void deleteRow_data();
    void deleteRow();
    void requeryShowsOtherSessionsRows();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestRecordSetTds::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::RealFreeTds);
}

// The identity comes from `select @@identity` on the inserting connection, after the
// INSERT and before the commit; the row read back shows the server's row version, by which
// the new row can then be written and deleted.
void TestRecordSetTds::insertTakesIdentityAndRowVersion()
{
    TdsFixture fx;
    QVERIFY2(fx.ready(), qPrintable(fx.error));
    auto rs = fx.open(QStringLiteral("orders"));
    QVERIFY(rs->field(OrderId).autoIncrement);
    QVERIFY(rs->field(OrderTs).rowVersion);
    fx.otherSession(QStringLiteral("INSERT INTO [orders] ([item]) VALUES ('theirs')"));   // takes identity 2

    const qsizetype logBefore = fx.server.wireLog().size();
    const RecordSet::Inserted added = rs->insertRow({{OrderItem, QStringLiteral("nut")}, {OrderQty, QStringLiteral("5")}});
    QCOMPARE(added.outcome, Outcome::Written);
    QCOMPARE(added.row, 1);
    QCOMPARE(rs->value(1, OrderId).toString(), QStringLiteral("3"));
    QCOMPARE(fx.db.scalar("select item || ' ' || qty || ' ' || quote(note) from orders where id = 3"),
             QStringLiteral("nut 5 NULL"));
    QVERIFY(!rs->value(1, OrderNote).isValid());
    QCOMPARE(rs->value(1, OrderTs).toByteArray().size(), 8);
    QCOMPARE(hex(rs->value(1, OrderTs)), fx.storedVersion(QStringLiteral("orders"), 3));

    const QStringList wire = fx.server.wireLog().mid(logBefore);
    const qsizetype insert = lineWith(wire, QStringLiteral("INSERT INTO [orders]"));
    const qsizetype identity = lineWith(wire, QStringLiteral("select @@identity"), insert + 1);
    const qsizetype commit = lineWith(wire, QStringLiteral("COMMIT"), identity + 1);
    QVERIFY2(insert >= 0 && identity > insert && commit > identity, qPrintable(wire.join('\n')));
    QVERIFY2(lineWith(wire, QStringLiteral("COMMIT")) == commit, qPrintable(wire.join('\n')));

    QCOMPARE(rs->updateRow(1, {{OrderQty, QStringLiteral("6")}}), Outcome::Written);
    QCOMPARE(fx.db.scalar("select qty from orders where id = 3"), QStringLiteral("6"));
    QCOMPARE(hex(rs->value(1, OrderTs)), fx.storedVersion(QStringLiteral("orders"), 3));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(fx.db.scalar("select group_concat(id) from orders"), QStringLiteral("1,2"));
}

// The server's refusal arrives with its number and text; nothing is added, and no
// transaction is left open (the file can be written at once).
void TestRecordSetTds::insertRefused_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("duplicate key") << Values{{PeopleId, "1"}, {PeopleName, "Cy"}} << 2601
                                   << "Attempt to insert duplicate key row";
    QTest::newRow("NULL into NOT NULL") << Values{{PeopleId, "3"}, {PeopleName, QVariant()}} << 515
                                        << "does not allow nulls";
    QTest::newRow("NOT NULL column left out") << Values{{PeopleId, "3"}, {PeopleCity, "Rome"}} << 515
                                              << "does not allow nulls";
}

void TestRecordSetTds::insertRefused()
{
    QFETCH(Values, values);
    QFETCH(int, number);
    QFETCH(QString, text);
    TdsFixture fx;
    QVERIFY2(fx.ready(), qPrintable(fx.error));
    auto rs = fx.open(QStringLiteral("people"));
    try {
        rs->insertRow(values);
        QFAIL("the row was accepted");
    } catch (const DataError& e) {
        bool numbered = false;
        for (const Diagnostic& d : e.diagnostics())
            numbered = numbered || d.nativeCode == number;
        QVERIFY2(numbered && e.description().contains(text), qPrintable(e.description()));
    }
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(fx.db.scalar("select count(*) from people"), QStringLiteral("2"));
    QCOMPARE(fx.db.exec("update people set city = 'Bergen' where id = 2"), QString());
    // The connection is fit for the next row.
    QCOMPARE(rs->insertRow({{PeopleId, QStringLiteral("3")}, {PeopleName, QStringLiteral("Cy")}}).row, 2);
    QCOMPARE(fx.db.scalar("select name from people where id = 3"), QStringLiteral("Cy"));
}

// A table without a key: the new row is looked for by the values given, and added only
// when they find it alone.
void TestRecordSetTds::insertWithoutKey_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("stored");   // the table afterwards
    QTest::newRow("a row like another") << Values{{0, "same"}, {1, "1"}} << Outcome::Ambiguous
                                        << "same 1,same 1";
    QTest::newRow("a row of its own") << Values{{0, "other"}, {1, "2"}} << Outcome::Written
                                      << "other 2,same 1,same 1";
    QTest::newRow("a value left to the server") << Values{{0, "other"}} << Outcome::Written
                                                << "other NULL,same 1,same 1";
    // Its own row, but the value given finds the others as well: which is new cannot be told.
    QTest::newRow("the value given is another row's too") << Values{{0, "same"}} << Outcome::Ambiguous
                                                          << "same 1,same 1";
}

void TestRecordSetTds::insertWithoutKey()
{
    QFETCH(Values, values);
    QFETCH(Outcome, outcome);
    QFETCH(QString, stored);
    TdsFixture fx;
    QVERIFY2(fx.ready(), qPrintable(fx.error));
    auto rs = fx.open(QStringLiteral("log"));
    const RecordSet::Inserted added = rs->insertRow(values);
    QCOMPARE(added.outcome, outcome);
    QCOMPARE(added.row, outcome == Outcome::Written ? 2 : -1);
    QCOMPARE(rs->rowCount(), outcome == Outcome::Written ? 3 : 2);
    QCOMPARE(fx.db.scalar("select group_concat(r) from (select msg || ' ' || coalesce(n, 'NULL') r from log order by 1)"),
             stored);
    if (outcome == Outcome::Written) {
        QCOMPARE(rs->value(2, 0), values.value(0));
        QCOMPARE(rs->value(2, 1), values.value(1));
    }
}

void TestRecordSetTds::deleteRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("meanwhile");   // the other session's statement
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("check");       // SQL on the file afterwards
    QTest::addColumn<QString>("expected");
    const QString ids = QStringLiteral("select group_concat(id) from people");
    QTest::newRow("deleted") << "people" << "" << Outcome::Written << ids << "2";
    QTest::newRow("changed meanwhile") << "people" << "UPDATE [people] SET [city] = 'Paris' WHERE [id] = 1"
                                       << Outcome::Conflict << ids << "1,2";
    QTest::newRow("written again unchanged: the row version tells")
        << "people" << "UPDATE [people] SET [city] = [city] WHERE [id] = 1" << Outcome::Conflict << ids << "1,2";
    QTest::newRow("deleted meanwhile") << "people" << "DELETE FROM [people] WHERE [id] = 1" << Outcome::Gone
                                       << ids << "2";
    QTest::newRow("duplicate rows without key") << "log" << "" << Outcome::Ambiguous
                                                << "select count(*) from log" << "2";
}

void TestRecordSetTds::deleteRow()
{
    QFETCH(QString, table);
    QFETCH(QString, meanwhile);
    QFETCH(Outcome, outcome);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    TdsFixture fx;
    QVERIFY2(fx.ready(), qPrintable(fx.error));
    auto rs = fx.open(table);
    const QVariant versionRead = table == QLatin1String("people") ? rs->value(0, PeopleTs) : QVariant();
    if (!meanwhile.isEmpty())
        fx.otherSession(meanwhile);
    QCOMPARE(rs->deleteRow(0), outcome);
    QCOMPARE(fx.db.scalar(check), expected);
    QCOMPARE(rs->isDeleted(0), outcome == Outcome::Written || outcome == Outcome::Gone);
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->hasConflict(0), outcome == Outcome::Conflict);
    if (outcome == Outcome::Conflict) {
        // What the server holds now, its new row version included; the row still shows what was read.
        const QList<QVariant> theirs = rs->conflictValues(0);
        QCOMPARE(hex(theirs.value(PeopleTs)), fx.storedVersion(QStringLiteral("people"), 1));
        QVERIFY(theirs.value(PeopleTs) != versionRead);
        QCOMPARE(rs->value(0, PeopleTs), versionRead);
        QCOMPARE(theirs.value(PeopleCity).toString(), fx.db.scalar("select city from people where id = 1"));
    }
}

// Another session's new row shows after a requery, with its row version, and can be
// deleted; the deleted mark of the row read before goes.
void TestRecordSetTds::requeryShowsOtherSessionsRows()
{
    TdsFixture fx;
    QVERIFY2(fx.ready(), qPrintable(fx.error));
    auto rs = fx.open(QStringLiteral("people"));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    fx.otherSession(QStringLiteral("INSERT INTO [people] ([id], [name]) VALUES (3, 'Cy')"));
    QCOMPARE(rs->rowCount(), 2);
    rs->requery();
    QCOMPARE(rs->rowCount(), 2);
    QCOMPARE(rs->value(1, PeopleId).toString(), QStringLiteral("3"));
    QCOMPARE(rs->value(1, PeopleName).toString(), QStringLiteral("Cy"));
    QCOMPARE(hex(rs->value(1, PeopleTs)), fx.storedVersion(QStringLiteral("people"), 3));
    QVERIFY(!rs->isDeleted(1));
    QCOMPARE(rs->deleteRow(1), Outcome::Written);
    QCOMPARE(fx.db.scalar("select group_concat(id) from people"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestRecordSetTds)
#include "tst_recordset_tds.moc"
