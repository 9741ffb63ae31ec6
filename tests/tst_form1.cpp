// The connection window, driven as a user drives it, against a real SQLite database
// reached through the driver name "FreeTDS".
#include "appfixture.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "style/lookandfeel.h"
#include "connection/form1.h"
#include "style/pushbutton.h"

#include <QLineEdit>
#include <QtTest>

namespace {
// Details that do not connect, so that the connection window is the first window.
struct Form1Fixture : AppFixture {
    Form1Fixture() { store("Database", "/missing-folder/none.db"); }
};
}

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyKeystrokeIsStoredAndComesBack();
    void focusSelectsTheWholeText();
    void passwordShowsStarsButStoresText();
    void testConnection_data();
    void testConnection();
    void helpText();
    void closingEndsTheProgram();
    void geometryAndTabOrder();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestForm1::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestForm1::everyKeystrokeIsStoredAndComesBack()
{
    Form1Fixture fx;
    fx.app->start();
    Form1& f = fx.app->form1();
    QStringList seen;
    for (const char c : {'a', 'b', 'c'}) {
        QTest::keyClick(f.Text1, c);
        seen << fx.stored("Server").toString();
    }
    QCOMPARE(seen, (QStringList{"a", "ab", "abc"}));
    f.Text2->selectAll();
    QTest::keyClick(f.Text2, Qt::Key_Delete);
    QCOMPARE(fx.stored("Port").toString(), QString());   // cleared, not removed

    Application& again = fx.restart();
    again.start();
    QCOMPARE(again.form1().Text1->text(), QStringLiteral("abc"));
    QCOMPARE(again.form1().Text2->text(), QString());   // the default is for an absent key only
    QCOMPARE(again.form1().Text5->text(), QStringLiteral("/missing-folder/none.db"));
}

void TestForm1::focusSelectsTheWholeText()
{
    Form1Fixture fx;
    fx.store("User", "sa");
    fx.app->start();
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.Text2->setFocus();
    QTest::keyClick(f.Text2, Qt::Key_Tab);
    QTRY_VERIFY(f.Text3->hasFocus());
    QTRY_COMPARE(f.Text3->selectedText(), QStringLiteral("sa"));
    QTest::keyClicks(f.Text3, "dbo");   // typing replaces it
    QCOMPARE(f.Text3->text(), QStringLiteral("dbo"));
    // A click into a field selects it too, once the click has placed the caret.
    QTest::mouseClick(f.Text2, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(f.Text2->selectedText(), QStringLiteral("5000"));
}

void TestForm1::passwordShowsStarsButStoresText()
{
    Form1Fixture fx;
    fx.app->start();
    Form1& f = fx.app->form1();
    QTest::keyClicks(f.Text4, "pw;1");
    QCOMPARE(f.Text4->displayText(), QStringLiteral("****"));
    QCOMPARE(fx.stored("Password").toString(), QStringLiteral("pw;1"));
    QVERIFY(f.connectionString().contains("Password=\"pw;1\""));
}

void TestForm1::testConnection_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("working details") << true << "Connection successful.";
    QTest::newRow("database that cannot open") << false << "Could not connect.";
}

void TestForm1::testConnection()
{
    QFETCH(bool, reachable);
    QFETCH(QString, expected);
    SqliteDb db;
    Form1Fixture fx;
    fx.app->start();
    Form1& f = fx.app->form1();
    f.Text5->setText(reachable ? db.path() : QStringLiteral("/missing-folder/x/none.db"));
    int pointerWhileShown = -1;
    fx.fake.whileBoxOpen = [&](const ShownBox&) { pointerWhileShown = MousePointer(&f); };
    QTest::mouseClick(f.PushButton7, Qt::LeftButton);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QCOMPARE(fx.fake.boxes[0].text, expected);
    QCOMPARE(fx.fake.boxes[0].title, QStringLiteral("Orvantis"));
    QCOMPARE(fx.fake.boxes[0].icon, MessageIcon::None);
    QCOMPARE(pointerWhileShown, pointer::Hourglass);   // the hourglass stays until OK
    QCOMPARE(MousePointer(&f), pointer::Default);
    QVERIFY(f.isVisible());
}

void TestForm1::helpText()
{
    Form1Fixture fx;
    fx.app->start();
    QTest::mouseClick(fx.app->form1().PushButton6, Qt::LeftButton);
    QCOMPARE(fx.fake.boxes.size(), 1);
    const QString text = fx.fake.boxes[0].text;
    QCOMPARE(fx.fake.boxes[0].title, QStringLiteral("Orvantis"));
    QVERIFY(text.startsWith("This is how I was able to make a Sybase ASE connection: \r\rI purchased\r\r"));
    QVERIFY(text.contains(QStringLiteral("Sybase Adaptive Server Enterprise \u2013 Developer's Edition\r\rvia ")));
    QVERIFY(text.endsWith("ASE Data Providers (ASE ODBC Driver)\r\rare installed during the client installation.\r\r"));
    QCOMPARE(text.count("\r\r"), 10);
    QVERIFY(!text.contains('\n'));
}

void TestForm1::closingEndsTheProgram()
{
    Form1Fixture fx;
    fx.app->start();
    fx.app->form1().close();
    QCOMPARE(fx.fake.ends, 1);
    QVERIFY(fx.app->ended());
}

void TestForm1::geometryAndTabOrder()
{
    Form1Fixture fx;
    fx.app->start();
    Form1& f = fx.app->form1();
    // 15 twips a pixel at the offscreen screen's 96 DPI.
    QCOMPARE(f.size(), QSize(536, 241));
    QCOMPARE(f.Text1->geometry(), QRect(88, 24, 305, 23));
    QCOMPARE(f.PushButton3->geometry(), QRect(8, 206, 520, 27));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.PushButton7->font().pointSizeF(), 11.25);
    QVERIFY(f.Text1->font().bold());
    QList<QWidget*> order;
    QWidget* w = f.Text1;
    for (int i = 0; i < 8; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
        order << w;
    }
    QCOMPARE(order, (QList<QWidget*>{f.Text1, f.Text2, f.Text3, f.Text4, f.Text5, f.PushButton7,
                                     f.PushButton6, f.PushButton3}));
    // A screen reader names each field by its label.
    const QStringList names{f.Text1->accessibleName(), f.Text2->accessibleName(), f.Text3->accessibleName(),
                            f.Text4->accessibleName(), f.Text5->accessibleName()};
    QCOMPARE(names, (QStringList{"Server", "Port", "Username", "Password", "Database"}));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
