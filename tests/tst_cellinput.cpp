// What the user types into a cell, checked against the column before it is written.
#include "editor/cellinput.h"

#include <QtTest>
#include <sql.h>
#include <sqlext.h>

using dataaccess::Field;

class TestCellInput : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void textLength_data();
    void textLength();
    void longValueQuotedByItsStart_data();
    void longValueQuotedByItsStart();
};

void TestCellInput::parse_data()
{
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");     // what is bound; invalid when refused
    QTest::addColumn<QString>("problem");    // part of the reason when refused

    const auto ok = [](const char* name, int type, qulonglong size, int scale, const QString& text, const QVariant& value,
                       const QString& typeName = QString()) {
        QTest::newRow(name) << type << size << scale << typeName << text << value << QString();
    };
    const auto refused = [](const char* name, int type, qulonglong size, int scale, const QString& text, const char* problem,
                            const QString& typeName = QString()) {
        QTest::newRow(name) << type << size << scale << typeName << text << QVariant() << QString::fromLatin1(problem);
    };

    ok("int", SQL_INTEGER, 10, 0, "42", QStringLiteral("42"));
    ok("int with sign and blanks", SQL_INTEGER, 10, 0, " +7 ", QStringLiteral("7"));
    ok("int lowest", SQL_INTEGER, 10, 0, "-2147483648", QStringLiteral("-2147483648"));
    refused("int above its range", SQL_INTEGER, 10, 0, "2147483648", "out of range");
    refused("int below its range", SQL_INTEGER, 10, 0, "-2147483649", "out of range");
    refused("int with letters", SQL_INTEGER, 10, 0, "12a", "not a whole number");
    refused("int 99***7", SQL_INTEGER, 10, 0, "99***7", "not a whole number");
    refused("int with a point", SQL_INTEGER, 10, 0, "1.5", "not a whole number");
    refused("int empty", SQL_INTEGER, 10, 0, "", "not a whole number");
    refused("smallint above its range", SQL_SMALLINT, 5, 0, "32768", "out of range");
    refused("bigint above its range", SQL_BIGINT, 19, 0, "9223372036854775808", "out of range");
    refused("bigint of many digits", SQL_BIGINT, 19, 0, "123456789012345678901234567890", "out of range");

    ok("decimal", SQL_DECIMAL, 5, 2, "123.45", QStringLiteral("123.45"));
    ok("decimal negative without whole part", SQL_NUMERIC, 5, 2, "-.5", QStringLiteral("-0.5"));
    ok("decimal zeros past the scale", SQL_NUMERIC, 5, 2, "1.500", QStringLiteral("1.50"));
    ok("decimal leading zeros", SQL_NUMERIC, 5, 2, "000123", QStringLiteral("123"));
    refused("decimal too many whole digits", SQL_NUMERIC, 5, 2, "1234.5", "before the decimal point");
    refused("decimal too many fraction digits", SQL_NUMERIC, 5, 2, "1.234", "after the decimal point");
    refused("decimal with exponent", SQL_NUMERIC, 5, 2, "1e2", "not a number");
    refused("decimal with comma", SQL_NUMERIC, 5, 2, "1,5", "not a number");
    refused("decimal 99***7", SQL_NUMERIC, 5, 2, "99***7", "not a number");
    refused("decimal point alone", SQL_NUMERIC, 5, 2, ".", "not a number");
    // SQLite's driver describes NUMERIC(10,2) as DOUBLE and DECIMAL(5,2) as VARCHAR(5); the
    // type name says what the column keeps.
    ok("NUMERIC described as double", SQL_DOUBLE, 10, 2, "12345678.12", QStringLiteral("12345678.12"), "NUMERIC");
    refused("NUMERIC described as double, too many digits", SQL_DOUBLE, 10, 2, "123456789012.34",
            "before the decimal point", "NUMERIC");
    refused("NUMERIC described as double, exponent", SQL_DOUBLE, 10, 2, "1e3", "not a number", "NUMERIC");
    ok("DECIMAL described as varchar", SQL_VARCHAR, 5, 2, "123.45", QStringLiteral("123.45"), "DECIMAL");
    refused("DECIMAL described as varchar, letters", SQL_VARCHAR, 5, 2, "12a", "not a number", "decimal");
    ok("numeric of unknown precision", SQL_DOUBLE, 0, 0, "123456789012.345", QStringLiteral("123456789012.345"),
       "numeric");

    ok("double with exponent", SQL_DOUBLE, 15, 0, "1.5e3", QStringLiteral("1.5e3"));
    ok("double beyond real's range", SQL_DOUBLE, 15, 0, "1e39", QStringLiteral("1e39"));
    refused("real beyond its range", SQL_REAL, 7, 0, "1e39", "out of range");
    ok("the largest real, as shown", SQL_REAL, 7, 0, "3.4028235e+38", QStringLiteral("3.4028235e+38"));
    refused("just past the largest real", SQL_REAL, 7, 0, "3.4028236e+38", "out of range");
    refused("double infinity", SQL_DOUBLE, 15, 0, "inf", "not a number");
    refused("double 99***7", SQL_DOUBLE, 15, 0, "99***7", "not a number");

    ok("bit 1", SQL_BIT, 1, 0, "1", QStringLiteral("1"));
    ok("bit false", SQL_BIT, 1, 0, "FALSE", QStringLiteral("0"));
    ok("PostgreSQL bool reported as varchar", SQL_VARCHAR, 5, 0, "true", QStringLiteral("1"), QStringLiteral("bool"));
    refused("bit 2", SQL_BIT, 1, 0, "2", "not 0 or 1");
    refused("bool yes", SQL_VARCHAR, 5, 0, "yes", "not 0 or 1", QStringLiteral("bool"));

    ok("date", SQL_TYPE_DATE, 10, 0, "2012-02-29", QStringLiteral("2012-02-29"));
    refused("impossible date", SQL_TYPE_DATE, 10, 0, "2013-02-30", "not a date");
    refused("month 13", SQL_TYPE_DATE, 10, 0, "2013-13-01", "not a date");
    refused("date in another order", SQL_TYPE_DATE, 10, 0, "07.11.2013", "not a date");
    ok("time without seconds", SQL_TYPE_TIME, 8, 0, "10:20", QStringLiteral("10:20:00"));
    refused("hour 25", SQL_TYPE_TIME, 8, 0, "25:00", "not a time");
    ok("timestamp with T", SQL_TYPE_TIMESTAMP, 23, 3, "2013-11-07T10:20", QStringLiteral("2013-11-07 10:20:00"));
    ok("timestamp date only", SQL_TYPE_TIMESTAMP, 23, 3, "2013-11-07", QStringLiteral("2013-11-07 00:00:00"));
    ok("timestamp microseconds", SQL_TYPE_TIMESTAMP, 26, 6, "2013-11-07 10:20:30.123456",
       QStringLiteral("2013-11-07 10:20:30.123456"));
    refused("timestamp finer than the column", SQL_TYPE_TIMESTAMP, 23, 3, "2013-11-07 10:20:30.1234", "fractional-second");
    refused("timestamp impossible day", SQL_TYPE_TIMESTAMP, 23, 3, "2013-11-31 10:00", "not a date and time");
    refused("timestamp minute 61", SQL_TYPE_TIMESTAMP, 23, 3, "2013-11-07 10:61", "not a date and time");
    // The forms ASE reads whatever its dateformat and language, kept as yyyy-mm-dd.
    ok("date as eight digits", SQL_TYPE_DATE, 10, 0, "20240415", QStringLiteral("2024-04-15"));
    ok("date with one-digit month and day", SQL_TYPE_DATE, 10, 0, "2024-4-5", QStringLiteral("2024-04-05"));
    ok("date with slashes", SQL_TYPE_DATE, 10, 0, "2024/04/15", QStringLiteral("2024-04-15"));
    ok("date month abbreviation first, any case", SQL_TYPE_DATE, 10, 0, "aPr 5 2024", QStringLiteral("2024-04-05"));
    ok("date month name first with a comma", SQL_TYPE_DATE, 10, 0, "September 30, 2024", QStringLiteral("2024-09-30"));
    ok("date day first", SQL_TYPE_DATE, 10, 0, "15 APR 2024", QStringLiteral("2024-04-15"));
    refused("date that does not exist", SQL_TYPE_DATE, 10, 0, "2023-2-29", "not a date: February 2023 has 28 days");
    refused("date of eight digits that does not exist", SQL_TYPE_DATE, 10, 0, "20230431", "April 2023 has 30 days");
    refused("date with two separators", SQL_TYPE_DATE, 10, 0, "2024-04/15", "not a date (yyyy-mm-dd");
    refused("date with a two-digit year", SQL_TYPE_DATE, 10, 0, "Apr 15 24", "not a date");
    refused("date with a month name ASE does not know", SQL_TYPE_DATE, 10, 0, "Sept 5 2024", "\"Sept\" is no month");
    refused("date column given a time", SQL_TYPE_DATE, 10, 0, "2024-04-15 10:00", "without a time of day");
    ok("timestamp month name with PM", SQL_TYPE_TIMESTAMP, 23, 3, "Apr 15 2024 10:20PM",
       QStringLiteral("2024-04-15 22:20:00"));
    ok("timestamp eight digits and tenths", SQL_TYPE_TIMESTAMP, 23, 3, "20240415 9:05:30.5",
       QStringLiteral("2024-04-15 09:05:30.5"));
    refused("timestamp of a day that does not exist", SQL_TYPE_TIMESTAMP, 23, 3, "29 Feb 2023 10:00",
            "not a date and time: February 2023 has 28 days");
    ok("time at 12 AM", SQL_TYPE_TIME, 8, 0, "12:30 am", QStringLiteral("00:30:00"));
    refused("time 13 PM", SQL_TYPE_TIME, 8, 0, "13:00 PM", "not a time");
    // ASE's time and bigtime, as FreeTDS describes them (SQL Server's time2).
    ok("ASE time", -154, 8, 0, "23:59:59.997", QStringLiteral("23:59:59.997"), "time");
    ok("ASE time, thousandths after a colon", -154, 8, 0, "12:30:20:1", QStringLiteral("12:30:20.001"), "time");
    refused("ASE time hour 25", -154, 8, 0, "25:00", "not a time of day", "time");
    refused("ASE time finer than milliseconds", -154, 16, 7, "10:00:00.1234", "fractional-second", "time");
    ok("ASE bigtime microseconds", -154, 16, 7, "10:00:00.123456", QStringLiteral("10:00:00.123456"), "bigtime");
    // bigdatetime, which FreeTDS describes as a timestamp of scale 6.
    ok("bigdatetime microseconds kept", SQL_TYPE_TIMESTAMP, 26, 6, "0001-01-01 9:05:30.000001",
       QStringLiteral("0001-01-01 09:05:30.000001"), "bigdatetime");
    refused("bigdatetime finer than microseconds", SQL_TYPE_TIMESTAMP, 26, 6, "2024-04-15 10:00:00.1234567",
            "fractional-second", "bigdatetime");

    ok("varchar full", SQL_VARCHAR, 5, 0, "abcde", QStringLiteral("abcde"));
    ok("varchar empty stays text", SQL_VARCHAR, 5, 0, "", QStringLiteral(""));
    ok("varchar blanks kept", SQL_VARCHAR, 5, 0, " a  ", QStringLiteral(" a  "));
    ok("varchar characters not code units", SQL_WVARCHAR, 5, 0, "𝄞𝄞𝄞𝄞𝄞", QStringLiteral("𝄞𝄞𝄞𝄞𝄞"));
    refused("varchar too long", SQL_VARCHAR, 5, 0, "abcdef", "too long");
    ok("long text", SQL_LONGVARCHAR, 100, 0, QString(5000, 'x'), QString(5000, 'x'));
    // unitext comes described as image; the catalog's name makes it text.
    ok("unitext is text, not bytes", SQL_LONGVARBINARY, 2147483647, 0, "Grüße 𝄞", QStringLiteral("Grüße 𝄞"), "unitext");

    ok("binary hex", SQL_BINARY, 2, 0, "0x00ff", QByteArray("\x00\xff", 2));
    ok("binary hex without prefix", SQL_VARBINARY, 2, 0, "00FF", QByteArray("\x00\xff", 2));
    ok("binary empty", SQL_VARBINARY, 2, 0, "", QByteArray(""));
    refused("binary odd digits", SQL_VARBINARY, 2, 0, "0x0", "not hexadecimal");
    refused("binary not hex", SQL_VARBINARY, 2, 0, "0xzz", "not hexadecimal");
    refused("binary too long", SQL_VARBINARY, 2, 0, "0x000102", "too many");
    ok("binary of a million bytes", SQL_LONGVARBINARY, 0, 0, "0x" + QString(2000000, QLatin1Char('a')),
       QByteArray(1000000, '\xaa'));
}

