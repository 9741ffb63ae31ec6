#include "appfixture.h"

#include "kernel/settingsstore.h"
#include "connection/form1.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void defaultsWhenAbsent();
    void writeReachesDiskAtOnce();
    void fileIsOwnerOnly();
    void unwritableFolderDoesNotStopTheProgram();
    void defaultPathIsTheUsersConfigFolder();
    void failureToldOnce_data();
    void failureToldOnce();
    void failureShownOnceInTheProgram_data();
    void failureShownOnceInTheProgram();
};

namespace {
// Where a settings file is to go in `dir`, made so that it can or cannot be written. Tests
// run as root, whom permissions do not stop: a failing path has something in its way.
QString settingsFileIn(const QTemporaryDir& dir, const QString& obstacle)
{
    if (obstacle == QLatin1String("file where the folder goes")) {
        QFile blocker(dir.filePath("file"));
        if (!blocker.open(QIODevice::WriteOnly))
            return {};
        return dir.filePath("file/Quorvane.ini");
    }
    if (obstacle == QLatin1String("folder where the file goes")) {
        QDir().mkpath(dir.filePath("Quorvane.ini"));
        return dir.filePath("Quorvane.ini");
    }
    if (obstacle == QLatin1String("unparsable file")) {
        QFile file(dir.filePath("Quorvane.ini"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("[Orvantis\nServer=\"unterminated\n\xff\xfe");
        return file.fileName();
    }
    return dir.filePath("sub/Quorvane.ini");
}
}

void TestSettingsStore::defaultsWhenAbsent()
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("Quorvane.ini"));
    QCOMPARE(store.read("Port", "5000"), QStringLiteral("5000"));
    QCOMPARE(store.read("Server"), QString());
    QVERIFY(!QFile::exists(dir.filePath("Quorvane.ini")));   // reading creates nothing
    // A key that exists with an empty value is not absent: no default then.
    store.write("Port", "");
    QCOMPARE(store.read("Port", "5000"), QString());
}

void TestSettingsStore::writeReachesDiskAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Quorvane.ini");
    SettingsStore store(path);
    store.write("Server", "a");
    store.write("Server", "ab");
    store.write("Password", "p;w=\"x\"");
    // Another reader, while the store is still alive, sees the last values.
    QSettings other(path, QSettings::IniFormat);
    QCOMPARE(other.value("Orvantis/Server").toString(), QStringLiteral("ab"));
    QCOMPARE(other.value("Orvantis/Password").toString(), QStringLiteral("p;w=\"x\""));
    QVERIFY(other.childGroups().contains("Orvantis"));
}

void TestSettingsStore::fileIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/Quorvane.ini");
    SettingsStore store(path);
    store.write("Password", "secret");
    store.write("User", "sa");   // a later save must keep the permissions
    const auto perms = QFile::permissions(path);
    QVERIFY(perms & QFileDevice::ReadOwner);
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
}

void TestSettingsStore::unwritableFolderDoesNotStopTheProgram()
{
    // A path whose folder cannot be made: the write is dropped, the program goes on.
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(dir.filePath("file/Quorvane.ini"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be stored"));
    store.write("Server", "x");
    QCOMPARE(store.read("Server"), QStringLiteral("x"));   // still seen in this run
}

void TestSettingsStore::defaultPathIsTheUsersConfigFolder()
{
    QVERIFY(SettingsStore::defaultPath().endsWith("/Quorvane.ini"));
    QVERIFY(SettingsStore::defaultPath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

void TestSettingsStore::failureToldOnce_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");   // part of it; empty when every write is stored
    QTest::newRow("file where the folder goes") << "file where the folder goes" << "cannot be made";
    QTest::newRow("folder where the file goes") << "folder where the file goes" << "a folder, not a file";
    // QSettings rewrites such a file with the values in it: stored, no failure.
    QTest::newRow("unparsable file") << "unparsable file" << QString();
    QTest::newRow("nothing in the way") << "none" << QString();
}

void TestSettingsStore::failureToldOnce()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = settingsFileIn(dir, obstacle);
    QVERIFY(!path.isEmpty());
    SettingsStore store(path);
    QStringList told;
    store.setFailureHandler([&](const QString& file, const QString& why) { told << file + QLatin1String(" | ") + why; });
    const QStringList keys{"Server", "Port", "Server"};
    for (const QString& key : keys) {
        if (!reason.isEmpty())   // every failed write is still warned of
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be stored"));
        store.write(key, key + "-value");
    }
    QCOMPARE(store.read("Port"), QStringLiteral("Port-value"));   // kept for this run either way
    if (reason.isEmpty()) {
        QCOMPARE(told, QStringList());
        QSettings other(path, QSettings::IniFormat);
        QCOMPARE(other.value("Orvantis/Port").toString(), QStringLiteral("Port-value"));
        return;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(path + QLatin1String(" | ")), qPrintable(told.first()));
    QVERIFY2(told.first().contains(reason), qPrintable(told.first()));
}

// The program says it in one box, the first time; typing on in a connection field (each
// keystroke a write) brings no more.
void TestSettingsStore::failureShownOnceInTheProgram_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("boxes");
    QTest::newRow("cannot be stored") << "file where the folder goes" << 1;
    QTest::newRow("stored") << "none" << 0;
}

void TestSettingsStore::failureShownOnceInTheProgram()
{
    QFETCH(QString, obstacle);
    QFETCH(int, boxes);
    QTemporaryDir dir;
    const QString path = settingsFileIn(dir, obstacle);
    QVERIFY(!path.isEmpty());
    AppFixture fx(path);
    Form1& f = fx.app->form1();
    QStringList seenWhileOpen;
    fx.fake.whileBoxOpen = [&](const ShownBox&) {
        // A keystroke while the box is up fails again, and is not told again.
        QTest::keyClicks(f.Text3, "x");
        seenWhileOpen << f.Text3->text();
    };
    QTest::keyClicks(f.Text1, "dbhost");
    QTest::keyClicks(f.Text3, "sa");
    QCOMPARE(fx.fake.boxes.size(), boxes);
    QCOMPARE(seenWhileOpen.size(), boxes);
    if (boxes == 0) {
        QCOMPARE(fx.stored("Server").toString(), QStringLiteral("dbhost"));
        return;
    }
    const ShownBox& box = fx.fake.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Orvantis"));
    QCOMPARE(box.icon, MessageIcon::None);
    QVERIFY2(box.text.contains(QLatin1String("could not be saved in ") + path + QLatin1String(": the folder ")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("will not be remembered")), qPrintable(box.text));
    QCOMPARE(f.Text1->text(), QStringLiteral("dbhost"));   // the program went on
    QCOMPARE(f.Text3->text(), QStringLiteral("xsa"));

    // A new run over the same file says it once more.
    fx.fake.whileBoxOpen = nullptr;
    Application& next = fx.restart();
    QTest::keyClicks(next.form1().Text2, "5");
    QCOMPARE(fx.fake.boxes.size(), 1);
}

QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
