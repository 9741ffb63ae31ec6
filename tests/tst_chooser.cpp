// The table chooser's keys and mouse: "Next >" opens, a click, a double-click, Return
// and Enter only select, type-ahead, F5, and the hint of an empty list; against real
// SQLite databases reached through the driver name "FreeTDS".
#include "appfixture.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "connection/form1.h"
#include "editor/form3.h"
#include "tables/form2.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QtTest>

namespace {
const char* const threeTables = "CREATE TABLE Alpha(id INTEGER PRIMARY KEY);"
                                "CREATE TABLE Beta(id INTEGER PRIMARY KEY);"
                                "CREATE TABLE Charlie(id INTEGER PRIMARY KEY);";

const QString noTablesHint = QStringLiteral("This database has no user tables.");

QStringList listed(const Form2& chooser)
{
    QStringList names;
    for (int i = 0; i < chooser.List1->count(); ++i)
        names << chooser.List1->item(i)->text();
    return names;
}

// What "Next >" acts on.
QString selectedName(const Form2& chooser)
{
    const QList<QListWidgetItem*> selected = chooser.List1->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Where a listed name is on screen; the list's first row when the name is not listed.
QPoint pointAt(const Form2& chooser, const QString& name)
{
    const QList<QListWidgetItem*> found = chooser.List1->findItems(name, Qt::MatchExactly);
    return chooser.List1->visualItemRect(found.isEmpty() ? chooser.List1->item(0) : found.first()).center();
}

void clickName(Form2& chooser, const QString& name, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(chooser.List1->viewport(), Qt::LeftButton, modifiers, pointAt(chooser, name));
}

// Leaves no name selected, the way a user can: Ctrl+click on the selected one.
void deselect(Form2& chooser)
{
    clickName(chooser, selectedName(chooser), Qt::ControlModifier);
}

struct Outcome {
    QStringList boxes;
    bool chooserShown = false;
    bool editorShown = false;
    QString editing;
    int pointer = -1;
};

// A fresh run on a fresh database: `pick` selected by a click (none: nothing selected),
// dropped from the database after it was listed when `drop`, then "Next >".
void choose(const QString& pick, bool drop, Outcome& out)
{
    SqliteDb db;
    QCOMPARE(db.exec(threeTables), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QCOMPARE(selectedName(chooser), QStringLiteral("Alpha"));
    if (pick.isEmpty())
        deselect(chooser);
    else
        clickName(chooser, pick);
    if (drop)
        QCOMPARE(db.exec("DROP TABLE " + pick), QString());
    QTest::mouseClick(chooser.PushButton3, Qt::LeftButton);
    Form3& editor = fx.app->editor();
    out = {fx.fake.texts(), chooser.isVisible(), editor.isVisible(), editor.selectedTableName(),
           MousePointer(&chooser)};
}

// Whether a pixel lies between two colours, channel by channel: the blend of text drawn
// in `ink` over `paper`, give or take the rounding of antialiasing.
bool between(QRgb pixel, QRgb paper, QRgb ink)
{
    const auto within = [](int v, int a, int b) { return v >= qMin(a, b) - 8 && v <= qMax(a, b) + 8; };
    return within(qRed(pixel), qRed(paper), qRed(ink)) && within(qGreen(pixel), qGreen(paper), qGreen(ink))
        && within(qBlue(pixel), qBlue(paper), qBlue(ink));
}
}

class TestChooser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nextOpensTheSelected_data();
    void nextOpensTheSelected();
    void gesturesThatOnlySelect_data();
    void gesturesThatOnlySelect();
    void typeAhead_data();
    void typeAhead();
    void f5Reloads_data();
    void f5Reloads();
    void emptyListHint_data();
    void emptyListHint();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestChooser::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestChooser::nextOpensTheSelected_data()
{
    QTest::addColumn<QString>("pick");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("opened");   // the editor's table; empty: the editor stays hidden
    QTest::addColumn<bool>("reported");
    QTest::newRow("a table") << "Beta" << false << "Beta" << false;
    QTest::newRow("nothing selected") << "" << false << "" << false;
    QTest::newRow("table dropped since listed") << "Charlie" << true << "Charlie" << true;
}

void TestChooser::nextOpensTheSelected()
{
    QFETCH(QString, pick);
    QFETCH(bool, drop);
    QFETCH(QString, opened);
    QFETCH(bool, reported);
    Outcome out;
    choose(pick, drop, out);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(out.editorShown, !opened.isEmpty());
    QCOMPARE(out.chooserShown, opened.isEmpty());
    QCOMPARE(out.pointer, int(pointer::Default));
    if (!opened.isEmpty())
        QCOMPARE(out.editing, opened);
    else
        QCOMPARE(out.boxes, QStringList{"Please select a table"});
    QCOMPARE(!out.boxes.isEmpty(), reported || opened.isEmpty());
}

void TestChooser::gesturesThatOnlySelect_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("selected");
    QTest::newRow("click on a name") << "click" << "Beta";
    QTest::newRow("double-click on a name") << "double-click" << "Beta";
    QTest::newRow("Return") << "Return" << "Alpha";
    QTest::newRow("keypad Enter") << "Enter" << "Alpha";
    QTest::newRow("right double-click on a name") << "right double-click" << "Beta";
    QTest::newRow("double-click below the names") << "double-click below" << "Alpha";
    QTest::newRow("Ctrl+Return") << "Ctrl+Return" << "Alpha";
    QTest::newRow("Alt+Return") << "Alt+Return" << "Alpha";
    QTest::newRow("Shift+Enter") << "Shift+Enter" << "Alpha";
}

void TestChooser::gesturesThatOnlySelect()
{
    QFETCH(QString, gesture);
    QFETCH(QString, selected);
    SqliteDb db;
    QCOMPARE(db.exec(threeTables), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QWidget* viewport = chooser.List1->viewport();
    const QPoint beta = pointAt(chooser, "Beta");
    const QPoint below(beta.x(), viewport->height() - 2);
    QVERIFY(!chooser.List1->itemAt(below));
    if (gesture == "click")
        QTest::mouseClick(viewport, Qt::LeftButton, {}, beta);
    else if (gesture == "double-click")
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, beta);
    else if (gesture == "Return")
        QTest::keyClick(chooser.List1, Qt::Key_Return);
    else if (gesture == "Enter")
        QTest::keyClick(chooser.List1, Qt::Key_Enter, Qt::KeypadModifier);
    else if (gesture == "right double-click")
        QTest::mouseDClick(viewport, Qt::RightButton, {}, beta);
    else if (gesture == "double-click below")
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    else if (gesture == "Ctrl+Return")
        QTest::keyClick(chooser.List1, Qt::Key_Return, Qt::ControlModifier);
    else if (gesture == "Alt+Return")
        QTest::keyClick(chooser.List1, Qt::Key_Return, Qt::AltModifier);
    else if (gesture == "Shift+Enter")
        QTest::keyClick(chooser.List1, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    else
        QFAIL("unknown gesture");
    QVERIFY(fx.fake.boxes.isEmpty());
    QVERIFY(chooser.isVisible());
    QVERIFY(!fx.app->editor().isVisible());
    QCOMPARE(selectedName(chooser), selected);
}

void TestChooser::typeAhead_data()
{
    QTest::addColumn<QString>("typed");   // "|": a pause longer than the type-ahead's
    QTest::addColumn<QString>("selected");
    QTest::newRow("first letter") << "b" << "Beta";
    QTest::newRow("second letter narrows") << "br" << "Bravo";
    QTest::newRow("capitals") << "CH" << "Charlie";
    QTest::newRow("a letter after a pause starts afresh") << "c|b" << "Beta";
    QTest::newRow("a space narrows") << "order " << "Order Lines";
    QTest::newRow("whole name") << "orders" << "Orders";
    QTest::newRow("bracket in the name") << "odd]" << "odd]name";
    QTest::newRow("no name starts so") << "x" << "Alpha";
}

void TestChooser::typeAhead()
{
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Alpha(id INTEGER); CREATE TABLE Beta(id INTEGER); CREATE TABLE Bravo(id INTEGER);"
                     "CREATE TABLE Charlie(id INTEGER); CREATE TABLE \"Order Lines\"(id INTEGER);"
                     "CREATE TABLE Orders(id INTEGER); CREATE TABLE \"odd]name\"(id INTEGER);"),
             QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    QCOMPARE(listed(chooser),
             (QStringList{"Alpha", "Beta", "Bravo", "Charlie", "Order Lines", "Orders", "odd]name"}));
    // Keys of a burst stay one search however slow the machine: the type-ahead's interval is
    // long, and short only for the key after a pause, which waits longer than that.
    const auto restore = qScopeGuard([] { QApplication::setKeyboardInputInterval(-1); });
    const int typing = 60000;
    for (const QString& burst : typed.split('|')) {
        if (QApplication::keyboardInputInterval() == typing) {
            QApplication::setKeyboardInputInterval(1);
            QTest::qWait(10);
        }
        for (const QChar key : burst) {
            QTest::keyClicks(chooser.List1, QString(key));
            QApplication::setKeyboardInputInterval(typing);
        }
    }
    QCOMPARE(selectedName(chooser), selected);
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestChooser::f5Reloads_data()
{
    QTest::addColumn<QString>("pick");   // empty: nothing selected
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fromButton");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");
    QTest::newRow("selected name kept") << "Charlie" << "CREATE TABLE Delta(id INTEGER)" << false
                                        << QStringList{"Alpha", "Beta", "Charlie", "Delta"} << "Charlie";
    QTest::newRow("selected name gone") << "Beta" << "DROP TABLE Beta" << false
                                        << QStringList{"Alpha", "Charlie"} << "Alpha";
    QTest::newRow("first name gone") << "Alpha" << "DROP TABLE Alpha" << false
                                     << QStringList{"Beta", "Charlie"} << "Beta";
    QTest::newRow("selected name spelled otherwise now")
        << "Beta" << "DROP TABLE Beta; CREATE TABLE BETA(id INTEGER)" << false
        << QStringList{"Alpha", "Charlie", "BETA"} << "Alpha";
    QTest::newRow("nothing selected") << "" << "CREATE TABLE Delta(id INTEGER)" << false
                                      << QStringList{"Alpha", "Beta", "Charlie", "Delta"} << "Alpha";
    QTest::newRow("focus on a button") << "Charlie" << "CREATE TABLE Delta(id INTEGER)" << true
                                       << QStringList{"Alpha", "Beta", "Charlie", "Delta"} << "Charlie";
}

void TestChooser::f5Reloads()
{
    QFETCH(QString, pick);
    QFETCH(QString, change);
    QFETCH(bool, fromButton);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    SqliteDb db;
    QCOMPARE(db.exec(threeTables), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    chooser.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&chooser));
    if (pick.isEmpty())
        deselect(chooser);
    else
        clickName(chooser, pick);
    (fromButton ? static_cast<QWidget*>(chooser.PushButton2) : chooser.List1)->setFocus();
    QCOMPARE(db.exec(change), QString());
    QTest::keyClick(fromButton ? static_cast<QWidget*>(chooser.PushButton2) : chooser.List1, Qt::Key_F5);
    QCOMPARE(listed(chooser), expected);
    QCOMPARE(selectedName(chooser), selected);
    QCOMPARE(chooser.List1->currentRow(), expected.indexOf(selected));
    QVERIFY(fx.fake.boxes.isEmpty());
    QVERIFY(chooser.isVisible());
    QVERIFY(chooser.isEnabled());
    QCOMPARE(MousePointer(&chooser), pointer::Default);
    QVERIFY(!fx.app->form1().isVisible());
    // The focus is back where it was: on the list, or on the button.
    QCOMPARE(QApplication::focusWidget(), fromButton ? static_cast<QWidget*>(chooser.PushButton2) : chooser.List1);
}

