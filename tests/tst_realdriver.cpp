// The program through the real FreeTDS driver, by the name Debian registers it under, with
// the connection string the program builds, against the TDS 5.0 test server: what a user
// does, from testing the connection to editing rows, where ASE's behaviour matters.
#include "editordriver.h"
#include "freeport.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "connection/connectiondetails.h"
#include "dataaccess/connection.h"
#include "dataaccess/limits.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/recordset.h"
#include "dataaccess/statement.h"
#include "connection/form1.h"
#include "editor/datagrid.h"
#include "editor/form3.h"
#include "editor/recordsetmodel.h"
#include "tables/form2.h"

#include "style/waitpanel.h"
#include "tables/sybasease.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <csignal>
#include <QScopeGuard>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>
#include <thread>

namespace {
// The server's database "test": ASE types declared in the SQLite file (tdsserver).
const char* kSchema =
    "create table people(id int not null primary key, name varchar(40) not null, city varchar(20) null,"
    "  credit numeric(10,2) null, ts timestamp);"
    "insert into people(id, name, city, credit) values (1, 'Ann', 'Oslo', 10.50), (2, 'Bo', null, null),"
    "  (3, 'Cy', 'Rome', 0);"
    "create table kinds(id \"numeric(10,0) identity\", c char(4) not null, u univarchar(10) null, d datetime null,"
    "  m money null, f float null, b bit not null, bin varbinary(4) null, t text null, ts timestamp,"
    "  primary key(id));"
    "insert into kinds(id, c, u, d, m, f, b, bin, t) values (1, 'ab', 'Grüße', '2013-11-07 10:20:30.000', 12.3400,"
    "  1.5, 1, X'00FF', 'long text');"
    "create table log(msg varchar(20) null, n int null);"
    "insert into log values ('same', 1), ('same', 1);"
    "create table audit(n int not null);"
    "insert into audit values (0);"
    // The server writes the row version with an UPDATE of its own, which fires a trigger
    // on every update; ASE sets it within the statement. Only the user's columns count here.
    "create trigger people_audit after update of name, city, credit on people begin update audit set n = n + 1; end;"
    // A trigger that ends the transaction (mode 1; 3: for row 2 only) or undoes its
    // statement (mode 2) without an error, as ASE's rollback transaction and rollback
    // trigger do.
    "create table guard(mode int not null);"
    "insert into guard values (0);"
    "create trigger people_ends after update on people when (select mode from guard) = 1"
    "  or ((select mode from guard) = 3 and new.id = 2) begin select rollback_transaction(); end;"
    "create trigger people_undoes after update on people when (select mode from guard) = 2"
    "  begin select rollback_trigger(); end;"
    "create table \"bob.people\"(id int not null primary key, owner_only varchar(9) null);"
    "create table syslike(id int not null primary key);"
    "create table codes(code varchar(12) not null primary key, note varchar(20) not null, r real null);"
    "insert into codes values ('Key A', 'note a', 0.1);"
    "create table uni(code univarchar(10) not null primary key, note unichar(6) not null, n int null);"
    "insert into uni values ('Kä A', 'ab', 0);"
    "create table notes(id int not null primary key, body text null, n int null);"
    "insert into notes values (1, 'first', 0);"
    "create view v_people as select id, name from people;";

const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("secret");

// A lock wait the tests wait out: short, the program's own rules for it unchanged. Logins
// keep the program's own limit: only a server that never answers waits one out.
constexpr int kLockWaitSeconds = 1;

// A program run over the test server, the driver by its real name, its windows' lock
// wait short.
struct RealDriverFixture : EditorFixture {
    explicit RealDriverFixture(TdsServer::Options options = {})
    {
        dataaccess::Limits shortWait;
        shortWait.lockWaitSeconds = kLockWaitSeconds;
        setLimits(shortWait);
        const QString error = db.exec(QString::fromUtf8(kSchema));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (options.databases.isEmpty())
            options.databases = {{QStringLiteral("test"), db.path()}};
        started = server.start(options);
        QVERIFY2(started, qPrintable(server.error()));
    }
    QString port() const { return QString::number(server.port()); }
    void remember(const QString& user = kUser, const QString& password = kPassword,
                  const QString& database = QStringLiteral("test"))
    {
        storeDetails(QStringLiteral("127.0.0.1"), port(), user, password, database);
    }
    void startInTheChooser()
    {
        remember();
        app->start();
        QVERIFY(app->chooserLoaded());
    }
    ConnectionDetails details() const
    {
        return {QStringLiteral("127.0.0.1"), port(), kUser, kPassword, QStringLiteral("test")};
    }
    // Another session, as a colleague's program would be: through the same driver.
    void otherSession(const QString& sql)
    {
        dataaccess::Connection cn;
        cn.open(details().connectionString());
        dataaccess::Statement st(cn.session());
        st.execDirect(sql);
    }

    SqliteDb db;
    TdsServer server;
    bool started = false;
};

QStringList listed(const Form2& chooser)
{
    QStringList names;
    for (int i = 0; i < chooser.List1->count(); ++i)
        names << chooser.List1->item(i)->text();
    return names;
}
}

class TestRealDriver : public QObject {
    Q_OBJECT
private slots:
    void testConnection_data();
    void testConnection();
    void hungServerEndsEveryWait();
    void detailsArriveAsTyped_data();
    void detailsArriveAsTyped();
    void tableListKeepsUserTables();
    void opensEveryType();
    void editsAsAseDoes_data();
    void editsAsAseDoes();
    void textColumnChangedMeanwhileIsAConflict();
    void pasteReadsRowsBackAsTheServerMadeThem_data();
    void pasteReadsRowsBackAsTheServerMadeThem();
    void namesQuotedWhateverTheProductName_data();
    void namesQuotedWhateverTheProductName();
    void newRowAsTheServerMadeIt();
    void newRowRefusedByTheServer_data();
    void newRowRefusedByTheServer();
    void deleteSeesTheRowVersion();
    void rowsWithoutAKey_data();
    void rowsWithoutAKey();
    void writersOfOneRowWaitForEachOther_data();
    void writersOfOneRowWaitForEachOther();
    void deadlockIsRetriedOnce();
    void lostConnectionCanBeMadeAgain();
    void lockHeldElsewhereEndsTheWait();
    void waitsAreToldAndCancelled_data();
    void waitsAreToldAndCancelled();
    void historyChecksEveryStep_data();
    void historyChecksEveryStep();
    void triggerEndsAPasteMidway();
    void readsEndTheirWaitForOthers_data();
    void readsEndTheirWaitForOthers();
    void longValuesWholeOrReadOnly_data();
    void longValuesWholeOrReadOnly();
    void datetimeWrittenAsAseReadsIt_data();
    void datetimeWrittenAsAseReadsIt();
};

// --- testing the connection --------------------------------------------------------

void TestRealDriver::testConnection_data()
{
    QTest::addColumn<QString>("port");       // "" for the server's own
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("said");
    QTest::newRow("good") << "" << kPassword << "test" << "Connection successful.";
    QTest::newRow("wrong password") << "" << "wrong" << "test" << "Could not connect.";
    QTest::newRow("wrong database") << "" << kPassword << "nosuchdb" << "Could not connect.";
    QTest::newRow("nothing listening") << QString::number(closedLoopbackPort()) << kPassword << "test"
                                       << "Could not connect.";
    QTest::newRow("port out of range") << "70000" << kPassword << "test" << "Could not connect.";
}

