// Editors sharing one table on the server at once, through the program's own record set
// and the real FreeTDS driver: no update is lost, every write ends as written, conflict,
// deadlock or lock time-out, no wait outlives the lock waits, no session is stuck.
#include "editload.h"
#include "sqlitedb.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "dataaccess/limits.h"

#include <QtTest>

namespace {
const char* kSchema =
    "create table counted(id int not null primary key, n int not null, ts timestamp);"
    "create table plain(id int not null primary key, n int not null);"
    "create table textual(id int not null primary key, n varchar(10) not null);"
    "create table varkeyed(code varchar(20) not null primary key, n int not null);"
    "create table longtext(id int not null primary key, n text null);"
    "with recursive k(i) as (select 1 union all select i + 1 from k where i < 20)"
    "  insert into counted(id, n) select i, 0 from k;"
    "insert into plain select id, n from counted;"
    "insert into textual select id, '0' from counted;"
    "insert into varkeyed select 'Code ' || id, 0 from counted;"
    "insert into longtext select id, '0' from counted;";

// As small as CI affords; bench/ runs eight sessions for a minute.
constexpr int kSessions = 4;
constexpr double kSeconds = 4;
constexpr int kLockWaitSeconds = 1;
}

class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    void editorsShareTheRows_data();
    void editorsShareTheRows();
};

void TestConcurrency::editorsShareTheRows_data()
{
    QTest::addColumn<QString>("table");
    // Rows locked one by one (datarows): sessions on other rows never wait.
    QTest::newRow("with a row version") << "counted";
    QTest::newRow("without one, a number") << "plain";
    // Text compared by the server byte for byte; long text here, under the row's exclusive
    // lock taken first.
    QTest::newRow("without one, text") << "textual";
    QTest::newRow("keyed by text") << "varkeyed";
    QTest::newRow("without one, long text") << "longtext";
}

void TestConcurrency::editorsShareTheRows()
{
    QFETCH(QString, table);
    SqliteDb db;
    QCOMPARE(db.exec(QString::fromLatin1(kSchema)), QString());
    TdsServer server;
    TdsServer::Options options;
    options.databases = {{QStringLiteral("test"), db.path()}};
    options.lockScheme = QStringLiteral("datarows");
    QVERIFY2(server.start(options), qPrintable(server.error()));

    const QString details = BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                                  QStringLiteral("sa"), QStringLiteral("secret"), QStringLiteral("test"));
    dataaccess::Limits limits;
    limits.lockWaitSeconds = kLockWaitSeconds;
    const LoadFigures f = runEditLoad(details, table, kSessions, kSeconds, 20, limits);
    qInfo("%s: %lld written (%.0f a second), %lld conflicts, %lld retried, %lld deadlocks, %lld lock time-outs, "
          "longest write %.2f s",
          qPrintable(table), f.written, f.written / kSeconds, f.conflicts, f.retried, f.deadlocks, f.lockTimeouts,
          f.longestWrite);
    QVERIFY2(!f.stuck, "a session did not end");
    QVERIFY2(f.otherFailures == 0, qPrintable(f.otherMessages.join(QStringLiteral(" | "))));
    QVERIFY(f.written > 0);
    // Each write takes the row's exclusive lock first: writers of one row wait for each
    // other and never deadlock.
    QCOMPARE(f.deadlocks, 0LL);
    // No lost update: every write that went in is in the counters.
    QCOMPARE(db.scalar(QStringLiteral("select sum(cast(n as integer)) from %1").arg(table)), QString::number(f.written));
    // A write waits at most its lock waits, run twice, and a little.
    QVERIFY2(f.longestWrite <= 2 * kLockWaitSeconds + 3, qPrintable(QString::number(f.longestWrite)));
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