void TestCellInput::parse()
{
    QFETCH(int, sqlType);
    QFETCH(qulonglong, size);
    QFETCH(int, scale);
    QFETCH(QString, typeName);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, problem);
    Field f;
    f.name = QStringLiteral("Qty");
    f.sqlType = short(sqlType);
    f.size = size;
    f.scale = short(scale);
    f.typeName = typeName;
    const CellInput in = parseCellInput(f, text);
    if (value.isValid()) {
        QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
        QCOMPARE(in.value, value);
        QCOMPARE(in.value.typeId(), value.typeId());
    } else {
        QVERIFY2(in.error.contains(problem), qPrintable(in.error));
        QVERIFY2(in.error.contains(QLatin1String("\"Qty\"")), qPrintable(in.error));
        QVERIFY(!in.value.isValid());
    }
}

// Text length as the server counts it: ASE's char and varchar in bytes (UTF-8, the client
// character set), everything else in characters, which are code points, not UTF-16 units.
void TestCellInput::textLength_data()
{
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("inBytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");   // empty when the text fits

    const QString clef = QStringLiteral("𝄞");   // 2 UTF-16 units, 4 UTF-8 bytes
    QTest::newRow("varchar in bytes, ASCII full") << int(SQL_VARCHAR) << 5ULL << true << "abcde" << QString();
    QTest::newRow("varchar in bytes, ASCII over") << int(SQL_VARCHAR) << 5ULL << true << "abcdef" << "6 bytes";
    QTest::newRow("varchar in bytes, umlauts over") << int(SQL_VARCHAR) << 5ULL << true << "äöü" << "6 bytes";
    QTest::newRow("varchar in bytes, umlauts full") << int(SQL_VARCHAR) << 6ULL << true << "äöü" << QString();
    QTest::newRow("char in bytes, Chinese over") << int(SQL_CHAR) << 8ULL << true << "中文字" << "9 bytes";
    QTest::newRow("varchar in bytes, clef full") << int(SQL_VARCHAR) << 4ULL << true << clef << QString();
    QTest::newRow("varchar in bytes, clef over") << int(SQL_VARCHAR) << 3ULL << true << clef << "4 bytes";
    QTest::newRow("varchar in characters, umlauts") << int(SQL_VARCHAR) << 3ULL << false << "äöü" << QString();
    QTest::newRow("varchar in characters, over") << int(SQL_VARCHAR) << 3ULL << false << "äöüa" << "4 characters";
    QTest::newRow("univarchar, clefs full") << int(SQL_WVARCHAR) << 3ULL << false << clef + clef + clef << QString();
    QTest::newRow("unichar, clefs over") << int(SQL_WCHAR) << 2ULL << false << clef + clef + clef << "3 characters";
    QTest::newRow("text column has no size to keep") << int(SQL_LONGVARCHAR) << 3ULL << true << "äöüäöü" << QString();
}