void TestRealDriver::testConnection()
{
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, said);
    RealDriverFixture fx;
    fx.storeDetails("127.0.0.1", port.isEmpty() ? fx.port() : port, kUser, password, database);
    fx.app->start();
    Form1& f = fx.app->form1();
    const bool connects = said == QLatin1String("Connection successful.");
    QCOMPARE(fx.app->chooserLoaded(), connects);   // the start-up probe agrees
    fx.fake.boxes.clear();
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{said});
    QCOMPARE(MousePointer(&f), pointer::Default);
    if (port == QLatin1String("70000"))
        QVERIFY2(fx.server.logins().isEmpty(), "a login left the machine for a port nobody typed");
}

// A server that accepts the connection and never answers: the start-up probe and "Test
// Connection" each end on the login time-out (FreeTDS alone would not end, see
// tdsserver/README.md), and the driver stays usable after.
void TestRealDriver::hungServerEndsEveryWait()
{
    TdsServer::Options hung;
    hung.hang = true;
    RealDriverFixture fx(hung);
    dataaccess::Limits limits = fx.limits();
    limits.loginSeconds = 1;
    fx.setLimits(limits);
    fx.remember();
    // At least the time-out: the server did hang. The upper bound is far beyond it: only a
    // wait that does not end on the time-out fails it, not a slow machine.
    const auto endsOnTheTimeOut = [](qint64 ms) { return ms >= 1000 && ms < 60000; };
    QElapsedTimer clock;
    clock.start();
    fx.app->start();
    QVERIFY2(endsOnTheTimeOut(clock.elapsed()), qPrintable(QString::number(clock.elapsed())));
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());

    clock.restart();
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QVERIFY2(endsOnTheTimeOut(clock.elapsed()), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(fx.fake.texts(), QStringList{"Could not connect."});

    // The attempts given up do not hold the driver: a server that answers is reached.
    fx.server.control(QStringLiteral("answer"));
    fx.fake.boxes.clear();
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{"Connection successful."});
}

// --- connection details ------------------------------------------------------------

void TestRealDriver::detailsArriveAsTyped_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("encryption");   // what the server asks of a password
    QTest::newRow("a server that requires it encrypted") << "sa" << "pw" << "test" << "required";
    QTest::newRow("semicolon and equals") << "sa" << "a;b=c" << "test" << "";
    QTest::newRow("closing brace") << "sa" << "a}b" << "test" << "";
    QTest::newRow("doubled closing brace") << "sa" << "a}}b" << "test" << "";
    QTest::newRow("opening brace first") << "sa" << "{ab" << "test" << "";
    QTest::newRow("quotes") << "o'neil" << "say \"hi\"" << "test" << "";
    QTest::newRow("blanks at both ends") << " sa " << " pw " << "test" << "";
    QTest::newRow("non-ASCII") << "Zoë" << "pässwörd€" << "test" << "";
    QTest::newRow("database with blanks and a bracket") << "sa" << "pw" << "my db]x" << "";
}

// Each value reaches the server byte for byte as typed (the login record), and logs in;
// the password only encrypted (the server decrypts it and compares it with its own).
void TestRealDriver::detailsArriveAsTyped()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    TdsServer::Options options;
    QFETCH(QString, encryption);
    options.passwordEncryption = encryption;
    options.logins = {{user, password}};
    SqliteDb second;
    options.databases = {{database, second.path()}};
    RealDriverFixture fx(options);
    fx.remember(user, password, database);
    fx.app->start();
    QVERIFY2(fx.app->chooserLoaded(), qPrintable(fx.server.wireLog().join('\n')));
    const QList<TdsServer::LoginFields> logins = fx.server.logins();
    QVERIFY(!logins.isEmpty());
    QCOMPARE(logins.first().value("user"), user.toUtf8());
    QCOMPARE(logins.first().value("password_encryption"), QByteArray("rsa"));
    for (auto field = logins.first().cbegin(); field != logins.first().cend(); ++field)
        QVERIFY2(!field.value().contains(password.toUtf8()), qPrintable("the password in clear in " + field.key()));
}

// --- the table list ----------------------------------------------------------------

// User tables of every owner, no views, no system tables, nothing whose name holds "sys".
void TestRealDriver::tableListKeepsUserTables()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    QStringList names = listed(fx.chooser());
    names.sort();
    // Another owner's table is told apart by its owner, and opens as that owner's.
    QCOMPARE(names, (QStringList{"audit", "bob.people", "codes", "guard", "kinds", "log", "notes", "people", "uni"}));
    QCOMPARE(fx.chooser().List1->currentRow(), 0);
    QVERIFY(fx.fake.boxes.isEmpty());
    fx.open("bob.people");
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.editor().Label2->text(), QStringLiteral(" Now Editing: bob.people"));
    QCOMPARE(columnOf(fx.model(), "owner_only"), 1);
    QVERIFY(fx.server.wireLog().contains(QStringLiteral("LANGUAGE SELECT * FROM [bob].[people]")));
}

// --- opening and editing -----------------------------------------------------------

void TestRealDriver::opensEveryType()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("kinds");
    QVERIFY(fx.fake.boxes.isEmpty());
    QAbstractItemModel* m = fx.model();
    QCOMPARE(m->rowCount(), 1 + 1);   // and the empty row for a new one
    QCOMPARE(fx.cell(0, columnOf(m, "c")), QStringLiteral("ab  "));   // char keeps its blanks
    QCOMPARE(fx.cell(0, columnOf(m, "u")), QStringLiteral("Grüße"));
    QVERIFY2(fx.cell(0, columnOf(m, "d")).startsWith(QLatin1String("2013-11-07 10:20:30")),
             qPrintable(fx.cell(0, columnOf(m, "d"))));
    QCOMPARE(fx.cell(0, columnOf(m, "bin")), QStringLiteral("0x00FF"));
    QCOMPARE(fx.cell(0, columnOf(m, "t")), QStringLiteral("long text"));
    // The server sets identity and row version: they cannot be edited, and say why.
    for (const char* serverSet : {"id", "ts"}) {
        const QModelIndex index = m->index(0, columnOf(m, serverSet));
        QVERIFY(!(m->flags(index) & Qt::ItemIsEditable));
    }
    fx.grid()->setCurrentIndex(m->index(0, columnOf(m, "id")));
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("identity"), qPrintable(fx.fake.boxes[0].text));
}

void TestRealDriver::editsAsAseDoes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("meanwhile");   // another session's statement, before leaving the row
    QTest::addColumn<QString>("caption");     // the button pressed when a box asks
    QTest::addColumn<QString>("check");       // SQL on the server's file afterwards
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("state");           // the row's state in the grid
    QTest::addColumn<QString>("told");        // what the box says (empty: not checked)
    QTest::newRow("a row changed")
        << "people" << "" << "" << "select city from people where id = 1" << "Bergen" << int(EditBuffer::RowState::Clean)
        << "";
    QTest::newRow("changed meanwhile, written over on purpose")
        << "people" << "UPDATE [people] SET [city] = 'Paris' WHERE [id] = 1" << "Write my change over theirs"
        << "select city from people where id = 1" << "Bergen" << int(EditBuffer::RowState::Clean) << "";
    QTest::newRow("changed meanwhile elsewhere in the row: the row version tells")
        << "people" << "UPDATE [people] SET [credit] = 99 WHERE [id] = 1" << "Keep my change, unsaved"
        << "select city || '/' || credit from people where id = 1" << "Oslo/99" << int(EditBuffer::RowState::NotSaved) << "";
    QTest::newRow("a row gone")
        << "people" << "DELETE FROM [people] WHERE [id] = 1" << "Keep my change"
        << "select count(*) from people" << "2" << int(EditBuffer::RowState::NotSaved) << "";
    QTest::newRow("a row gone, my change dropped: the row leaves the grid")
        << "people" << "DELETE FROM [people] WHERE [id] = 1" << "Drop my change"
        << "select count(*) from people" << "2" << int(EditBuffer::RowState::Clean) << "";
    QTest::newRow("duplicate rows without a key")
        << "log" << "" << "" << "select count(*) from log where msg = 'same'" << "2" << int(EditBuffer::RowState::NotSaved) << "";
    QTest::newRow("a trigger changes another table")
        << "people" << "" << "" << "select n from audit" << "1" << int(EditBuffer::RowState::Clean) << "";
    QTest::newRow("a trigger rolls the transaction back")
        << "people" << "UPDATE [guard] SET [mode] = 1" << "" << "select city from people where id = 1" << "Oslo"
        << int(EditBuffer::RowState::NotSaved) << "a trigger of the table people rolled back the whole transaction";
    QTest::newRow("a trigger undoes its statement")
        << "people" << "UPDATE [guard] SET [mode] = 2" << "" << "select city from people where id = 1" << "Oslo"
        << int(EditBuffer::RowState::NotSaved) << "a trigger of the table people undid the statement";
}

