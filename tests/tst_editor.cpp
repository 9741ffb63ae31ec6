// Opening a table and editing it in the table editor, the whole flow from the chooser,
// against real SQLite databases reached through the driver name "FreeTDS".
#include "editordriver.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "style/twips.h"
#include "dataaccess/recordset.h"
#include "connection/form1.h"
#include "editor/datagrid.h"
#include "editor/editingsession.h"
#include "editor/form3.h"
#include "editor/opentable.h"
#include "editor/recordsetmodel.h"
#include "tables/form2.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

class TestEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensTheSelectedTable();
    void editedRowIsWrittenWhenLeavingIt();
    void conflictLetsTheUserChoose_data();
    void conflictLetsTheUserChoose();
    void duplicateRowsWithoutKeyChangeNothing_data();
    void duplicateRowsWithoutKeyChangeNothing();
    void refusedInputKeepsTheEdit();
    void backWithRefusedTextStays();
    void nullVersusEmptyText();
    void longValueConfirmedUnchangedWritesNothing_data();
    void longValueConfirmedUnchangedWritesNothing();
    void nullAndEmptyOnPurpose();
    void errorEndsAtTheHandler();
    void escapeDropsTheRowsEdits();
    void serverRefusalKeepsTheEdit();
    void backWritesAndKeepsTheChooser();
    void namesWithSpaceAndBracket();
    void changedDetailsGiveReportsAndAnEmptyGrid();
    void secondTableReplacesTheFirst();
    void resizeFollowsTheWindow();
    void closingWritesThenEnds();
    void bigTableShowsProgress();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestEditor::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestEditor::opensTheSelectedTable()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Customers(id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40));"
                     "INSERT INTO Customers VALUES(1, 'Ann', 'Oslo'), (2, 'Bob', NULL), (3, '', 'Rome');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Customers");
    QVERIFY(fx.editor().isVisible());
    QVERIFY(!fx.chooser().isVisible());
    QCOMPARE(MousePointer(&fx.chooser()), pointer::Default);
    QCOMPARE(fx.editor().Label2->text(), QStringLiteral(" Now Editing: Customers"));
    QCOMPARE(fx.editor().windowTitle(), QStringLiteral("Orvantis"));
    QCOMPARE(fx.model()->rowCount(), 3 + 1);   // and the empty row for a new one, marked "*"
    QCOMPARE(fx.model()->headerData(3, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(fx.model()->columnCount(), 3);
    QCOMPARE(fx.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    QCOMPARE(fx.cell(0, 1), QStringLiteral("Ann"));
    // NULL shows apart from empty text.
    QCOMPARE(fx.model()->index(1, 2).data(RecordSetModel::IsNullRole).toBool(), true);
    QCOMPARE(fx.model()->index(2, 1).data(RecordSetModel::IsNullRole).toBool(), false);
    QCOMPARE(fx.cell(2, 1), QString());
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestEditor::editedRowIsWrittenWhenLeavingIt()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Customers(id INTEGER PRIMARY KEY, name VARCHAR(40));"
                     "INSERT INTO Customers VALUES(1, 'Ann'), (2, 'Bob');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Customers");
    const int name = columnOf(fx.model(), "name");
    fx.type(0, name, "Anna");
    // Still in the row: not yet written, and marked as edited.
    QCOMPARE(db.scalar("SELECT name FROM Customers WHERE id = 1"), QStringLiteral("Ann"));
    QCOMPARE(fx.model()->headerData(0, Qt::Vertical, RecordSetModel::RowStateRole).toInt(),
             int(EditBuffer::RowState::Edited));
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT name FROM Customers WHERE id = 1"), QStringLiteral("Anna"));
    QCOMPARE(db.scalar("SELECT name FROM Customers WHERE id = 2"), QStringLiteral("Bob"));
    QCOMPARE(fx.model()->headerData(0, Qt::Vertical, RecordSetModel::RowStateRole).toInt(),
             int(EditBuffer::RowState::Clean));
    QVERIFY(fx.fake.boxes.isEmpty());   // saving says nothing
    // The next edit of the same row does not conflict with the first.
    fx.type(0, name, "Annie");
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT name FROM Customers WHERE id = 1"), QStringLiteral("Annie"));
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestEditor::conflictLetsTheUserChoose_data()
{
    QTest::addColumn<QString>("caption");   // the button pressed; empty: the key below
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("inDatabase");
    QTest::addColumn<QString>("inGrid");
    QTest::newRow("write my change") << "Write my change over theirs" << 0 << "mine" << "mine";
    QTest::newRow("drop my change") << "Drop my change" << 0 << "theirs" << "theirs";
    QTest::newRow("Return keeps it unsaved") << "" << int(FakeServices::PressReturn) << "theirs" << "mine";
    QTest::newRow("Esc keeps it unsaved") << "" << int(FakeServices::PressEscape) << "theirs" << "mine";
}

void TestEditor::conflictLetsTheUserChoose()
{
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(QString, inDatabase);
    QFETCH(QString, inGrid);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Notes(id INTEGER PRIMARY KEY, body VARCHAR(40));"
                     "INSERT INTO Notes VALUES(1, 'first'), (2, 'second');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Notes");
    const int body = columnOf(fx.model(), "body");
    fx.type(0, body, "mine");
    // A colleague changes the same row first.
    QCOMPARE(db.exec("UPDATE Notes SET body = 'theirs' WHERE id = 1"), QString());
    fx.fake.chooseCaption = caption;
    fx.fake.choice = key;
    fx.moveToRow(1);
    QCOMPARE(fx.fake.boxes.size(), 1);
    const ShownBox& box = fx.fake.boxes[0];
    QCOMPARE(box.icon, MessageIcon::Question);
    // What was read, what the table holds and what the user typed, per changed column.
    for (const char* shown : {"body", "you read: first", "in the table now: theirs", "your change: mine"})
        QVERIFY2(box.text.contains(QLatin1String(shown)), qPrintable(box.text));
    // Neither Return nor Esc overwrites or drops anything.
    QCOMPARE(box.buttons.value(box.defaultButton), QStringLiteral("Keep my change, unsaved"));
    QCOMPARE(box.buttons.value(box.escapeButton), QStringLiteral("Keep my change, unsaved"));
    QCOMPARE(db.scalar("SELECT body FROM Notes WHERE id = 1"), inDatabase);
    QCOMPARE(fx.cell(0, body), inGrid);
    const int state = fx.model()->headerData(0, Qt::Vertical, RecordSetModel::RowStateRole).toInt();
    const bool kept = caption.isEmpty();
    QCOMPARE(state, kept ? int(EditBuffer::RowState::NotSaved) : int(EditBuffer::RowState::Clean));
    // A row kept unsaved is where the grid is, with the focus, for the user to act on; its
    // change dropped, it shows what the table holds now.
    if (kept) {
        QCOMPARE(fx.grid()->currentIndex().row(), 0);
        QTest::keyClick(fx.grid(), Qt::Key_Escape);
        QCOMPARE(fx.cell(0, body), QStringLiteral("theirs"));
        QCOMPARE(db.scalar("SELECT body FROM Notes WHERE id = 1"), QStringLiteral("theirs"));
    }
}

// SQLite cannot keep an UPDATE or DELETE to one row: duplicate rows are not written, and
// the user is told so, a delete as a delete.
void TestEditor::duplicateRowsWithoutKeyChangeNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("said");
    const QString allOfThem =
        QStringLiteral("the table has no key, and other rows hold exactly the same values, so the ");
    QTest::newRow("an edit") << false << "was not saved: " + allOfThem + "change would have reached all of them.";
    QTest::newRow("a delete") << true
                              << "was not deleted: " + allOfThem
                                     + "delete would have reached all of them; nothing was deleted.";
}

