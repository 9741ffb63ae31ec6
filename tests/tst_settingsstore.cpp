#include "app/settingsstore.h"

#include <QFile>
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
};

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

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