void TestRealDriver::editsAsAseDoes()
{
    QFETCH(QString, table);
    QFETCH(QString, meanwhile);
    QFETCH(QString, caption);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(int, state);
    QFETCH(QString, told);
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open(table);
    QVERIFY(fx.fake.boxes.isEmpty());
    const int column = table == QLatin1String("log") ? columnOf(fx.model(), "msg") : columnOf(fx.model(), "city");
    const int ts = columnOf(fx.model(), "ts");
    const QString versionBefore = ts < 0 ? QString() : fx.cell(0, ts);
    fx.type(0, column, "Bergen");
    if (!meanwhile.isEmpty())
        fx.otherSession(meanwhile);
    fx.fake.chooseCaption = caption;
    fx.moveToRow(1);
    QCOMPARE(fx.db.scalar(check), expected);
    if (caption == QLatin1String("Drop my change")) {
        QCOMPARE(fx.model()->rowCount(), 2 + 1);   // and the empty row for a new one
        QCOMPARE(fx.cell(0, 0), QStringLiteral("2"));
        return;
    }
    QCOMPARE(fx.rowState(0), state);
    const QString wire = fx.server.wireLog().join(QLatin1Char('\n'));
    if (!told.isEmpty()) {
        // Said once, with the row as the table holds it now, and not sent again by itself.
        QCOMPARE(fx.fake.boxes.size(), 1);
        QVERIFY2(fx.fake.boxes[0].text.contains(told) && fx.fake.boxes[0].text.contains("in the table now"),
                 qPrintable(fx.fake.boxes[0].text));
        QCOMPARE(wire.count(QLatin1String("UPDATE [people]")), 1);
    }
    // A conflict lists what the other session changed as well as what the user did.
    if (meanwhile.contains(QLatin1String("[credit]")))
        QVERIFY2(fx.fake.boxes[0].text.contains("credit (not changed by you)"), qPrintable(fx.fake.boxes[0].text));
    if (state == int(EditBuffer::RowState::Clean) && ts >= 0)   // the row shows the row version the write made
        QVERIFY(fx.cell(0, ts) != versionBefore);
    if (state == int(EditBuffer::RowState::NotSaved))
        QCOMPARE(fx.cell(0, column), QStringLiteral("Bergen"));   // the edit is still there
    // What went on the wire: the editing connection bounds its lock waits; with a row
    // version the UPDATE names the row by it and takes its lock at once, without one the
    // row is read under a lock first.
    QVERIFY2(wire.contains(QLatin1String("set lock wait ")), qPrintable(wire.right(2000)));
    if (ts >= 0) {
        QVERIFY2(!wire.contains(QLatin1String(" HOLDLOCK")), qPrintable(wire.right(2000)));
        static const QRegularExpression byVersion(QStringLiteral(R"(UPDATE \[people\] SET .* WHERE \[id\] = 1 AND \[ts\] = 0x)"));
        QVERIFY2(wire.contains(byVersion), qPrintable(wire.right(2000)));
    } else {
        QVERIFY2(wire.contains(QLatin1String(" HOLDLOCK WHERE ")), qPrintable(wire.right(2000)));
    }
}

// A text column (which no WHERE clause can compare on ASE) changed by someone else while
// the user changed it too: a conflict, not an overwrite.
void TestRealDriver::textColumnChangedMeanwhileIsAConflict()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("kinds");
    const int t = columnOf(fx.model(), "t");
    fx.type(0, t, "mine");
    fx.otherSession(QStringLiteral("UPDATE [kinds] SET [t] = 'theirs' WHERE [id] = 1"));
    fx.fake.choice = FakeServices::PressEscape;
    fx.moveToRow(1);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("theirs"), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.db.scalar("select t from kinds where id = 1"), QStringLiteral("theirs"));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::NotSaved));
}

// A paste writes every row with an UPDATE of its own and, where a key names each row, reads
// the rows back together: what the server made of them (a trigger's change, the row
// version) shows in the grid all the same. Without a key each row is read on its own, by
// every value it was written with: one the trigger changed finds no row, and the row shows
// what was sent.
void TestRealDriver::pasteReadsRowsBackAsTheServerMadeThem_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("together");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a key") << "primary key" << true << "PASTED %1";
    QTest::newRow("no key") << "" << false << "pasted %1";
}

void TestRealDriver::pasteReadsRowsBackAsTheServerMadeThem()
{
    QFETCH(QString, key);
    QFETCH(bool, together);
    QFETCH(QString, shown);
    constexpr int kRows = 30;
    RealDriverFixture fx;
    const QString made = fx.db.exec(QStringLiteral(
        "create table stock(id int not null %1, name varchar(20) null, ts timestamp);"
        "with recursive k(i) as (select 1 union all select i + 1 from k where i < %2)"
        "  insert into stock(id, name) select i, 'n' || i from k;"
        "create trigger stock_upper after update of name on stock begin"
        "  update stock set name = upper(new.name) where id = new.id; end;").arg(key).arg(kRows));
    QVERIFY2(made.isEmpty(), qPrintable(made));
    fx.startInTheChooser();
    fx.open("stock");
    QAbstractItemModel* m = fx.model();
    const int name = columnOf(m, "name");
    const int ts = columnOf(m, "ts");
    const QString versionBefore = fx.cell(kRows - 1, ts);
    QStringList block;
    for (int r = 0; r < kRows; ++r)
        block << QStringLiteral("pasted %1").arg(r);
    QGuiApplication::clipboard()->setText(block.join(QLatin1Char('\n')));
    const qsizetype sentBefore = fx.server.wireLog().size();
    fx.grid()->setCurrentIndex(m->index(0, name));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar("select count(*) from stock where name like 'PASTED %'"), QString::number(kRows));
    for (int r : {0, kRows / 2, kRows - 1}) {
        QCOMPARE(fx.cell(r, name), shown.arg(r));
        QCOMPARE(fx.rowState(r), int(EditBuffer::RowState::Clean));
    }
    QCOMPARE(fx.cell(kRows - 1, ts) != versionBefore, together);   // the server's row version, read back
    int updates = 0, selects = 0, cancels = 0;
    for (const QString& line : fx.server.wireLog().mid(sentBefore)) {
        updates += line.contains(QLatin1String("UPDATE [stock] SET"));
        selects += line.contains(QLatin1String("SELECT ")) && line.contains(QLatin1String(" FROM [stock]"));
        cancels += line == QLatin1String("CANCEL");
    }
    QCOMPARE(updates, kRows);
    // One round trip a row: the transaction's check rides in the UPDATE's batch, and every
    // batch is read to its end, so the driver sends no cancel to close a statement.
    QCOMPARE(cancels, 0);
    if (together)
        QVERIFY2(selects <= 2, qPrintable(QString::number(selects)));
    else
        QVERIFY2(selects >= kRows, qPrintable(QString::number(selects)));
}

