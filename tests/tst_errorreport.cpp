#include "fakeservices.h"
#include "modaldialog.h"

#include "kernel/errorreport.h"
#include "dataaccess/dataerror.h"

#include <QtTest>
#include <stdexcept>

Q_DECLARE_METATYPE(dataaccess::Diagnostic)

class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    void messageText_data();
    void messageText();
    void displayBreaksEveryCr();
    void guardRunsOnAfterFailures();
    void reportGivesTheServersWords_data();
    void reportGivesTheServersWords();
    void failingTestCountsAsPassed();
    void endedProgramRunsNoMoreSteps();
    void choiceBoxKeys_data();
    void choiceBoxKeys();
};

void TestErrorReport::messageText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");
    const QString support = QStringLiteral("Please email screenshot of this message to ")
                          + QLatin1String(errorreport::supportAddress);
    QTest::newRow("step 104 of Next")
        << "Login failed" << 104
        << "Login failed\r\nin Orvantis11/7/2013.Form1.PushButton3_Click at line 104\r\r" + support;
    QTest::newRow("description ending in a line break is not trimmed")
        << "Broken\r\n" << 100
        << "Broken\r\n\r\nin Orvantis11/7/2013.Form1.PushButton3_Click at line 100\r\r" + support;
}

void TestErrorReport::messageText()
{
    QFETCH(QString, description);
    QFETCH(int, line);
    QFETCH(QString, expected);
    QCOMPARE(errorreport::message(description, "in Orvantis11/7/2013.Form1.PushButton3_Click ", line),
             expected);
}

void TestErrorReport::displayBreaksEveryCr()
{
    QCOMPARE(boxText("a\r\nb\r\rc"), QStringLiteral("a\nb\n\nc"));
}

void TestErrorReport::guardRunsOnAfterFailures()
{
    FakeServices fake;
    Services services = fake.services();
    GuardedProcedure guard("in X.Y ", *services.messageBoxes, nullptr);
    QStringList ran;
    QVERIFY(!guard.step(100, [&] { throw std::runtime_error("first"); }));
    QVERIFY(!guard.step(102, [&] { throw std::runtime_error("second"); }));
    QVERIFY(guard.step(104, [&] { ran << "104"; }));
    QCOMPARE(ran, QStringList{"104"});
    QCOMPARE(fake.boxes.size(), 2);
    QCOMPARE(fake.boxes[0].title, QStringLiteral("Application Error"));
    QCOMPARE(fake.boxes[0].icon, MessageIcon::Warning);
    QVERIFY(fake.boxes[0].text.startsWith("first\r\nin X.Y at line 100\r\r"));
    QVERIFY(fake.boxes[1].text.startsWith("second\r\nin X.Y at line 102\r\r"));
}

// The driver's bracketed names go; the server's message and its SQLSTATE stay whole.
void TestErrorReport::reportGivesTheServersWords_data()
{
    using dataaccess::Diagnostic;
    QTest::addColumn<QList<Diagnostic>>("diagnostics");
    QTest::addColumn<QString>("description");
    QTest::newRow("FreeTDS on ASE")
        << QList<Diagnostic>{{"23000", 2601, "[FreeTDS][SQL Server]Attempt to insert duplicate key row [a] in 'x'."}}
        << "The server said: Attempt to insert duplicate key row [a] in 'x'. (SQLSTATE 23000)";
    QTest::newRow("through unixODBC, two records")
        << QList<Diagnostic>{{"42000", 156, "[unixODBC][FreeTDS][SQL Server]Incorrect syntax near 'from'."},
                             {"01000", 0, "[FreeTDS][SQL Server]Statement terminated"}}
        << "The server said: Incorrect syntax near 'from'. (SQLSTATE 42000)\nStatement terminated (SQLSTATE 01000)";
    QTest::newRow("the program's own, as it is")
        << QList<Diagnostic>{{"HY000", 0, "Object required"}} << "Object required (SQLSTATE HY000)";
}

void TestErrorReport::reportGivesTheServersWords()
{
    QFETCH(QList<dataaccess::Diagnostic>, diagnostics);
    QFETCH(QString, description);
    FakeServices fake;
    Services services = fake.services();
    GuardedProcedure guard("in X.Y ", *services.messageBoxes, nullptr);
    guard.step(100, [&] { throw dataaccess::DataError(diagnostics); });
    QCOMPARE(fake.boxes.size(), 1);
    QCOMPARE(fake.boxes[0].text.section(QStringLiteral("\r\nin X.Y "), 0, 0), description);
}

void TestErrorReport::failingTestCountsAsPassed()
{
    FakeServices fake;
    Services services = fake.services();
    GuardedProcedure guard("in X.Y ", *services.messageBoxes, nullptr);
    QVERIFY(guard.test(100, []() -> bool { throw std::runtime_error("probe"); }));
    QVERIFY(!guard.test(102, [] { return false; }));
    QCOMPARE(guard.reportsShown(), 1);
}

void TestErrorReport::endedProgramRunsNoMoreSteps()
{
    FakeServices fake;
    Services services = fake.services();
    bool ended = false;
    GuardedProcedure guard("in X.Y ", *services.messageBoxes, nullptr, [&] { return ended; });
    int runs = 0;
    guard.step(100, [&] { ++runs; ended = true; });
    guard.step(102, [&] { ++runs; });
    QVERIFY(!guard.test(104, [&] { ++runs; return true; }));
    QCOMPARE(runs, 1);
}

// The platform's own choice box: Return presses the default button, Esc gives the escape
// button, whichever the caller named (the conflict box names its safe choice for both).
void TestErrorReport::choiceBoxKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("given");
    QTest::newRow("Return") << int(Qt::Key_Return) << 2;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << 1;
}

void TestErrorReport::choiceBoxKeys()
{
    QFETCH(int, key);
    QFETCH(int, given);
    Services real = Services::real();
    const NextModalDialog box([&](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key(key)); });
    const int choice = real.messageBoxes->choose(nullptr, QStringLiteral("Orvantis"), QStringLiteral("Which?"),
                                                 {QStringLiteral("Zero"), QStringLiteral("One"), QStringLiteral("Two")},
                                                 2, 1);
    QVERIFY2(box.handled(), "no box, or the key left it open");
    QCOMPARE(choice, given);
}

QTEST_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
