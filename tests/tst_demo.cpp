// The demo script: a sample database served by the TDS 5.0 test server, reached through
// the real FreeTDS driver; the program run over it opens into the chooser with the sample
// tables, and the user's own settings and ODBC configuration stay as they were.
#include "appfixture.h"
#include "freeport.h"

#include "kernel/settingsstore.h"
#include "style/pushbutton.h"
#include "editor/datagrid.h"
#include "editor/form3.h"
#include "tables/form2.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

namespace {
const QString script = QStringLiteral(ORVANTIS_SOURCE_DIR "/scripts/demo");
const QString server = QStringLiteral(ORVANTIS_TDSSERVER);

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The port a file names once it names one; 0 when none came in time.
int waitForPort(const QString& path)
{
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        const int port = readAll(path).trimmed().toInt();
        if (port > 0)
            return port;
        QThread::msleep(50);
    }
    return 0;
}

bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}
}

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void servedDemoOpensIntoTheChooser();
    void demoStartsAndLeavesTheUsersConfigAlone();
};

void TestDemo::servedDemoOpensIntoTheChooser()
{
    QTemporaryDir dir;
    QProcess serve;
    serve.start(script, {"--serve", dir.path(), server});
    QVERIFY(serve.waitForStarted());
    const int port = waitForPort(dir.filePath("port"));
    QVERIFY2(port > 0, serve.readAllStandardError().constData());
    QVERIFY(!(QFile::permissions(dir.filePath("config/Quorvane.ini")) & QFileDevice::ReadOther));
    {
        QSettings settings(dir.filePath("config/Quorvane.ini"), QSettings::IniFormat);
        settings.setValue("Orvantis/Port", QString::number(port));
    }
    FakeServices fake;
    Application app(fake.services(), std::make_unique<SettingsStore>(dir.filePath("config/Quorvane.ini")));
    app.start();
    QVERIFY2(app.chooserLoaded(), qPrintable(readAll(dir.filePath("wire.log"))));
    QStringList names;
    for (int i = 0; i < app.form2().List1->count(); ++i)
        names << app.form2().List1->item(i)->text();
    names.sort();
    QCOMPARE(names, (QStringList{"Customers", "Order Lines", "Orders", "Products"}));
    QVERIFY(fake.boxes.isEmpty());
    // Rows the sample file holds get their row version when the server starts, also
    // where a view comes before their table.
    app.form2().List1->setCurrentItem(app.form2().List1->findItems("Customers", Qt::MatchExactly).first());
    QTest::mouseClick(app.form2().PushButton3, Qt::LeftButton);
    QAbstractItemModel* grid = app.form3().DataGrid1->model();
    QVERIFY(grid && grid->rowCount() > 1);
    const int version = grid->columnCount() - 1;
    QCOMPARE(grid->headerData(version, Qt::Horizontal).toString(), QStringLiteral("RowVersion"));
    QVERIFY2(grid->index(0, version).data().toString().startsWith("0x"), qPrintable(grid->index(0, version).data().toString()));
    QVERIFY(fake.boxes.isEmpty());
    serve.terminate();
    QVERIFY(serve.waitForFinished(5000));
}

void TestDemo::demoStartsAndLeavesTheUsersConfigAlone()
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(".config"));
    const QByteArray mine = "[Orvantis]\nServer=my-real-server\nDatabase=prod\n";
    QFile settings(home.filePath(".config/Quorvane.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(mine);
    settings.close();

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("ODBCSYSINI");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(env);
    demo.start(script, {ORVANTIS_PROGRAM, server});
    QVERIFY(demo.waitForStarted());
    // The program started: it logged in and listed the tables, and waits for the user.
    // (The waits are bounded far beyond what they take: only a demo that does not come up fails.)
    QString said;
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(demo.readAllStandardOutput())).contains("port ")
                                 || demo.state() == QProcess::NotRunning, 60000);
    const int port = said.section(QStringLiteral("port "), 1).trimmed().toInt();
    const QString folder = said.section(QStringLiteral("Demo database: "), 1).section(QStringLiteral("/demo.db"), 0, 0);
    QVERIFY2(port > 0 && !folder.isEmpty(), qPrintable(said + demo.readAllStandardError()));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(folder + "/wire.log").contains("sp_tables") || demo.state() == QProcess::NotRunning, 60000);
    QVERIFY2(demo.state() == QProcess::Running, demo.readAllStandardError().constData());
    QVERIFY(listening(port));
    demo.terminate();
    QVERIFY(demo.waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!listening(port), 60000);   // the server went with the demo
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));   // and so did its folder
    QCOMPARE(readAll(home.filePath(".config/Quorvane.ini")), mine);
    QVERIFY(!QFile::exists(home.filePath(".odbc.ini")));
    QVERIFY(!QFile::exists(home.filePath(".odbcinst.ini")));
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