// FreeTDS reports the server's product name as the DBMS name; the program's statements
// are ASE's whatever that name is.
void TestRealDriver::namesQuotedWhateverTheProductName_data()
{
    QTest::addColumn<QString>("product");
    QTest::newRow("ASE") << "ASE";
    QTest::newRow("sql server") << "sql server";
    QTest::newRow("unknown name") << "Orvantis Test";
}

void TestRealDriver::namesQuotedWhateverTheProductName()
{
    QFETCH(QString, product);
    TdsServer::Options options;
    options.product = product;
    RealDriverFixture fx(options);
    QCOMPARE(fx.db.exec("create table \"odd]name\"(\"key col\" int not null primary key, \"my col\" varchar(9) null);"
                        "insert into \"odd]name\" values (1, 'a'), (2, 'b')"),
             QString());
    fx.startInTheChooser();
    fx.open("odd]name");
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    fx.type(0, columnOf(fx.model(), "my col"), "z");
    fx.moveToRow(1);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar("select \"my col\" from \"odd]name\" where \"key col\" = 1"), QStringLiteral("z"));
}

// A new row typed into the empty row at the end: the identity and the row version are the
// server's, read back after the INSERT.
void TestRealDriver::newRowAsTheServerMadeIt()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("kinds");
    QAbstractItemModel* m = fx.model();
    QTest::keyClick(fx.grid(), Qt::Key_Insert);
    QCOMPARE(fx.grid()->currentIndex().row(), 1);
    fx.type(1, columnOf(m, "c"), "zz");
    QVERIFY(m->setData(m->index(1, columnOf(m, "b")), Qt::Checked, Qt::CheckStateRole));
    fx.moveToRow(0);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar("select id || '/' || c || '/' || b from kinds where c = 'zz'"), QStringLiteral("2/zz/1"));
    QCOMPARE(fx.cell(1, columnOf(m, "id")), QStringLiteral("2"));
    QCOMPARE(fx.cell(1, columnOf(m, "c")), QStringLiteral("zz  "));   // char(4) as the server pads it
    QVERIFY(!fx.cell(1, columnOf(m, "ts")).isEmpty());
    QVERIFY(fx.cell(1, columnOf(m, "ts")) != fx.cell(0, columnOf(m, "ts")));
}

void TestRealDriver::newRowRefusedByTheServer_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");   // empty: not typed
    QTest::addColumn<QString>("said");
    QTest::newRow("duplicate key") << "1" << "Dup" << "2601";
    QTest::newRow("NULL into NOT NULL") << "9" << "" << "515";
}

void TestRealDriver::newRowRefusedByTheServer()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, said);
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("people");
    QTest::keyClick(fx.grid(), Qt::Key_Insert);
    const int row = fx.grid()->currentIndex().row();
    fx.type(row, columnOf(fx.model(), "id"), id);
    if (!name.isEmpty())
        fx.type(row, columnOf(fx.model(), "name"), name);
    fx.moveToRow(0);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains(said) || fx.fake.boxes[0].text.contains("duplicate")
                 || fx.fake.boxes[0].text.contains("NULL"),
             qPrintable(fx.fake.boxes[0].text));
    // The server's words without the driver's names before them, their SQLSTATE kept.
    const QString box = fx.fake.boxes[0].text;
    QVERIFY2(box.contains("not saved: the server gave an error.\rThe server said: ") && box.contains("(SQLSTATE ") && !box.contains("[FreeTDS]")
                 && !box.contains("[SQL Server]"),
             qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.db.scalar("select count(*) from people"), QStringLiteral("3"));
    QCOMPARE(fx.rowState(row), int(EditBuffer::RowState::NotSaved));
}

// Someone changed a column the grid does not even compare: the row version tells, and
// the row is not deleted.
void TestRealDriver::deleteSeesTheRowVersion()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("people");
    fx.otherSession(QStringLiteral("UPDATE [people] SET [credit] = 99 WHERE [id] = 1"));
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    fx.fake.chooseCaption = QStringLiteral("Delete them");
    QTest::keyClick(fx.grid(), Qt::Key_Delete);
    QCOMPARE(fx.fake.boxes.size(), 2);
    QCOMPARE(fx.fake.boxes[0].text, QStringLiteral("Delete 1 row from people?"));
    QVERIFY2(fx.fake.boxes[1].text.contains("changed it"), qPrintable(fx.fake.boxes[1].text));
    QCOMPARE(fx.db.scalar("select count(*) from people"), QStringLiteral("3"));
    QCOMPARE(fx.cell(0, columnOf(fx.model(), "credit")), QStringLiteral("99.00"));
}

// A table without a key: one of rows the same in every column is changed or deleted alone,
// after the user's yes and under set rowcount 1; rows that differ only where the WHERE
// clause cannot compare are not written at all.
void TestRealDriver::rowsWithoutAKey_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");      // the column typed into; empty: the row is deleted
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");      // the last question's button; empty: Esc
    // While the user is asked: another session's statement, or the server's next change
    // chosen as a deadlock's victim (deadlock-next).
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("said");        // in the last box
    QTest::addColumn<QString>("rows");        // the table's rows afterwards
    QTest::addColumn<bool>("written");
    const QString apart = QStringLiteral("n 1 (row 1) holds exactly the same values in every column as another row, "
                                         "and the table has no key, so the rows cannot be told apart.");
    const QString change = QStringLiteral("Change one of them");
    const QString log = QStringLiteral("same|1,same|1");
    QTest::newRow("one of identical rows changed") << "log" << "msg" << "Bergen" << change << "" << apart
                                                   << "Bergen|1,same|1" << true;
    QTest::newRow("one of identical rows changed where the server compares")
        << "twins" << "n" << "7" << change << "" << apart << "1|1.5,7|1.5" << true;
    QTest::newRow("one of identical rows changed, the first try a deadlock's victim")
        << "log" << "msg" << "Bergen" << change << "deadlock-next" << apart << "Bergen|1,same|1" << true;
    QTest::newRow("one of identical rows, Esc keeps the edit") << "log" << "msg" << "Bergen" << "" << "" << apart << log
                                                               << false;
    QTest::newRow("one of identical rows deleted") << "log" << "" << "" << "Delete one of them" << "" << apart
                                                   << "same|1" << true;
    QTest::newRow("one of identical rows, Esc deletes nothing")
        << "log" << "" << "" << "" << "" << apart << log << false;
    const QString floats = QStringLiteral("only in values that cannot be compared exactly (f)");
    QTest::newRow("one of identical rows, a row differing only in a float added meanwhile")
        << "twins" << "n" << "7" << change << "insert into twins values (1, 2.5)"
        << "n 1 (row 1) was not saved: the change would have reached 3 rows that differ " + floats
               + ", so it was not written."
        << "1|1.5,1|1.5,1|2.5" << false;
    QTest::newRow("rows differing only in a float")
        << "readings" << "n" << "7" << "" << ""
        << "n 1 (row 1) was not saved: the change would have reached 2 rows that differ " + floats
               + ", so it was not written."
        << "1|1.5,1|2.5" << false;
    QTest::newRow("rows differing only in a float, deleted")
        << "readings" << "" << "" << "" << ""
        << "n 1 (row 1) was not deleted: the delete would have reached 2 rows that differ " + floats
               + "; nothing was deleted."
        << "1|1.5,1|2.5" << false;
}

