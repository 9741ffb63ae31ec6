// Start-up, the window flow and the table chooser, against real SQLite databases reached
// through the driver name "FreeTDS".
#include "appfixture.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "kernel/fileexists.h"
#include "app/programidentity.h"
#include "editor/form3.h"
#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "app/websitevisit.h"
#include "dataaccess/connection.h"
#include "connection/form1.h"
#include "tables/form2.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

namespace {
QStringList listed(const Form2& chooser)
{
    QStringList names;
    for (int i = 0; i < chooser.List1->count(); ++i)
        names << chooser.List1->item(i)->text();
    return names;
}

const char* const filterSchema =
    "CREATE TABLE Customers(id INTEGER PRIMARY KEY);"
    "CREATE TABLE SysLog(id INTEGER);"
    "CREATE TABLE mysys(id INTEGER);"
    "CREATE TABLE AnalySys(id INTEGER);"
    "CREATE TABLE Analysis(id INTEGER);"
    "CREATE TABLE EasySale(id INTEGER);"
    "CREATE TABLE \"Order Lines\"(id INTEGER);"
    "CREATE TABLE \"odd]name\"(id INTEGER);"
    "CREATE VIEW CustomerView AS SELECT id FROM Customers;";
}

class TestFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void savedDetailsThatConnectGoStraightToTheChooser();
    void filterKeepsProviderOrderAndSpelling();
    void nextAndBackBetweenConnectionAndChooser();
    void emptyDatabaseAsksToSelectATable();
    void deselectedTableIsNoChoice();
    void serverGoneGivesBoundedReports();
    void closingAnyWindowEndsTheProgram_data();
    void closingAnyWindowEndsTheProgram();
    void endDuringTheEnumerationStopsIt();
    void hourglassDuringTheFill();
    void secondFillDuringAYieldTakesTheList();
    void webSiteVisit_data();
    void webSiteVisit();
    void programIdentity();
    void fileExists_data();
    void fileExists();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestFlow::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestFlow::savedDetailsThatConnectGoStraightToTheChooser()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Customers(id INTEGER); CREATE TABLE Orders(id INTEGER);"), QString());
    AppFixture fx;
    fx.storeDetails("dbhost", "5000", "sa", "", db.path());
    fx.app->start();
    QVERIFY(fx.app->chooserLoaded());
    Form2& chooser = fx.app->form2();
    QVERIFY(chooser.isVisible());
    QVERIFY(!fx.app->form1().isVisible());
    QCOMPARE(chooser.windowTitle(), QStringLiteral("Orvantis"));
    QCOMPARE(listed(chooser).size(), 2);
    QCOMPARE(chooser.List1->currentRow(), 0);
    QVERIFY(chooser.isEnabled());
    QCOMPARE(MousePointer(&chooser), pointer::Default);
    QVERIFY(fx.fake.boxes.isEmpty());
    // The connection window comes back with "< Back", its fields as filled.
    QTest::mouseClick(chooser.PushButton2, Qt::LeftButton);
    QVERIFY(fx.app->form1().isVisible());
    QVERIFY(!chooser.isVisible());
    QCOMPARE(fx.app->form1().Text5->text(), db.path());
}

void TestFlow::filterKeepsProviderOrderAndSpelling()
{
    SqliteDb db;
    QCOMPARE(db.exec(filterSchema), QString());
    // What the driver reports, in its order: the reference the list must follow.
    QStringList expected;
    {
        dataaccess::Connection cn;
        cn.open("Provider=ASEOLEDB;Data Source=h:1;User Id=;Password=;;Catalog=" + db.path());
        auto rows = cn.tables();
        for (; !rows.atEnd(); rows.next()) {
            const QString name = *rows.value("TABLE_NAME");
            if (*rows.value("TABLE_TYPE") == "TABLE" && !name.toUpper().contains("SYS"))
                expected << name;
        }
    }
    QCOMPARE(expected.size(), 4);
    AppFixture fx;
    fx.startConnectedTo(db.path());
    const QStringList names = listed(fx.app->form2());
    QCOMPARE(names, expected);
    for (const char* name : {"Customers", "Analysis", "Order Lines", "odd]name"})
        QVERIFY2(names.contains(name), name);
    // Refreshing builds the list afresh, never doubled.
    fx.app->refreshChooser();
    QCOMPARE(listed(fx.app->form2()), expected);
}