void TestEditor::duplicateRowsWithoutKeyChangeNothing()
{
    QFETCH(bool, deleting);
    QFETCH(QString, said);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Log(msg VARCHAR(40), n INTEGER);"
                     "INSERT INTO Log VALUES('same', 1), ('same', 1), ('other', 2);"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Log");
    if (deleting) {
        fx.fake.choice = 1;   // "Delete them"
        fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
        QTest::keyClick(fx.grid(), Qt::Key_Delete);
        fx.fake.choice = 0;
    } else {
        fx.type(0, columnOf(fx.model(), "msg"), "changed");
        fx.moveToRow(2);
    }
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Log WHERE msg = 'same'"), QStringLiteral("2"));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Log WHERE msg = 'changed'"), QStringLiteral("0"));
    // Told, not asked: nothing is offered that SQLite could not keep to one row.
    QCOMPARE(fx.fake.boxes.size(), deleting ? 2 : 1);
    const QString told = fx.fake.boxes.last().text;
    QVERIFY2(told.contains(said), qPrintable(told));
    QCOMPARE(told.contains("Your change is kept"), !deleting);
    if (deleting)
        QCOMPARE(fx.model()->rowCount(), 3 + 1);
    else
        QCOMPARE(fx.cell(0, 0), QStringLiteral("changed"));   // the user's edit is still there
    // A row whose values are unique in the table can be written all the same.
    fx.type(2, columnOf(fx.model(), "msg"), "unique");
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Log WHERE msg = 'unique'"), QStringLiteral("1"));
}