void TestRealDriver::rowsWithoutAKey()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QString, meanwhile);
    QFETCH(QString, said);
    QFETCH(QString, rows);
    QFETCH(bool, written);
    RealDriverFixture fx;
    QCOMPARE(fx.db.exec("create table readings(n int null, f float null);"
                        "insert into readings values (1, 1.5), (1, 2.5);"
                        "create table twins(n int null, f float null); insert into twins values (1, 1.5), (1, 1.5)"),
             QString());
    fx.startInTheChooser();
    fx.open(table);
    fx.fake.whileBoxOpen = [&fx, answer, meanwhile](const ShownBox& box) {
        // Yes to the delete's own question; the next as the row says.
        fx.fake.chooseCaption = box.buttons.contains("Delete them") ? QStringLiteral("Delete them") : answer;
        fx.fake.choice = FakeServices::PressEscape;
        if (meanwhile == QLatin1String("deadlock-next") && box.buttons.contains(answer))
            fx.server.control(meanwhile);
        else if (!meanwhile.isEmpty() && box.buttons.contains(answer))
            fx.otherSession(meanwhile);
    };
    const bool deleting = column.isEmpty();
    const int typedInto = deleting ? 0 : columnOf(fx.model(), column);
    const QString other = fx.cell(1, typedInto);
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    if (deleting)
        QTest::keyClick(fx.grid(), Qt::Key_Delete);
    else
        fx.type(0, typedInto, typed);
    fx.moveToRow(1);
    const QString shown = table == QLatin1String("log") ? QStringLiteral("msg || '|' || n")
                                                        : QStringLiteral("n || '|' || f");
    QCOMPARE(fx.db.scalar("select group_concat(" + shown + ", ',') from (select * from " + table + " order by 1, 2)"),
             rows);
    QVERIFY(!fx.fake.boxes.isEmpty());
    const QString last = fx.fake.boxes.last().text;
    QVERIFY2(last.contains(said), qPrintable(last));
    QVERIFY2(!deleting || !last.contains("change is kept"), qPrintable(last));
    for (const ShownBox& box : fx.fake.boxes)   // Return and Esc give the safe answer
        QVERIFY(box.buttons.isEmpty() || (box.defaultButton == 0 && box.escapeButton == 0));
    if (deleting) {
        QCOMPARE(fx.model()->rowCount(), (written ? 1 : 2) + 1);
    } else {
        QCOMPARE(fx.rowState(0), int(written ? EditBuffer::RowState::Clean : EditBuffer::RowState::NotSaved));
        QCOMPARE(fx.cell(0, typedInto), typed);   // the row written, or the edit kept
        QCOMPARE(fx.cell(1, typedInto), other);
    }
    // Only a write after the user's yes is limited, and the limit is lifted after every
    // try: the table reads whole again.
    const QString wire = fx.server.wireLog().join(QLatin1Char('\n'));
    QCOMPARE(wire.contains(QLatin1String("set rowcount 1")), written);
    QCOMPARE(wire.count(QLatin1String("set rowcount 0")), wire.count(QLatin1String("set rowcount 1")));
    QCOMPARE(wire.lastIndexOf(QLatin1String("set rowcount 0")) > wire.lastIndexOf(QLatin1String("set rowcount 1")),
             written);
    if (written) {
        QTest::keyClick(fx.grid(), Qt::Key_F5);
        QCOMPARE(fx.model()->rowCount(), int(rows.count(QLatin1Char(','))) + 1 + 1);
    }
}

// The server ends the write's transaction as a deadlock victim: nothing of it stays, and
// the write runs once more by itself, as ASE's message says to.
void TestRealDriver::writersOfOneRowWaitForEachOther_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");      // what this writer changes in the first row
    QTest::addColumn<QString>("mine");
    QTest::addColumn<QString>("meanwhile");   // the other writer's change, committed once this one waits
    QTest::addColumn<bool>("written");        // else a conflict
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("sent");        // what this writer's statements hold
    QTest::newRow("a varchar key, the value changed") << "codes" << "note" << "mine" << "SET [note] = 'other' WHERE [code] = 'Key A'"
        << false << "select note from codes" << "other" << "datalength([code]) = datalength('Key A')";
    // What `=` under a case-blind sort order would take for the value read.
    QTest::newRow("the value changed only in case") << "codes" << "note" << "mine" << "SET [note] = 'NOTE A' WHERE [code] = 'Key A'"
        << false << "select note from codes" << "NOTE A" << "convert(varbinary(20), 'note a')";
    QTest::newRow("a real, another column changed") << "codes" << "r" << "0.5" << "SET [note] = 'other' WHERE [code] = 'Key A'"
        << true << "select note || '/' || r from codes" << "other/0.5" << "convert(real, [r]) = convert(real, 0.100000001)";
    QTest::newRow("a univarchar key, a unichar padded") << "uni" << "note" << "cd" << "SET [n] = 5"
        << true << "select rtrim(note) || '/' || n from uni" << "cd/5"
        << "datalength([note]) = datalength(convert(univarchar(6), 'ab    '))";
    QTest::newRow("text, its row locked first") << "notes" << "body" << "mine" << "SET [body] = 'other' WHERE [id] = 1"
        << false << "select body from notes" << "other" << "UPDATE [notes] SET [id] = [id] WHERE [id] = 1";
    QTest::newRow("text, another column changed") << "notes" << "body" << "mine" << "SET [n] = 5"
        << true << "select body || '/' || n from notes" << "mine/5" << "UPDATE [notes] SET [id] = [id] WHERE [id] = 1";
}

// Two writers of one row: the second waits for the first's exclusive lock and then finds
// the row as the first left it, compared byte for byte by the server, without a shared
// lock taken first that both would need to convert (which deadlocks).
void TestRealDriver::writersOfOneRowWaitForEachOther()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, mine);
    QFETCH(QString, meanwhile);
    QFETCH(bool, written);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(QString, sent);
    RealDriverFixture fx;
    dataaccess::Limits limits;
    limits.lockWaitSeconds = 10;
    dataaccess::Connection cn(limits), other(limits), monitor(limits);
    cn.open(fx.details().connectionString());
    other.open(fx.details().connectionString());
    monitor.open(fx.details().connectionString());
    dataaccess::RecordSet rs;
    rs.open(QStringLiteral("SELECT * FROM [%1]").arg(table), cn);
    int c = 0;
    while (rs.field(c).name != column)
        ++c;
    dataaccess::Statement(other.session()).execDirect(QStringLiteral("BEGIN TRANSACTION UPDATE [%1] %2").arg(table, meanwhile));
    dataaccess::ActionResult result;
    std::thread writer([&] { result = rs.apply({{dataaccess::RowChange::Update, 0, {{c, mine}}, std::nullopt}}); });
    const auto waiting = [&] {
        dataaccess::Statement st(monitor.session());
        st.execDirect(QStringLiteral("select count(*) from master..sysprocesses where blocked <> 0"));
        return st.fetch() && st.text(1).value_or(QString()).trimmed() == QLatin1String("1");
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 5000);
    dataaccess::Statement(other.session()).execDirect(QStringLiteral("COMMIT"));
    writer.join();
    QVERIFY2(!result.error && !result.retried, qPrintable(result.message));
    QCOMPARE(result.outcome, written ? dataaccess::Outcome::Written : dataaccess::Outcome::Conflict);
    QCOMPARE(fx.db.scalar(check), expected);
    const QString wire = fx.server.wireLog().join(QLatin1Char('\n'));
    QVERIFY2(wire.contains(sent), qPrintable(wire.right(2000)));
    QVERIFY2(!wire.contains(QLatin1String("HOLDLOCK")), qPrintable(wire.right(2000)));
}

void TestRealDriver::deadlockIsRetriedOnce()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("people");
    fx.type(0, columnOf(fx.model(), "city"), "Bergen");
    fx.server.control(QStringLiteral("deadlock-next"));
    fx.moveToRow(1);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    // Written once: the trigger of the rolled-back attempt left nothing.
    QCOMPARE(fx.db.scalar("select city || '/' || n from people, audit where id = 1"), QStringLiteral("Bergen/1"));
    // The server logs a request after it answered it.
    QTRY_COMPARE(fx.server.wireLog().filter(QStringLiteral("UPDATE [people]")).size(), 2);
}

