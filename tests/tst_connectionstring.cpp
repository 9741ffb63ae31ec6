#include "connection/connectionstring.h"
#include "connection/dataaccess/connectionattributes.h"
#include "connection/dataaccess/dataerror.h"

#include <QtTest>

using namespace dataaccess;

class TestConnectionString : public QObject {
    Q_OBJECT
private slots:
    void exactText_data();
    void exactText();
    void valuesSurviveTheRoundTrip_data();
    void valuesSurviveTheRoundTrip();
    void odbcValueQuoting_data();
    void odbcValueQuoting();
    void providerMustBeAse();
    void malformedStrings_data();
    void malformedStrings();
};

void TestConnectionString::exactText_data()
{
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all empty") << QStringList{"", "", "", "", ""}
                               << "Provider=ASEOLEDB;Data Source=:;User Id=;Password=;;Catalog=";
    QTest::newRow("pubs2") << QStringList{"dbhost", "5000", "sa", "", "pubs2"}
                           << "Provider=ASEOLEDB;Data Source=dbhost:5000;User Id=sa;Password=;;Catalog=pubs2";
    QTest::newRow("blanks kept") << QStringList{" host ", "5000 ", " sa", "pw ", " db"}
                                 << "Provider=ASEOLEDB;Data Source= host :5000 ;User Id= sa;Password=pw ;;Catalog= db";
    QTest::newRow("equals sign verbatim") << QStringList{"h", "1", "u", "a=b", "d"}
                                          << "Provider=ASEOLEDB;Data Source=h:1;User Id=u;Password=a=b;;Catalog=d";
    QTest::newRow("semicolon quoted") << QStringList{"h", "1", "u", "x;Catalog=other", "d"}
                                      << "Provider=ASEOLEDB;Data Source=h:1;User Id=u;Password=\"x;Catalog=other\";;Catalog=d";
    QTest::newRow("quote inside doubled") << QStringList{"h", "1", "u", "a\";b", "d"}
                                          << "Provider=ASEOLEDB;Data Source=h:1;User Id=u;Password=\"a\"\";b\";;Catalog=d";
}

void TestConnectionString::exactText()
{
    QFETCH(QStringList, details);
    QFETCH(QString, expected);
    QCOMPARE(BuildConnectionString(details[0], details[1], details[2], details[3], details[4]), expected);
}

void TestConnectionString::valuesSurviveTheRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "secret";
    QTest::newRow("empty") << "";
    QTest::newRow("attribute injection") << "x;Catalog=other";
    QTest::newRow("quote and semicolon") << "a\";b";
    QTest::newRow("starts with a quote") << "\"quoted\"";
    QTest::newRow("starts with an apostrophe") << "'x'";
    QTest::newRow("blanks at both ends") << "  pw  ";
    QTest::newRow("equals and braces") << "a=b{c}";
}

// What the user typed must reach the driver unchanged, whatever it holds.
void TestConnectionString::valuesSurviveTheRoundTrip()
{
    QFETCH(QString, value);
    const QString cs = BuildConnectionString(value, QStringLiteral("5000"), value, value, value);
    const OdbcLogin login = OdbcLogin::fromProviderString(cs);
    QCOMPARE(login.server, value);
    QCOMPARE(login.port, QStringLiteral("5000"));
    QCOMPARE(login.user, value);
    QCOMPARE(login.password, value);
    QCOMPARE(login.database, value);
}

void TestConnectionString::odbcValueQuoting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "sa" << "sa";
    QTest::newRow("semicolon") << "a;b" << "{a;b}";
    QTest::newRow("closing brace doubled") << "a}b" << "{a}}b}";
    QTest::newRow("leading blank") << " a" << "{ a}";
    QTest::newRow("ipv6 server") << "::1" << "::1";
}

void TestConnectionString::odbcValueQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(odbcValue(value), expected);
}

void TestConnectionString::providerMustBeAse()
{
    try {
        OdbcLogin::fromProviderString(QStringLiteral("Provider=SQLOLEDB;Data Source=h:1"));
        QFAIL("another provider was accepted");
    } catch (const DataError& e) {
        QVERIFY2(e.description().contains(QLatin1String("ASEOLEDB")), qPrintable(e.description()));
    }
    // The server splits from the port at the last colon.
    const OdbcLogin login = OdbcLogin::fromProviderString(
        BuildConnectionString(QStringLiteral("fe80::1"), QStringLiteral("5000"), {}, {}, {}));
    QCOMPARE(login.server, QStringLiteral("fe80::1"));
    QCOMPARE(login.port, QStringLiteral("5000"));
}

void TestConnectionString::malformedStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unclosed quote") << "Provider=ASEOLEDB;Password=\"abc";
    QTest::newRow("attribute without value") << "Provider=ASEOLEDB;junk";
    QTest::newRow("text after quoted value") << "Provider=ASEOLEDB;Password=\"a\"b";
}

void TestConnectionString::malformedStrings()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(DataError, OdbcLogin::fromProviderString(text));
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