void TestFlow::nextAndBackBetweenConnectionAndChooser()
{
    SqliteDb first, second;
    QCOMPARE(first.exec("CREATE TABLE Alpha(id INTEGER);"), QString());
    QCOMPARE(second.exec("CREATE TABLE Beta(id INTEGER); CREATE TABLE Gamma(id INTEGER);"), QString());
    AppFixture fx;
    fx.storeDetails("h", "1", "", "", "/missing-folder/none.db");
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());

    f.Text5->setText(first.path());
    QTest::mouseClick(f.PushButton3, Qt::LeftButton);
    Form2& chooser = fx.app->form2();
    QVERIFY(chooser.isVisible());
    QVERIFY(!f.isVisible());
    QCOMPARE(listed(chooser), QStringList{"Alpha"});   // loaded twice, listed once

    QTest::mouseClick(chooser.PushButton2, Qt::LeftButton);
    QVERIFY(f.isVisible());
    f.Text5->setText(second.path());
    QTest::mouseClick(f.PushButton3, Qt::LeftButton);
    QCOMPARE(listed(chooser).size(), 2);
    QVERIFY(listed(chooser).contains("Beta"));
    QCOMPARE(chooser.List1->currentRow(), 0);
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestFlow::emptyDatabaseAsksToSelectATable()
{
    SqliteDb db;
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QCOMPARE(chooser.List1->count(), 0);
    QCOMPARE(chooser.List1->currentRow(), -1);
    QVERIFY(fx.fake.boxes.isEmpty());   // an empty database is no failure
    QTest::mouseClick(chooser.PushButton3, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{"Please select a table"});
    QCOMPARE(fx.fake.boxes[0].title, QStringLiteral("Orvantis"));
    QCOMPARE(fx.fake.boxes[0].icon, MessageIcon::None);
    QVERIFY(chooser.isVisible());
    QCOMPARE(MousePointer(&chooser), pointer::Default);
}

void TestFlow::deselectedTableIsNoChoice()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Alpha(id INTEGER PRIMARY KEY)"), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QCOMPARE(chooser.List1->currentRow(), 0);
    // Ctrl+click on the selected name clears the selection; it stays the current item.
    const QRect first = chooser.List1->visualItemRect(chooser.List1->item(0));
    QTest::mouseClick(chooser.List1->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    QVERIFY(chooser.List1->selectedItems().isEmpty());
    QCOMPARE(chooser.List1->currentRow(), 0);
    QTest::mouseClick(chooser.PushButton3, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{"Please select a table"});
    QVERIFY(chooser.isVisible());
    QVERIFY(!fx.app->editor().isVisible());
}

void TestFlow::serverGoneGivesBoundedReports()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Alpha(id INTEGER);"), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QCOMPARE(chooser.List1->count(), 1);
    // The details stop working: the refresh reports its failing steps, then ends.
    fx.app->form1().Text5->setText("/missing-folder/none.db");
    fx.app->refreshChooser();
    QCOMPARE(chooser.List1->count(), 0);
    for (const ShownBox& box : fx.fake.boxes)
        QVERIFY(box.text.contains("\r\nin Orvantis11/7/2013.SybaseASE.AddTablesToSybaseASEListbox at line "));
    QCOMPARE(fx.fake.reportLines(), (QStringList{"104", "106", "110"}));
    QVERIFY(chooser.isEnabled());
    QCOMPARE(MousePointer(&chooser), pointer::Default);
}

void TestFlow::closingAnyWindowEndsTheProgram_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("connection window") << 1;
    QTest::newRow("table chooser") << 2;
}

void TestFlow::closingAnyWindowEndsTheProgram()
{
    QFETCH(int, window);
    SqliteDb db;
    AppFixture fx;
    fx.startConnectedTo(db.path());
    QWidget* target = window == 1 ? static_cast<QWidget*>(&fx.app->form1())
                                  : static_cast<QWidget*>(&fx.app->form2());
    target->close();
    QCOMPARE(fx.fake.ends, 1);
    QVERIFY(!fx.app->form1().isVisible());
    QVERIFY(!fx.app->form2().isVisible());
}