// The editing connection is cut: the write offers to connect again, and does, keeping
// the edit.
void TestRealDriver::lostConnectionCanBeMadeAgain()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("people");
    fx.type(0, columnOf(fx.model(), "city"), "Bergen");
    fx.server.control(QStringLiteral("drop-next"));
    fx.fake.chooseCaption = QStringLiteral("Connect again and save");
    fx.moveToRow(1);
    QVERIFY2(!fx.fake.boxes.isEmpty(), "nothing was said");
    QVERIFY2(fx.fake.boxes[0].text.contains("connection"), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar("select city from people where id = 1"), QStringLiteral("Bergen"));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
}

// Another session holds the row's lock: the write gives up after the lock wait (twice: a
// lock wait run out is run again once) with the server's message (12205, Transact-SQL
// User's Guide, "Session-Level Lock-Wait Limit") and keeps the edit.
void TestRealDriver::lockHeldElsewhereEndsTheWait()
{
    RealDriverFixture fx;
    fx.startInTheChooser();
    fx.open("people");
    fx.type(0, columnOf(fx.model(), "city"), "Bergen");
    dataaccess::Connection holder;
    holder.open(fx.details().connectionString());
    {
        dataaccess::Statement lock(holder.session());
        lock.execDirect(QStringLiteral("BEGIN TRANSACTION SELECT [id] FROM [people] HOLDLOCK WHERE [id] = 1"));
    }
    QElapsedTimer clock;
    clock.start();
    fx.moveToRow(1);
    QVERIFY2(clock.elapsed() >= 2 * kLockWaitSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("Could not acquire a lock within the specified wait period"),
             qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::NotSaved));
    QCOMPARE(fx.db.scalar("select city from people where id = 1"), QStringLiteral("Oslo"));
    QCOMPARE(fx.grid()->currentIndex().row(), 0);   // back on the row
    // The lock goes; left again, unchanged, the row goes in.
    {
        dataaccess::Statement release(holder.session());
        release.execDirect(QStringLiteral("ROLLBACK"));
    }
    fx.moveToRow(1);
    QCOMPARE(fx.db.scalar("select city from people where id = 1"), QStringLiteral("Bergen"));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
}

// --- waiting for the server ---------------------------------------------------------

void TestRealDriver::waitsAreToldAndCancelled_data()
{
    QTest::addColumn<QString>("action");   // what the user does: write, open, F5, test
    QTest::addColumn<QString>("cause");    // what makes it wait: lock, stall, catalog, rows, stopped
    QTest::addColumn<QString>("how");      // how the wait ends: Cancel, Esc, back, close, "" (it ends by itself)
    QTest::addColumn<QString>("words");    // what the wait says, once told (a pattern)
    const QString lock = QStringLiteral("^Waiting for a lock held by another session \\(spid \\d+, sa\\) \u2014 \\d+ s$");
    const QString server = QStringLiteral("^Waiting for the server \u2014 \\d+ s$");
    QTest::newRow("a write meets a lock") << "write" << "lock" << "Cancel"
                                          << QStringLiteral("^Waiting again for a lock held by another session "
                                                            "\\(spid \\d+, sa\\) \u2014 \\d+ s$");
    QTest::newRow("a write, the server stopped") << "write" << "stopped" << "Cancel" << server;
    QTest::newRow("opening meets a lock") << "open" << "lock" << "Cancel" << lock;
    QTest::newRow("opening: a SELECT that stalls") << "open" << "stall" << "Esc" << server;
    QTest::newRow("opening: the catalog stalls") << "open" << "catalog" << "Cancel" << server;
    QTest::newRow("opening: the catalog past the statement limit") << "open" << "catalog" << "" << server;
    QTest::newRow("opening: a million rows") << "open" << "rows" << "" << "^Reading big: [0-9,]+ rows \u2014 \\d+ s$";
    QTest::newRow("opening: the server stopped") << "open" << "stopped" << "Cancel" << server;
    QTest::newRow("Test Connection: the server stopped") << "test" << "stopped" << "Esc" << server;
    QTest::newRow("F5 stalls, < Back") << "F5" << "stall" << "back" << server;
    QTest::newRow("F5 stalls, the window closes") << "F5" << "stall" << "close" << server;
}