void TestEditor::refusedInputKeepsTheEdit()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Items(id INTEGER PRIMARY KEY, qty INTEGER);"
                     "INSERT INTO Items VALUES(1, 5), (2, 6);"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Items");
    const int qty = columnOf(fx.model(), "qty");
    fx.type(0, qty, "99***7");
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("qty"), qPrintable(fx.fake.boxes[0].text));
    // The editor is open again with what was typed, for the user to correct.
    QLineEdit* line = openEditor(fx.grid());
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("99***7"));
    QCOMPARE(fx.cell(0, qty), QStringLiteral("5"));
    line->setText("997");
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT qty FROM Items WHERE id = 1"), QStringLiteral("997"));
}

// "< Back" while the cell holds text the column refuses: the window stays, says why once
// the click is done, and gives the text back to correct.
void TestEditor::backWithRefusedTextStays()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Items(id INTEGER PRIMARY KEY, qty INTEGER); INSERT INTO Items VALUES(1, 5);"), QString());
    EditorFixture fx(db.path());
    fx.open("Items");
    fx.editor().activateWindow();
    const int qty = columnOf(fx.model(), "qty");
    fx.grid()->setCurrentIndex(fx.model()->index(0, qty));
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QLineEdit* line = openEditor(fx.grid());
    QVERIFY(line);
    line->setText("99***7");
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(fx.editor().isVisible());
    QVERIFY(!fx.chooser().isVisible());
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("qty"), qPrintable(fx.fake.boxes[0].text));
    line = openEditor(fx.grid());
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("99***7"));
}

void TestEditor::nullVersusEmptyText()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE People(id INTEGER PRIMARY KEY, nick VARCHAR(20), note VARCHAR(20));"
                     "INSERT INTO People VALUES(1, 'x', 'y'), (2, 'a', 'b');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("People");
    const int nick = columnOf(fx.model(), "nick");
    const int note = columnOf(fx.model(), "note");
    fx.grid()->setCurrentIndex(fx.model()->index(0, nick));
    QTest::keyClick(fx.grid(), Qt::Key_0, Qt::ControlModifier);
    fx.type(0, note, "");
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT nick IS NULL FROM People WHERE id = 1"), QStringLiteral("1"));
    QCOMPARE(db.scalar("SELECT note = '' FROM People WHERE id = 1"), QStringLiteral("1"));
    QCOMPARE(fx.cell(0, nick), QStringLiteral("NULL"));
    QCOMPARE(fx.model()->index(0, note).data(RecordSetModel::IsNullRole).toBool(), false);
}

// A long value confirmed as it was is not written, and nothing of it is cut: not by the
// cell editor's length limit, not by a refusal of its hexadecimal form.
void TestEditor::longValueConfirmedUnchangedWritesNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");   // SQL expression
    QTest::addColumn<QString>("check");
    QTest::newRow("100,000 characters") << "TEXT" << "printf('%.*c', 100000, 'z')" << "length(v)";
    QTest::newRow("20,000 bytes") << "BLOB" << "zeroblob(20000)" << "length(v)";
}

