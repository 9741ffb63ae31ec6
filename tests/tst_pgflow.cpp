// The connection window and the chooser against a real PostgreSQL server on loopback
// (the "pg" fixture): a wrong password is really refused, and no session stays open
// after a test, a probe or an enumeration, as the server's own session list shows.
#include "appfixture.h"
#include "odbcredirect.h"
#include "pgserver.h"

#include "style/pushbutton.h"
#include "dataaccess/connectionattributes.h"
#include "connection/form1.h"
#include "tables/form2.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

// The server ends a backend a moment after its client has gone: waited for, as long as it
// takes (the bound is far beyond that, so that only a session that stays fails).
constexpr int kSessionEnds = 60000;

class TestPgFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void testConnectionLeavesNoSession_data();
    void testConnectionLeavesNoSession();
    void wrongPasswordIsSilentForTheProbe();
    void startUpListsTablesAndLeavesNoSession();

private:
    // Sessions of the test database other than the one asking.
    QString otherSessions(const PgTestDb& db) const;
    void storeLogin(AppFixture& fx, const PgTestDb& db, const QString& password = QString());

    std::unique_ptr<OdbcRedirect> m_redirect;
    std::unique_ptr<PgServer> m_server;
};

void TestPgFlow::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::PostgreSql);
    QString error;
    m_server = PgServer::fixture(&error);
    QVERIFY2(m_server, qPrintable(error));
}

QString TestPgFlow::otherSessions(const PgTestDb& db) const
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' "
                                    "AND pid <> pg_backend_pid()").arg(db.name()));
}

void TestPgFlow::storeLogin(AppFixture& fx, const PgTestDb& db, const QString& password)
{
    const auto login = dataaccess::OdbcLogin::fromProviderString(db.connectionString());
    fx.storeDetails(login.server, login.port, login.user,
                    password.isNull() ? login.password : password, login.database);
}

void TestPgFlow::testConnectionLeavesNoSession_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QString>("expected");
    QTest::newRow("working details") << true << "Connection successful.";
    QTest::newRow("wrong password") << false << "Could not connect.";
}

void TestPgFlow::testConnectionLeavesNoSession()
{
    QFETCH(bool, rightPassword);
    QFETCH(QString, expected);
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    AppFixture fx;
    // Start on the connection window: the stored database does not exist.
    storeLogin(fx, db);
    fx.store("Database", "no_such_database");
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    f.Text5->setText(db.name());
    if (!rightPassword)
        f.Text4->setText("wrong-password");
    QString sessionsWhileShown;
    fx.fake.whileBoxOpen = [&](const ShownBox&) { sessionsWhileShown = otherSessions(db); };
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QCOMPARE(fx.fake.texts(), QStringList{expected});
    QCOMPARE(sessionsWhileShown, rightPassword ? QStringLiteral("1") : QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(otherSessions(db), QStringLiteral("0"), kSessionEnds);
}

void TestPgFlow::wrongPasswordIsSilentForTheProbe()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE customers(id int PRIMARY KEY)"), QString());
    AppFixture fx;
    storeLogin(fx, db, "wrong-password");
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());
    QTest::mouseClick(f.PushButton3, Qt::LeftButton);   // "Next >": nothing visible
    QVERIFY(f.isVisible());
    QVERIFY(!fx.app->chooserLoaded());
    QVERIFY(fx.fake.boxes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(otherSessions(db), QStringLiteral("0"), kSessionEnds);
}

void TestPgFlow::startUpListsTablesAndLeavesNoSession()
{
    PgTestDb db(*m_server);
    QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
    QCOMPARE(db.exec("CREATE TABLE customers(id int PRIMARY KEY);"
                     "CREATE TABLE syslog(id int);"
                     "CREATE TABLE \"Order Lines\"(id int);"
                     "CREATE VIEW customer_view AS SELECT id FROM customers;"),
             QString());
    AppFixture fx;
    storeLogin(fx, db);
    fx.app->start();
    QVERIFY(fx.app->chooserLoaded());
    Form2& chooser = fx.app->form2();
    QVERIFY(chooser.isVisible());
    QStringList names;
    for (int i = 0; i < chooser.List1->count(); ++i)
        names << chooser.List1->item(i)->text();
    names.sort();
    QCOMPARE(names, (QStringList{"Order Lines", "customers"}));
    QVERIFY(fx.fake.boxes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(otherSessions(db), QStringLiteral("0"), kSessionEnds);
}

QTEST_MAIN(TestPgFlow)
#include "tst_pgflow.moc"