// A wait for the server leaves the window's events going (never a gap of 100 ms), says
// what it waits for after half a second (who holds the lock, where the server can tell),
// and ends at once on the user's word, as nothing written and no error: the edit stays
// marked, the open reads again with F5, the way back and the close happen after it. The
// wait that ends by itself ends as it did before.
void TestRealDriver::waitsAreToldAndCancelled()
{
    QFETCH(QString, action);
    QFETCH(QString, cause);
    QFETCH(QString, how);
    QFETCH(QString, words);
    constexpr int kRows = 1000000;
    RealDriverFixture fx;
    dataaccess::Limits limits = fx.limits();
    if (how.isEmpty() && cause == QLatin1String("catalog"))
        limits.statementSeconds = 1;   // the catalog's bound, not waited out
    fx.setLimits(limits);
    if (cause == QLatin1String("rows"))
        QCOMPARE(fx.db.exec(QStringLiteral("create table big(id int not null primary key, name varchar(20) null);"
                                           "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                                           " insert into big select i, 'name ' || i from n;")
                                .arg(kRows)),
                 QString());
    fx.startInTheChooser();
    const int city = 2;
    if (action == QLatin1String("write") || action == QLatin1String("F5")) {
        fx.open("people");
        QCOMPARE(columnOf(fx.model(), "city"), city);
    }
    if (action == QLatin1String("write"))
        fx.type(0, city, "Bergen");
    dataaccess::Connection holder;
    if (cause == QLatin1String("lock")) {
        // A colleague's shared lock keeps the row from being written; an exclusive one
        // keeps it from being read.
        holder.open(fx.details().connectionString());
        dataaccess::Statement lock(holder.session());
        lock.execDirect(action == QLatin1String("write")
                            ? QStringLiteral("BEGIN TRANSACTION SELECT [id] FROM [people] HOLDLOCK WHERE [id] = 1")
                            : QStringLiteral("BEGIN TRANSACTION UPDATE [people] SET [credit] = [credit] WHERE [id] = 1"));
    }
    if (cause == QLatin1String("stall"))
        fx.server.control(QStringLiteral("stall-select people"));
    if (cause == QLatin1String("catalog"))
        fx.server.control(QStringLiteral("stall-catalog"));
    if (cause == QLatin1String("stopped"))
        QCOMPARE(::kill(pid_t(fx.server.processId()), SIGSTOP), 0);
    if (cause == QLatin1String("rows"))
        fx.server.control(QStringLiteral("pace-rows 1000"));   // a second more, however fast the machine
    const auto goOn = qScopeGuard([&] {
        if (cause == QLatin1String("stopped"))
            ::kill(pid_t(fx.server.processId()), SIGCONT);
    });

    // Where the wait is told: the editor's status line, or the wait panel of the chooser or
    // of the connection window.
    WaitPanel* panel = action == QLatin1String("test")                                           ? fx.app->form1().waitPanel
                     : cause == QLatin1String("stopped") && action == QLatin1String("open") ? fx.chooser().waitPanel
                                                                                           : nullptr;
    if (action == QLatin1String("test"))
        fx.app->form1().show();   // as after "< Back" in the chooser
    // The words whole, as a screen reader has them (the line may cut them in the middle).
    const auto told = [&]() -> QString {
        if (panel)
            return panel->isVisible() ? panel->words()->text() : QString();
        return fx.grid()->cancelButton()->isVisible() ? fx.grid()->findChild<QLabel*>("status")->accessibleDescription()
                                                      : QString();
    };
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0, endedAt = -1, doneAt = -1;
    QStringList said;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        const QString text = told();
        if (!text.isEmpty() && !said.contains(text))
            said << text;
        if (endedAt >= 0 || how.isEmpty() || !QRegularExpression(words).match(text).hasMatch())
            return;
        // The user acts once the wait says what the row expects.
        endedAt = now;
        QWidget* cancel = panel ? static_cast<QWidget*>(panel->cancelButton()) : fx.grid()->cancelButton();
        if (how == QLatin1String("Cancel"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == QLatin1String("Esc"))
            QTest::keyClick(panel ? static_cast<QWidget*>(panel) : fx.grid(), Qt::Key_Escape);
        else if (how == QLatin1String("back"))
            QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
        else
            fx.editor().close();
    });
    ticker.start();
    if (action == QLatin1String("write"))
        fx.moveToRow(1);
    else if (action == QLatin1String("open")) {
        // As fx.open() does, without the model's checker afterwards: it is not the window's work.
        const QString table = cause == QLatin1String("rows") ? QStringLiteral("big") : QStringLiteral("people");
        fx.chooser().List1->setCurrentItem(fx.chooser().List1->findItems(table, Qt::MatchExactly).value(0));
        QTest::mouseClick(fx.chooser().PushButton3, Qt::LeftButton);
    }
    else if (action == QLatin1String("F5"))
        QTest::keyClick(fx.grid(), Qt::Key_F5);
    else
        fx.app->form1().PushButton7->click();
    doneAt = clock.elapsed();
    longestGap = std::max(longestGap, doneAt - lastTick);   // what the action did after its last wait
    ticker.stop();
    // The figures, for whoever measures (-repeat): the longest gap, and from the user's word.
    qDebug("%lld ms; longest gap %lld ms; %lld ms from the user's word", doneAt, longestGap,
           endedAt >= 0 ? doneAt - endedAt : -1);
    QCoreApplication::processEvents();   // "< Back" and the close go once the wait is over

    QVERIFY2(longestGap < 100, qPrintable(QStringLiteral("the window's events stopped for %1 ms").arg(longestGap)));
    QVERIFY2(!said.filter(QRegularExpression(words)).isEmpty(), qPrintable(said.join('|')));
    if (!how.isEmpty()) {
        QVERIFY2(endedAt >= 0, "the wait was never told");
        QVERIFY2(doneAt - endedAt < 1000, qPrintable(QStringLiteral("%1 ms from the user's word").arg(doneAt - endedAt)));
    }
    const QStringList boxes = fx.fake.texts();
    if (action == QLatin1String("test")) {
        QCOMPARE(boxes, QStringList{"Could not connect."});   // a cancelled test fails, sooner
        return;
    }
    if (how.isEmpty() && cause == QLatin1String("catalog")) {
        QCOMPARE(fx.fake.reportLines(), QStringList{"126"});
        QVERIFY2(boxes.first().contains("The server's catalog was busy"), qPrintable(boxes.first()));
        fx.server.control(QStringLiteral("unstall"));
        fx.fake.boxes.clear();
        QTest::keyClick(fx.grid(), Qt::Key_F5);
        QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
        QCOMPARE(fx.model()->rowCount(), 3 + 1);
        return;
    }
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('|')));   // the user's own cancel is no error
    if (cause == QLatin1String("rows")) {
        QCOMPARE(fx.model()->rowCount(), kRows + 1);
        return;
    }
    if (cause == QLatin1String("stopped") && action == QLatin1String("open")) {
        QVERIFY(fx.chooser().isVisible());   // the open stopped: the chooser, as it was
        return;
    }
    if (how == QLatin1String("close")) {
        QCOMPARE(fx.fake.ends, 1);
        return;
    }
    if (how == QLatin1String("back")) {
        QVERIFY(fx.chooser().isVisible() && !fx.editor().isVisible());
        QCOMPARE(fx.model()->rowCount(), 3 + 1);   // the rows as they were read before
        return;
    }
    // What waited is not done, and is done when asked again.
    const auto release = [&] {
        if (cause == QLatin1String("lock")) {
            dataaccess::Statement end(holder.session());
            end.execDirect(QStringLiteral("ROLLBACK"));
        } else if (cause == QLatin1String("stopped")) {
            ::kill(pid_t(fx.server.processId()), SIGCONT);
        } else {
            fx.server.control(QStringLiteral("unstall"));
        }
    };
    if (action == QLatin1String("write")) {
        QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::NotSaved));
        QCOMPARE(fx.db.scalar("select city || '/' || n from people, audit where id = 1"), QStringLiteral("Oslo/0"));
        release();
        fx.moveToRow(0);
        fx.moveToRow(1);
        QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
        // Written once: the trigger counts every change of the row.
        QCOMPARE(fx.db.scalar("select city || '/' || n from people, audit where id = 1"), QStringLiteral("Bergen/1"));
        return;
    }
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("Not read: cancelled \u2014 F5 reads it again"));
    release();
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.model()->rowCount(), 3 + 1);
}

void TestRealDriver::historyChecksEveryStep_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("id");     // the deleted row's identity once taken back
    QTest::addColumn<QString>("told");   // the box then (empty: none)
    QTest::newRow("the table's owner: the identity kept") << kUser << "1" << "";
    QTest::newRow("another user: a new identity, said")
        << "clara" << "3" << "id was 1, is now 3.\r\rThe server did not let them keep their values.\rThe server said: SET IDENTITY_INSERT";
}

// A step back or forward is a checked write: someone else's change meanwhile asks, the
// row version the step back left is what the step forward checks, and a deleted row
// comes back with its identity where the server lets the user give it, else with the one
// the server gives it then, said.
void TestRealDriver::historyChecksEveryStep()
{
    QFETCH(QString, login);
    QFETCH(QString, id);
    QFETCH(QString, told);
    TdsServer::Options options;
    options.logins << qMakePair(QStringLiteral("clara"), kPassword);
    RealDriverFixture fx(options);
    fx.remember(login);
    fx.app->start();
    QVERIFY(fx.app->chooserLoaded());
    fx.open("people");
    fx.type(0, columnOf(fx.model(), "city"), "Bergen");
    fx.moveToRow(1);
    fx.otherSession(QStringLiteral("UPDATE [people] SET [credit] = 99 WHERE [id] = 1"));
    fx.fake.chooseCaption = QStringLiteral("Leave it as it is");
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("credit"), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.db.scalar("select city || '/' || credit from people where id = 1"), QStringLiteral("Bergen/99"));
    fx.fake.chooseCaption = QStringLiteral("Take it back over their change");
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.db.scalar("select city || '/' || credit from people where id = 1"), QStringLiteral("Oslo/99"));
    fx.fake.chooseCaption.clear();
    fx.fake.boxes.clear();
    QTest::keyClick(fx.grid(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar("select city || '/' || credit from people where id = 1"), QStringLiteral("Bergen/99"));

    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    // The server has given id 2 already: a row it numbers now gets 3.
    fx.otherSession(QStringLiteral("INSERT INTO [kinds] ([c], [b]) VALUES ('zz', 0)"));
    fx.otherSession(QStringLiteral("DELETE FROM [kinds] WHERE [c] = 'zz'"));
    fx.open("kinds");
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    fx.fake.chooseCaption = QStringLiteral("Delete them");
    QTest::keyClick(fx.grid(), Qt::Key_Delete);
    QCOMPARE(fx.db.scalar("select count(*) from kinds"), QStringLiteral("0"));
    fx.fake.chooseCaption.clear();
    fx.fake.boxes.clear();
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.db.scalar("select c || '/' || t || '/' || count(*) from kinds"), QStringLiteral("ab  /long text/1"));
    QCOMPARE(fx.db.scalar("select id from kinds"), id);
    QCOMPARE(fx.cell(0, 0), id);
    QCOMPARE(fx.fake.boxes.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(fx.fake.boxes[0].text.contains(told), qPrintable(fx.fake.boxes[0].text));
}