void TestFlow::endDuringTheEnumerationStopsIt()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Alpha(id INTEGER); CREATE TABLE Beta(id INTEGER);"), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    // The user closes the chooser while the list is being filled: once its first name is in.
    QObject::connect(chooser.List1->model(), &QAbstractItemModel::rowsInserted, &chooser, [&] {
        if (fx.fake.ends == 0)
            chooser.close();
    });
    fx.app->refreshChooser();
    QCOMPARE(fx.fake.ends, 1);
    QCOMPARE(chooser.List1->count(), 1);   // nothing more was added after the end
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestFlow::hourglassDuringTheFill()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Alpha(id INTEGER);"), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    int pointerSeen = -1;
    bool enabledSeen = true;
    QTimer::singleShot(0, &chooser, [&] {
        // A hover over a button while the list fills keeps the hourglass; the list and the
        // buttons take no input.
        UpdateHoverPointer(&chooser, true);
        pointerSeen = MousePointer(&chooser);
        enabledSeen = chooser.List1->isEnabled() || chooser.PushButton2->isEnabled() || chooser.PushButton3->isEnabled();
    });
    fx.app->refreshChooser();
    QCOMPARE(pointerSeen, pointer::Hourglass);
    QVERIFY(!enabledSeen);
    QCOMPARE(MousePointer(&chooser), pointer::Default);
}

void TestFlow::secondFillDuringAYieldTakesTheList()
{
    SqliteDb first, second;
    QCOMPARE(first.exec("CREATE TABLE A1(id INTEGER); CREATE TABLE A2(id INTEGER); CREATE TABLE A3(id INTEGER);"),
             QString());
    QCOMPARE(second.exec("CREATE TABLE B1(id INTEGER); CREATE TABLE B2(id INTEGER);"), QString());
    AppFixture fx;
    fx.startConnectedTo(first.path());
    Form2& chooser = fx.app->form2();
    // While the refresh yields, the user points the connection window elsewhere and a
    // second fill runs: the list is the second database's, once, with nothing appended.
    QTimer::singleShot(0, &chooser, [&] {
        fx.app->form1().Text5->setText(second.path());
        fx.app->refreshChooser();
    });
    fx.app->refreshChooser();
    QStringList names;
    for (int i = 0; i < chooser.List1->count(); ++i)
        names << chooser.List1->item(i)->text();
    names.sort();
    QCOMPARE(names, (QStringList{"B1", "B2"}));
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestFlow::webSiteVisit_data()
{
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("opens");
    QTest::newRow("n = 7") << 0.065 << true;
    QTest::newRow("n = 6") << 0.0599 << false;
    QTest::newRow("n = 8") << 0.07 << false;
    QTest::newRow("n = 100") << 0.999 << false;
}

void TestFlow::webSiteVisit()
{
    QFETCH(double, draw);
    QFETCH(bool, opens);
    FakeServices fake;
    Services s = fake.services();
    fake.nextRandom = draw;
    VisitWebSiteAtRandom(*s.random, *s.urlOpener);
    QCOMPARE(fake.seeds.size(), 1);
    QVERIFY(fake.seeds[0] < 86400);   // seconds since midnight
    QCOMPARE(fake.openedUrls.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(fake.openedUrls[0], homePage());
}

void TestFlow::programIdentity()
{
    setProgramIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Orvantis"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.00"));
}

void TestFlow::fileExists_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("exists");
    static QTemporaryDir dir;
    QFile file(dir.filePath("HAND-M.CUR"));
    file.open(QIODevice::WriteOnly);
    file.close();
    QTest::newRow("a file") << dir.filePath("HAND-M.CUR") << true;
    QTest::newRow("empty path") << QString() << false;
    QTest::newRow("missing file") << dir.filePath("none") << false;
    QTest::newRow("missing folder") << dir.filePath("no/such/file") << false;
    // A folder's modification time can be read; a path ending in a separator names no
    // file (an empty splash folder gives such a path).
    QTest::newRow("a folder") << dir.path() << true;
    QTest::newRow("existing folder with separator") << dir.path() + "/" << false;
    QTest::newRow("malformed") << QString::fromLatin1("bad\0path", 8) << false;
    QTest::newRow("folder with separator") << dir.path() + "/Splash/" << false;
}

void TestFlow::fileExists()
{
    QFETCH(QString, path);
    QFETCH(bool, exists);
    QCOMPARE(FileExists(path), exists);
}

QTEST_MAIN(TestFlow)
#include "tst_flow.moc"