void TestCellInput::textLength()
{
    QFETCH(int, sqlType);
    QFETCH(qulonglong, size);
    QFETCH(bool, inBytes);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    Field f;
    f.name = QStringLiteral("Name");
    f.sqlType = short(sqlType);
    f.size = size;
    f.lengthInBytes = inBytes;
    const CellInput in = parseCellInput(f, text);
    if (problem.isEmpty()) {
        QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
        QCOMPARE(in.value, QVariant(text));
        return;
    }
    QVERIFY(!in.value.isValid());
    QCOMPARE(in.error, QStringLiteral("Column \"Name\": the text is too long: %1, the column holds at most %2.")
                           .arg(problem).arg(size));
}

// A refused value of 20,000 characters shows its first 60 and "…", wherever a message
// quotes it; a short one shows whole.
void TestCellInput::longValueQuotedByItsStart_data()
{
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");   // what the message shows of the text

    const auto row = [](const char* name, int type, int scale, const QString& text) {
        QTest::newRow(name) << type << scale << text << text.left(60) + QChar(0x2026);
    };
    const QString letters(20000, QLatin1Char('x'));
    const QString nines(20000, QLatin1Char('9'));
    row("int with letters", SQL_INTEGER, 0, letters);
    row("int out of range", SQL_INTEGER, 0, nines);
    row("bigint out of range", SQL_BIGINT, 0, nines);
    row("decimal with letters", SQL_NUMERIC, 2, letters);
    row("decimal too many whole digits", SQL_NUMERIC, 2, nines);
    row("decimal too many fraction digits", SQL_NUMERIC, 2, "0." + nines);
    row("double with letters", SQL_DOUBLE, 0, letters);
    row("real out of range", SQL_REAL, 0, "1" + QString(100, QLatin1Char('0')));
    row("bit", SQL_BIT, 0, letters);
    row("date", SQL_TYPE_DATE, 0, letters);
    row("time", SQL_TYPE_TIME, 0, letters);
    row("timestamp", SQL_TYPE_TIMESTAMP, 3, "2013-11-07 " + letters);
    row("binary", SQL_VARBINARY, 0, "0x" + letters);
    const QString clefs = QString(59, QLatin1Char('a')) + QStringLiteral("𝄞𝄞𝄞");
    QTest::newRow("a pair of UTF-16 units is one character")
        << int(SQL_INTEGER) << 0 << clefs << QString(59, QLatin1Char('a')) + QStringLiteral("𝄞…");
    const QString sixty(60, QLatin1Char('x'));
    QTest::newRow("60 characters show whole") << int(SQL_INTEGER) << 0 << sixty << "\"" + sixty + "\"";
}

void TestCellInput::longValueQuotedByItsStart()
{
    QFETCH(int, sqlType);
    QFETCH(int, scale);
    QFETCH(QString, text);
    QFETCH(QString, start);
    Field f;
    f.name = QStringLiteral("Qty");
    f.sqlType = short(sqlType);
    f.size = sqlType == SQL_NUMERIC ? 10 : 8;
    f.scale = short(scale);
    const CellInput in = parseCellInput(f, text);
    QVERIFY(!in.value.isValid());
    QVERIFY2(in.error.startsWith(QLatin1String("Column \"Qty\": ")), qPrintable(in.error));
    QVERIFY2(in.error.contains(start), qPrintable(in.error));
    QVERIFY2(in.error.size() < 200, qPrintable(QString::number(in.error.size())));
}

QTEST_GUILESS_MAIN(TestCellInput)
#include "tst_cellinput.moc"