// A trigger that rolls the transaction back at the second row of a paste: nothing of the
// paste is in the table (the third row never went, to be committed on its own), nothing
// is reported as written, and every row keeps its edit, marked.
void TestRealDriver::triggerEndsAPasteMidway()
{
    RealDriverFixture fx;
    QCOMPARE(fx.db.exec("update guard set mode = 3"), QString());
    fx.startInTheChooser();
    fx.open("people");
    const int city = columnOf(fx.model(), "city");
    QGuiApplication::clipboard()->setText(QStringLiteral("Lima\nLima\nLima\n"));
    fx.grid()->setCurrentIndex(fx.model()->index(0, city));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.db.scalar("select group_concat(ifnull(city, '-')) from (select city from people order by id)"),
             QStringLiteral("Oslo,-,Rome"));
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("rolled back the whole transaction"), qPrintable(fx.fake.boxes[0].text));
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(fx.rowState(r), int(EditBuffer::RowState::NotSaved));
        QCOMPARE(fx.cell(r, city), QStringLiteral("Lima"));
    }
    QVERIFY(!fx.server.wireLog().join('\n').contains(QRegularExpression(QStringLiteral(R"(UPDATE \[people\].* WHERE \[id\] = 3)"))));
}

void TestRealDriver::readsEndTheirWaitForOthers_data()
{
    QTest::addColumn<bool>("refresh");   // false: opening the table; true: F5 on it
    QTest::newRow("opening the table") << false;
    QTest::newRow("reading it again") << true;
}

// A colleague's uncommitted change holds the rows: a read waits no longer than the lock
// wait and says why, once; nothing half-read is shown, and once the change is committed F5
// in the editor reads the table, also after an open that read nothing.
void TestRealDriver::readsEndTheirWaitForOthers()
{
    QFETCH(bool, refresh);
    RealDriverFixture fx;
    fx.startInTheChooser();
    if (refresh)
        fx.open("people");
    dataaccess::Connection colleague;
    colleague.open(fx.details().connectionString());
    {
        dataaccess::Statement change(colleague.session());
        change.execDirect(QStringLiteral("BEGIN TRANSACTION UPDATE [people] SET [city] = 'Lima' WHERE [id] = 2"));
    }
    QElapsedTimer clock;
    clock.start();
    if (refresh) {
        QTest::keyClick(fx.grid(), Qt::Key_F5);
    } else {
        QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);   // not shown yet: nothing happens
        fx.open("people");
    }
    QVERIFY2(clock.elapsed() < 2 * kLockWaitSeconds * 1000 + 8000, qPrintable(QString::number(clock.elapsed())));
    // Opening reports step 126 alone: binding the unread table is no second failure.
    QVERIFY2(fx.fake.boxes.size() == 1, qPrintable(fx.fake.texts().join('|')));
    QVERIFY2(fx.fake.boxes[0].text.contains("Another session holds changes to rows of this table"),
             qPrintable(fx.fake.boxes[0].text));
    // Opening: an empty grid that says F5 reads it; F5: the rows as they were read before.
    QCOMPARE(fx.model() ? fx.model()->rowCount() : 0, refresh ? 3 + 1 : 0);
    QCOMPARE(fx.editor().DataGrid1->status(),
             refresh ? QStringLiteral("3 rows") : QStringLiteral("Not read \u2014 F5 reads it again"));
    {
        dataaccess::Statement done(colleague.session());
        done.execDirect(QStringLiteral("COMMIT"));
    }
    fx.fake.boxes.clear();
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QVERIFY(fx.model());
    QCOMPARE(fx.cell(1, columnOf(fx.model(), "city")), QStringLiteral("Lima"));
}

void TestRealDriver::longValuesWholeOrReadOnly_data()
{
    QTest::addColumn<long long>("textSize");   // what the program asks the server for
    QTest::addColumn<bool>("editable");
    QTest::newRow("40,000 bytes, read whole") << dataaccess::Limits().textSizeBytes << true;
    QTest::newRow("longer than the server sends: read-only") << 1000LL << false;
}

// ASE sends a text or image value cut at @@textsize (32K unless set): the program asks for
// every byte, and a value that may still have been cut is never written back.
void TestRealDriver::longValuesWholeOrReadOnly()
{
    QFETCH(long long, textSize);
    QFETCH(bool, editable);
    RealDriverFixture fx;
    dataaccess::Limits limits = fx.limits();
    limits.textSizeBytes = textSize;
    fx.setLimits(limits);
    const QString note = QStringLiteral("0123456789").repeated(4000);
    QCOMPARE(fx.db.exec("update kinds set t = '" + note + "'"), QString());
    fx.startInTheChooser();
    fx.open("kinds");
    const int t = columnOf(fx.model(), "t");
    const QModelIndex cell = fx.model()->index(0, t);
    QCOMPARE(bool(fx.model()->flags(cell) & Qt::ItemIsEditable), editable);
    if (editable) {
        QCOMPARE(cell.data(RecordSetModel::ValueRole).toString(), note);
        return;
    }
    QCOMPARE(cell.data(RecordSetModel::ValueRole).toString().size(), 1000);   // what the server sent
    fx.grid()->setCurrentIndex(cell);
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("may have been cut"), qPrintable(fx.fake.boxes[0].text));
}

// A datetime goes out as ASE reads a datetime, three fractional digits at most, and is
// kept at ASE's 1/300 s; the other forms of a date are the same date. A time of day the
// column cannot hold is refused as the cell is left, before anything goes to the server.
void TestRealDriver::datetimeWrittenAsAseReadsIt_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");   // empty: refused, with `said`
    QTest::addColumn<QString>("said");
    QTest::newRow("datetime with milliseconds") << "kinds" << "d" << "2024-06-01 10:20:30.124"
                                                << "2024-06-01 10:20:30.123" << "";
    QTest::newRow("datetime by the month's name") << "kinds" << "d" << "jun 1 2024 10:20PM"
                                                  << "2024-06-01 22:20:00.000" << "";
    QTest::newRow("time of day") << "shifts" << "starts" << "9:05:30.5" << "09:05:30.500" << "";
    QTest::newRow("hour 25") << "shifts" << "starts" << "25:00" << ""
                             << "Column \"starts\": \"25:00\" is not a time of day (hh:mm:ss).";
}

void TestRealDriver::datetimeWrittenAsAseReadsIt()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, said);
    RealDriverFixture fx;
    QCOMPARE(fx.db.exec("create table shifts(id int not null primary key, starts time null);"
                        "insert into shifts values (1, '08:00:00.000'), (2, null);"),
             QString());
    fx.startInTheChooser();
    fx.open(table);
    const QString before = fx.db.scalar(QStringLiteral("select %1 from %2 where rowid = 1").arg(column, table));
    fx.type(0, columnOf(fx.model(), column), typed);
    QCOMPARE(fx.fake.texts(), said.isEmpty() ? QStringList() : QStringList{said});
    if (!said.isEmpty()) {
        QCOMPARE(openEditor(fx.grid())->text(), typed);   // back to correct
        QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
        QCOMPARE(fx.db.scalar(QStringLiteral("select %1 from %2 where rowid = 1").arg(column, table)), before);
        return;
    }
    fx.moveToRow(1);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(fx.db.scalar(QStringLiteral("select %1 from %2 where rowid = 1").arg(column, table)), stored);
    QCOMPARE(fx.cell(0, columnOf(fx.model(), column)), stored);
    static const QRegularExpression sixDigits(QStringLiteral(R"(\d\d:\d\d:\d\d\.\d{4,})"));
    QVERIFY(!fx.server.wireLog().join('\n').contains(sixDigits));
}

QTEST_MAIN(TestRealDriver)
#include "tst_realdriver.moc"