void TestEditor::longValueConfirmedUnchangedWritesNothing()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, check);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE L(id INTEGER PRIMARY KEY, v " + type + "); INSERT INTO L VALUES(1, " + value
                     + "), (2, NULL); CREATE TABLE W(n INTEGER); CREATE TRIGGER lw AFTER UPDATE ON L BEGIN"
                       " INSERT INTO W VALUES(1); END"),
             QString());
    const QString before = db.scalar("SELECT " + check + " FROM L WHERE id = 1");
    EditorFixture fx(db.path());
    fx.open("L");
    fx.grid()->setCurrentIndex(fx.model()->index(0, 1));
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QLineEdit* line = openEditor(fx.grid());
    QVERIFY(line);
    QCOMPARE(line->text().size(), fx.model()->index(0, 1).data(Qt::EditRole).toString().size());
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    fx.moveToRow(1);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|').left(200)));
    QCOMPARE(db.scalar("SELECT count(*) FROM W"), QStringLiteral("0"));   // no UPDATE reached the table
    QCOMPARE(db.scalar("SELECT " + check + " FROM L WHERE id = 1"), before);
}

// NULL and empty text each take a deliberate act, and a NOT NULL column says why it
// cannot be NULL.
void TestEditor::nullAndEmptyOnPurpose()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE P(id INTEGER PRIMARY KEY, nick VARCHAR(20), name VARCHAR(20) NOT NULL);"
                     "INSERT INTO P VALUES(1, NULL, 'x'), (2, NULL, 'y');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("P");
    const int nick = columnOf(fx.model(), "nick");
    const int name = columnOf(fx.model(), "name");
    // Typed into and emptied again, the NULL cell becomes empty text.
    fx.grid()->setCurrentIndex(fx.model()->index(0, nick));
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QLineEdit* line = openEditor(fx.grid());
    QVERIFY(line);
    QTest::keyClicks(line, "a");
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    // F2 and Return alone leave the other NULL as it is.
    fx.grid()->setCurrentIndex(fx.model()->index(1, nick));
    QCoreApplication::processEvents();
    QCOMPARE(db.scalar("SELECT quote(nick) FROM P WHERE id = 1"), QStringLiteral("''"));
    QTest::keyClick(fx.grid(), Qt::Key_F2);
    QTest::keyClick(openEditor(fx.grid()), Qt::Key_Return);
    QCoreApplication::processEvents();
    fx.moveToRow(0);
    QCOMPARE(db.scalar("SELECT quote(nick) FROM P WHERE id = 2"), QStringLiteral("NULL"));
    // Ctrl+0 on a NOT NULL column: nothing changes, and the user is told why.
    fx.grid()->setCurrentIndex(fx.model()->index(0, name));
    QTest::keyClick(fx.grid(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("NOT NULL"), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.cell(0, name), QStringLiteral("x"));
    QVERIFY(!fx.model()->index(0, name).data(RecordSetModel::IsNullRole).toBool());
}

// An error that only a bug can cause ends the program through the run-time error box at
// the handler, instead of unwinding through Qt.
void TestEditor::errorEndsAtTheHandler()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE E(id INTEGER PRIMARY KEY, v VARCHAR(9)); INSERT INTO E VALUES(1,'a'),(2,'b');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("E");
    fx.type(0, 1, "zzz");
    // The record set goes away under the grid: the commit meets a closed record set.
    QVERIFY(fx.editor().session());
    fx.editor().session()->records().close();
    fx.moveToRow(1);
    QCOMPARE(fx.fake.ends, 1);
    QVERIFY(!fx.fake.boxes.isEmpty());
    QVERIFY2(fx.fake.boxes.last().text.startsWith("Run-time error"), qPrintable(fx.fake.boxes.last().text));
}

void TestEditor::escapeDropsTheRowsEdits()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE T(id INTEGER PRIMARY KEY, v VARCHAR(9)); INSERT INTO T VALUES(1,'a'),(2,'b');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("T");
    fx.type(0, 1, "zzz");
    QTest::keyClick(fx.grid(), Qt::Key_Escape);
    QCOMPARE(fx.cell(0, 1), QStringLiteral("a"));
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("2 rows"));
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT v FROM T WHERE id = 1"), QStringLiteral("a"));
}