void TestChooser::emptyListHint_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("change");   // run before F5; no F5 when empty
    QTest::addColumn<bool>("gone");        // the details name a missing database at F5
    QTest::addColumn<QString>("hint");
    QTest::newRow("no tables") << "" << "" << false << noTablesHint;
    QTest::newRow("views and hidden names only")
        << "CREATE TABLE SysLog(id INTEGER); CREATE VIEW Totals AS SELECT 1 AS n;" << "" << false << noTablesHint;
    QTest::newRow("a table") << "CREATE TABLE Alpha(id INTEGER);" << "" << false << "";
    QTest::newRow("last table dropped, then F5")
        << "CREATE TABLE Alpha(id INTEGER);" << "DROP TABLE Alpha" << false << noTablesHint;
    QTest::newRow("table made, then F5") << "" << "CREATE TABLE Alpha(id INTEGER)" << false << "";
    QTest::newRow("database gone, then F5") << "" << "" << true << "";
}

void TestChooser::emptyListHint()
{
    QFETCH(QString, schema);
    QFETCH(QString, change);
    QFETCH(bool, gone);
    QFETCH(QString, hint);
    SqliteDb db;
    QCOMPARE(db.exec(schema), QString());
    AppFixture fx;
    fx.startConnectedTo(db.path());
    Form2& chooser = fx.app->form2();
    if (gone)
        fx.app->form1().Text5->setText("/missing-folder/none.db");
    if (!change.isEmpty())
        QCOMPARE(db.exec(change), QString());
    if (gone || !change.isEmpty())
        QTest::keyClick(chooser.List1, Qt::Key_F5);
    QCOMPARE(fx.fake.boxes.isEmpty(), !gone);   // a database gone is reported, and says nothing more
    QCOMPARE(chooser.List1->count(), hint.isEmpty() && !gone ? 1 : 0);
    QCOMPARE(chooser.List1->emptyHint(), hint);
    if (chooser.List1->count() > 0)
        return;

    // What reaches the screen: the hint's pixels, centred, in the placeholder colour over
    // the list's background; an empty viewport otherwise.
    QWidget* viewport = chooser.List1->viewport();
    const QImage image = viewport->grab().toImage();
    const QRgb paper = viewport->palette().color(viewport->backgroundRole()).rgb();
    const QColor placeholder = chooser.List1->palette().color(QPalette::PlaceholderText);
    const QRgb ink = qRgb(qRound(qRed(paper) + (placeholder.red() - qRed(paper)) * placeholder.alphaF()),
                          qRound(qGreen(paper) + (placeholder.green() - qGreen(paper)) * placeholder.alphaF()),
                          qRound(qBlue(paper) + (placeholder.blue() - qBlue(paper)) * placeholder.alphaF()));
    QVERIFY2(!between(ink, paper, paper), "the placeholder colour differs from the background");
    QRect painted;
    bool allPlaceholder = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == paper)
                continue;
            painted |= QRect(x, y, 1, 1);
            allPlaceholder = allPlaceholder && between(pixel, paper, ink);
        }
    }
    if (hint.isEmpty()) {
        QVERIFY2(painted.isEmpty(), "an empty list without a hint paints nothing");
        return;
    }
    QVERIFY2(!painted.isEmpty(), "the hint is painted");
    QVERIFY2(allPlaceholder, "in the placeholder colour");
    const int left = painted.left(), right = image.width() - 1 - painted.right();
    const int top = painted.top(), bottom = image.height() - 1 - painted.bottom();
    QVERIFY2(qAbs(left - right) <= 2, qPrintable(QStringLiteral("%1 left, %2 right").arg(left).arg(right)));
    QVERIFY2(qAbs(top - bottom) <= chooser.List1->fontMetrics().descent() + 2,
             qPrintable(QStringLiteral("%1 above, %2 below").arg(top).arg(bottom)));
}

QTEST_MAIN(TestChooser)
#include "tst_chooser.moc"
