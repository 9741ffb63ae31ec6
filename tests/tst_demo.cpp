// The demo script: it makes a sample database and settings of its own, the program run
// over them opens into the chooser with the sample tables, and the user's own settings
// and ODBC configuration stay as they were.
#include "appfixture.h"

#include "app/settingsstore.h"
#include "tables/form2.h"

#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QtTest>

namespace {
const QString script = QStringLiteral(ORVANTIS_SOURCE_DIR "/scripts/demo");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void preparedDemoOpensIntoTheChooser();
    void demoStartsAndLeavesTheUsersConfigAlone();
};

void TestDemo::preparedDemoOpensIntoTheChooser()
{
    QTemporaryDir dir;
    QProcess prepare;
    prepare.start(script, {"--prepare", dir.path()});
    QVERIFY(prepare.waitForFinished(30000));
    QCOMPARE(prepare.exitCode(), 0);
    QVERIFY(QFile::exists(dir.filePath("demo.db")));
    QVERIFY(!(QFile::permissions(dir.filePath("config/Quorvane.ini")) & QFileDevice::ReadOther));

    // This process reaches ODBC only now, through the demo's own driver configuration.
    qputenv("ODBCSYSINI", QFile::encodeName(dir.filePath("odbc")));
    FakeServices fake;
    Application app(fake.services(), std::make_unique<SettingsStore>(dir.filePath("config/Quorvane.ini")));
    app.start();
    QVERIFY(app.chooserLoaded());
    QStringList names;
    for (int i = 0; i < app.form2().List1->count(); ++i)
        names << app.form2().List1->item(i)->text();
    names.sort();
    QCOMPARE(names, (QStringList{"Customers", "Order Lines", "Orders", "Products"}));
    QVERIFY(fake.boxes.isEmpty());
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
    demo.start(script, {ORVANTIS_PROGRAM});
    QVERIFY(demo.waitForStarted());
    // Running after a few seconds: it started and stays up, waiting for the user.
    QVERIFY2(!demo.waitForFinished(4000), demo.readAllStandardError().constData());
    QVERIFY(demo.readAllStandardOutput().contains("Demo database: "));
    demo.kill();
    demo.waitForFinished();
    QCOMPARE(readAll(home.filePath(".config/Quorvane.ini")), mine);
    QVERIFY(!QFile::exists(home.filePath(".odbc.ini")));
    QVERIFY(!QFile::exists(home.filePath(".odbcinst.ini")));
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
