#include "connection/connectionstring.h"
#include "dataaccess/connectionattributes.h"
#include "dataaccess/dataerror.h"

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
    void odbcString_data();
    void odbcString();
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
    // expected "-": no form carries the value to every FreeTDS release unchanged.
    QTest::newRow("plain") << "sa" << "sa";
    QTest::newRow("semicolon") << "a;b" << "{a;b}";
    QTest::newRow("closing brace bare") << "a}b" << "a}b";
    QTest::newRow("doubled closing brace bare") << "a}}b" << "a}}b";
    QTest::newRow("opening brace inside") << "a{b" << "a{b";
    QTest::newRow("starts with a brace") << "{ab" << "{{ab}";
    QTest::newRow("blanks kept bare") << " a " << " a ";
    QTest::newRow("ipv6 server") << "::1" << "::1";
    QTest::newRow("semicolon and closing brace") << "a;}b" << "-";
    QTest::newRow("brace start and closing brace") << "{a}" << "-";
}

void TestConnectionString::odbcValueQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(odbcValue(value).value_or(QStringLiteral("-")), expected);
}

void TestConnectionString::odbcString_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");   // "" when refused before anything is sent
    const QString head = QStringLiteral("DRIVER={FreeTDS};TDS_Version=5.0;ClientCharset=UTF-8;PacketSize=8192;Encryption=request;SERVER=h;");
    QTest::newRow("plain") << "5000" << "pw" << head + "PORT=5000;UID=u;PWD=pw;DATABASE=d;";
    QTest::newRow("braced value then ;") << "5000" << "a;b" << head + "PORT=5000;UID=u;PWD={a;b};DATABASE=d;";
    QTest::newRow("lowest port") << "1" << "" << head + "PORT=1;UID=u;PWD=;DATABASE=d;";
    QTest::newRow("highest port") << "65535" << "" << head + "PORT=65535;UID=u;PWD=;DATABASE=d;";
    QTest::newRow("port 70000") << "70000" << "" << "";
    QTest::newRow("port 0") << "0" << "" << "";
    QTest::newRow("empty port") << "" << "" << "";
    QTest::newRow("port with a sign") << "+5000" << "" << "";
    QTest::newRow("port with blanks") << " 5000" << "" << "";
    QTest::newRow("port in hex") << "0x10" << "" << "";
    QTest::newRow("value no form carries") << "5000" << "x;}" << "";
    QTest::newRow("30-byte password") << "5000" << QString(15, QChar(0xE9)) << head + "PORT=5000;UID=u;PWD=" + QString(15, QChar(0xE9)) + ";DATABASE=d;";
    QTest::newRow("31-byte password") << "5000" << QString(15, QChar(0xE9)) + "x" << "";
}

void TestConnectionString::odbcString()
{
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    const OdbcLogin login{QStringLiteral("h"), port, QStringLiteral("u"), password, QStringLiteral("d")};
    if (expected.isEmpty()) {
        try {
            login.odbcConnectionString();
            QFAIL("a string was made");
        } catch (const DataError& e) {
            QCOMPARE(e.sqlState(), QStringLiteral("08001"));
            QVERIFY2(e.description().contains(QLatin1String("nothing was sent")), qPrintable(e.description()));
        }
        return;
    }
    QCOMPARE(login.odbcConnectionString(), expected);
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