void TestEditor::serverRefusalKeepsTheEdit()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE U(id INTEGER PRIMARY KEY, code VARCHAR(9) UNIQUE);"
                     "INSERT INTO U VALUES(1,'a'),(2,'b');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("U");
    const auto status = [&fx] { return fx.editor().DataGrid1->status(); };
    fx.type(0, 1, "b");   // breaks the unique constraint
    QCOMPARE(status(), QStringLiteral("2 rows \u00B7 1 row edited"));
    fx.moveToRow(1);
    QVERIFY2(status().contains("1 row not saved") && !status().contains("edited"), qPrintable(status()));
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("UNIQUE", Qt::CaseInsensitive), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.cell(0, 1), QStringLiteral("b"));
    QCOMPARE(fx.model()->headerData(0, Qt::Vertical, RecordSetModel::RowStateRole).toInt(),
             int(EditBuffer::RowState::NotSaved));
    QCOMPARE(db.scalar("SELECT code FROM U WHERE id = 1"), QStringLiteral("a"));
    QCOMPARE(fx.grid()->currentIndex().row(), 0);   // back on the row that was not saved
    // Corrected, the row goes in.
    fx.type(0, 1, "c");
    QCOMPARE(status(), QStringLiteral("2 rows \u00B7 1 row edited"));
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT code FROM U WHERE id = 1"), QStringLiteral("c"));
    QCOMPARE(status(), QStringLiteral("2 rows"));
}

void TestEditor::backWritesAndKeepsTheChooser()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE A(id INTEGER PRIMARY KEY, v VARCHAR(9)); INSERT INTO A VALUES(1,'a');"
                     "CREATE TABLE B(id INTEGER PRIMARY KEY);"),
             QString());
    EditorFixture fx(db.path());
    fx.open("B");
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    QVERIFY(fx.chooser().isVisible());
    QVERIFY(!fx.editor().isVisible());
    QCOMPARE(fx.chooser().List1->currentItem()->text(), QStringLiteral("B"));
    fx.open("A");
    fx.type(0, 1, "edited");
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);   // still in the row
    QCOMPARE(db.scalar("SELECT v FROM A"), QStringLiteral("edited"));
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestEditor::namesWithSpaceAndBracket()
{
    QCOMPARE(selectStatement("Order Lines"), QStringLiteral("SELECT * FROM [Order Lines]"));
    QCOMPARE(selectStatement("odd]name"), QStringLiteral("SELECT * FROM [odd]]name]"));
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE \"Order Lines\"(id INTEGER PRIMARY KEY, v VARCHAR(9));"
                     "INSERT INTO \"Order Lines\" VALUES(1, 'x');"
                     "CREATE TABLE \"odd]name\"(id INTEGER);"),
             QString());
    EditorFixture fx(db.path());
    fx.open("Order Lines");
    QCOMPARE(fx.model()->rowCount(), 1 + 1);   // the row, and the empty row for a new one
    QVERIFY(fx.fake.boxes.isEmpty());
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    // SQLite takes no "]]" inside brackets: the open fails at its statement, reported.
    fx.open("odd]name");
    QCOMPARE(fx.fake.boxes.size() >= 1, true);
    QVERIFY2(fx.fake.boxes[0].text.contains("Form2.PushButton3_Click at line 126"), qPrintable(fx.fake.boxes[0].text));
    QVERIFY(fx.editor().isVisible());
    QCOMPARE(fx.editor().Label2->text(), QStringLiteral(" Now Editing: odd]name"));
    QVERIFY(!fx.grid()->model());
    QVERIFY(!fx.chooser().isVisible());
    QCOMPARE(MousePointer(&fx.chooser()), pointer::Default);
}

void TestEditor::changedDetailsGiveReportsAndAnEmptyGrid()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE A(id INTEGER PRIMARY KEY);"), QString());
    EditorFixture fx(db.path());
    fx.app->form1().Text5->setText("/missing-folder/none.db");
    fx.open("A");
    QCOMPARE(fx.fake.reportLines().mid(0, 2), (QStringList{"114", "126"}));
    QVERIFY(fx.editor().isVisible());
    QVERIFY(!fx.grid()->model());
    QVERIFY(!fx.chooser().isVisible());
}

void TestEditor::secondTableReplacesTheFirst()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE A(id INTEGER PRIMARY KEY, a1 INTEGER); INSERT INTO A VALUES(1, 1);"
                     "CREATE TABLE B(id INTEGER PRIMARY KEY, b1 INTEGER, b2 INTEGER);"),
             QString());
    EditorFixture fx(db.path());
    fx.open("A");
    QPointer<QAbstractItemModel> first = fx.model();
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    fx.open("B");
    QVERIFY(first.isNull());   // the first table was let go
    QCOMPARE(fx.model()->columnCount(), 3);
    QCOMPARE(fx.model()->rowCount(), 0 + 1);   // no row, only the empty one for a new row
}

