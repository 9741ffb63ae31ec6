// The real FreeTDS ODBC driver, as this machine registers it, with no server to talk to:
// what a user meets when the details are wrong or the server is down.
#include "appfixture.h"
#include "freeport.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "style/pushbutton.h"
#include "connection/form1.h"

#include <QLineEdit>
#include <QtTest>

class TestFreeTds : public QObject {
    Q_OBJECT
private slots:
    void closedPortGivesTheDriversText();
    void firstStartWithEmptyStoreShowsTheConnectionWindow();
    void testConnectionAgainstClosedPort();
};

void TestFreeTds::closedPortGivesTheDriversText()
{
    dataaccess::Connection cn;
    cn.setConnectionTimeout(5);
    try {
        cn.open(BuildConnectionString("127.0.0.1", QString::number(closedLoopbackPort()), "sa", "pw", "master"));
        QFAIL("connected to a closed port");
    } catch (const dataaccess::DataError& e) {
        qInfo("driver said: %s", qPrintable(e.description()));
        QVERIFY2(e.description().contains("[FreeTDS]"), qPrintable(e.description()));
        QCOMPARE(e.sqlState().left(2), QStringLiteral("08"));   // a connection exception
    }
    QVERIFY(!cn.isOpen());
}

void TestFreeTds::firstStartWithEmptyStoreShowsTheConnectionWindow()
{
    AppFixture fx;
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());
    QCOMPARE(f.Text1->text(), QString());
    QCOMPARE(f.Text2->text(), QStringLiteral("5000"));
    QCOMPARE(f.Text3->text(), QString());
    QCOMPARE(f.Text4->text(), QString());
    QCOMPARE(f.Text5->text(), QString());
    QCOMPARE(fx.stored("Port").toString(), QStringLiteral("5000"));
    QVERIFY(fx.fake.boxes.isEmpty());   // the probe is silent
}

void TestFreeTds::testConnectionAgainstClosedPort()
{
    AppFixture fx;
    fx.storeDetails("127.0.0.1", QString::number(closedLoopbackPort()), "sa", "secret", "master");
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{"Could not connect."});
    // "Next >" with details that do not connect does nothing visible.
    QTest::mouseClick(f.PushButton3, Qt::LeftButton);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());
}

QTEST_MAIN(TestFreeTds)
#include "tst_freetds.moc"