void TestEditor::resizeFollowsTheWindow()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE A(id INTEGER PRIMARY KEY);"), QString());
    EditorFixture fx(db.path());
    fx.open("A");
    Form3& f = fx.editor();
    f.resize(twips::toPixels(6000), twips::toPixels(3600));
    const QRect grid = f.DataGrid1->geometry();
    const int labelTop = f.Label1->y();
    const int buttonTop = f.PushButton1->y();
    // The arithmetic is on the outer size: the client area and the designed frame of
    // 260 x 540 twips, so that the designed size gives the designed layout.
    QCOMPARE(grid.width(), twips::toPixels(6000 + 260 - 500));
    QCOMPARE(grid.height(), twips::toPixels(3600 + 540 - 1970));
    QCOMPARE(f.PushButton1->y(), twips::toPixels(3600 + 540 - 1070));
    // 400 twips narrower and lower: everything moves or shrinks by 400.
    f.resize(twips::toPixels(5600), twips::toPixels(3200));
    QCOMPARE(f.DataGrid1->width(), grid.width() - twips::toPixels(400));
    QCOMPARE(f.DataGrid1->height(), grid.height() - twips::toPixels(400));
    QCOMPARE(f.Label1->y(), labelTop - twips::toPixels(400));
    QCOMPARE(f.PushButton1->y(), buttonTop - twips::toPixels(400));
    QCOMPARE(f.PushButton1->height(), twips::toPixels(405));
    // Lower than 1970 twips: the grid keeps its height, the others still move.
    const int heightBefore = f.DataGrid1->height();
    f.resize(twips::toPixels(5600), twips::toPixels(300));
    QCOMPARE(f.DataGrid1->height(), heightBefore);
    QCOMPARE(f.Label1->y(), twips::toPixels(300 + 540 - 1420));
    QVERIFY(f.PushButton1->y() < 0);
    // The designed size gives the designed layout.
    f.resize(twips::toPixels(5880), twips::toPixels(2790));
    QCOMPARE(f.DataGrid1->geometry(), QRect(twips::toPixels(120), twips::toPixels(480),
                                            twips::toPixels(5640), twips::toPixels(1360)));
    // (the design's own offsets disagree with each other by up to 20 twips)
    QVERIFY(qAbs(f.Label1->y() - twips::toPixels(1920)) <= 1);
    QVERIFY(qAbs(f.PushButton1->y() - twips::toPixels(2280)) <= 1);
}

void TestEditor::closingWritesThenEnds()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE A(id INTEGER PRIMARY KEY, v VARCHAR(9)); INSERT INTO A VALUES(1,'a');"),
             QString());
    EditorFixture fx(db.path());
    fx.open("A");
    fx.type(0, 1, "closing");
    fx.editor().close();
    QCOMPARE(db.scalar("SELECT v FROM A"), QStringLiteral("closing"));
    QCOMPARE(fx.fake.ends, 1);
    QVERIFY(!fx.app->form1().isVisible() && !fx.chooser().isVisible() && !fx.editor().isVisible());
}

void TestEditor::bigTableShowsProgress()
{
    SqliteDb db;
    // More rows than one block of a read holds: progress shows from the first block on,
    // however fast the machine.
    QCOMPARE(db.exec("CREATE TABLE Big(id INTEGER PRIMARY KEY, name VARCHAR(40));"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                     "INSERT INTO Big SELECT i, 'name ' || i FROM n;"),
             QString());
    EditorFixture fx(db.path());
    const QString caption = fx.chooser().Label1->text();
    QStringList seen;
    QObject::connect(fx.editor().DataGrid1, &DataGrid::statusChanged, [&](const QString& text) { seen << text; });
    fx.open("Big");
    QCOMPARE(fx.model()->rowCount(), 20000 + 1);   // and the empty row for a new one
    // While it read, the editor said what it read (from half a second on, how far it got);
    // then what it shows.
    const auto progress = seen.filter(QRegularExpression("^Reading Big"));
    QVERIFY2(!progress.isEmpty(), qPrintable(seen.join('|')));
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("20,000 rows"));
    QCOMPARE(fx.chooser().Label1->text(), caption);
}

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
