// The table editor beyond typing into cells, through the real window and its keys, against
// real SQLite databases: sorting by a heading, finding and filtering, copying and pasting
// blocks of cells, taking back the row written last, and how values show.
#include "editordriver.h"
#include "modaldialog.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "style/pushbutton.h"
#include "editor/datagrid.h"
#include "editor/finddialog.h"
#include "editor/form3.h"
#include "editor/recordsetmodel.h"
#include "editor/tableactions.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QHeaderView>
#include "editor/columnfilter.h"
#include "editor/gridmenus.h"

#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

namespace {
const char* kItems = "CREATE TABLE Items(id INTEGER PRIMARY KEY, n INTEGER, name VARCHAR(20), flag BIT NOT NULL DEFAULT 0);"
                     "INSERT INTO Items VALUES (1, 10, 'beta', 0), (2, 9, 'Alpha', 1), (3, 100, 'gamma', 0),"
                     " (4, NULL, NULL, 1);";

// The column's values in the grid's order, the empty row for a new one left out.
QStringList column(EditorFixture& fx, int c)
{
    QStringList values;
    for (int r = 0; r < fx.model()->rowCount() - 1; ++r)
        values << fx.cell(r, c);
    return values;
}

// The Items table open in the editor.
struct ItemsTable {
    ItemsTable()
    {
        const QString error = db.exec(QString::fromLatin1(kItems));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        fx.startConnectedTo(db.path());
        fx.open("Items");
    }
    SqliteDb db;
    EditorFixture fx;
};

// Whether the heading's sort arrow, as drawn, points up: its pixels (those at the end of
// the sorted heading that go when the arrow is hidden) make a row narrower at its top than
// at its bottom.
bool sortArrowPointsUp(QHeaderView* header)
{
    const QImage with = header->grab().toImage();
    header->setSortIndicatorShown(false);
    const QImage without = header->grab().toImage();
    header->setSortIndicatorShown(true);
    const int section = header->sortIndicatorSection();
    const int end = header->sectionViewportPosition(section) + header->sectionSize(section);
    QList<int> widths;   // of each pixel row the arrow has
    for (int y = 0; y < with.height(); ++y) {
        int width = 0;
        for (int x = std::max(0, end - 20); x < end; ++x)
            width += with.pixel(x, y) != without.pixel(x, y);
        if (width > 0)
            widths << width;
    }
    return widths.size() > 1 && widths.first() < widths.last();
}

void clickHeading(EditorFixture& fx, int c)
{
    QHeaderView* header = fx.grid()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(c) + 5, 5));
}
}

class TestTableActions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void headingSortsTyped_data();
    void headingSortsTyped();
    void sortedRowsWriteTheirOwnRecords();
    void findAndFilter();
    void copyThenPasteABlock_data();
    void copyThenPasteABlock();
    void pasteWithABadCellChangesNothing();
    void undoWritesThePreviousValuesBack();
    void undoAfterSomeoneElsesChangeAsks();
    void numbersAndBitsShowAsSuch();
    void newRowTakesTheServersValues();
    void newRowLeavesDefaultedBitsToTheServer();
    void newRowRefusedStaysUnsaved_data();
    void newRowRefusedStaysUnsaved();
    void deleteAsksOnceThenDeletesEach_data();
    void deleteAsksOnceThenDeletesEach();
    void deleteOfARowChangedMeanwhileKeepsIt();
    void refreshKeepsTheCurrentRow();
    void longValueInAWindowOfItsOwn();
    void pasteIsOneAction_data();
    void pasteIsOneAction();
    void historyStepsBackAndForth_data();
    void historyStepsBackAndForth();
    void headingSortsOnlyAndStatusSaysSo();
    void menusHoldEveryAction();
    void columnFiltersNarrowTheRows_data();
    void columnFiltersNarrowTheRows();
    void rowsGoOutAsCsv_data();
    void rowsGoOutAsCsv();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestTableActions::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
}

void TestTableActions::headingSortsTyped_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("ascending");
    // Numbers as numbers (9 before 10 before 100), text without regard to case, NULL first.
    QTest::newRow("numbers") << "n" << QStringList{"NULL", "9", "10", "100"};
    QTest::newRow("text") << "name" << QStringList{"NULL", "Alpha", "beta", "gamma"};
}

void TestTableActions::headingSortsTyped()
{
    QFETCH(QString, heading);
    QFETCH(QStringList, ascending);
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int c = columnOf(fx.model(), heading);
    clickHeading(fx, c);
    QCOMPARE(column(fx, c), ascending);
    clickHeading(fx, c);   // the second click reverses
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(column(fx, c), descending);
}

// Sorted, a row is still written to its own record, and the cursor stays on it.
void TestTableActions::sortedRowsWriteTheirOwnRecords()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int name = columnOf(fx.model(), "name");
    clickHeading(fx, columnOf(fx.model(), "n"));   // row 1 is now id 2 (n = 9)
    QCOMPARE(fx.cell(1, 0), QStringLiteral("2"));
    fx.type(1, name, "Aleph");
    fx.moveToRow(3);
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 2"), QStringLiteral("Aleph"));
    QCOMPARE(db.scalar("SELECT count(*) FROM Items WHERE name = 'Aleph'"), QStringLiteral("1"));
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestTableActions::findAndFilter()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    QTest::keyClick(fx.grid(), Qt::Key_F, Qt::ControlModifier);
    FindDialog* find = fx.editor().findDialog();
    QVERIFY(find && find->isVisible());
    QTest::keyClicks(find->textField, "ALPHA");   // case-blind by default
    QTest::keyClick(find->textField, Qt::Key_Return);
    QCOMPARE(fx.grid()->currentIndex(), fx.model()->index(1, columnOf(fx.model(), "name")));
    QTest::mouseClick(find->next, Qt::LeftButton);   // the only one: found again, wrapping round
    QCOMPARE(fx.grid()->currentIndex().row(), 1);
    find->matchCase->setChecked(true);
    QTest::mouseClick(find->next, Qt::LeftButton);
    QVERIFY(find->status->text().contains("no cell"));
    find->matchCase->setChecked(false);

    // Only the rows holding "a": Alpha, beta, gamma; the NULL row goes.
    find->textField->setText("a");
    find->onlyMatchingRows->setChecked(true);
    QCOMPARE(fx.model()->rowCount(), 3 + 1);   // and the empty row for a new one
    fx.type(0, columnOf(fx.model(), "name"), "zzz");   // an edit keeps its row in sight
    find->textField->setText("gamma");
    QCOMPARE(fx.model()->rowCount(), 2 + 1);
    find->onlyMatchingRows->setChecked(false);
    QCOMPARE(fx.model()->rowCount(), 4 + 1);
}

// The same block pasted from the program's own form and from its text alone (as another
// program hands it back): NULL and empty text stay apart both ways.
void TestTableActions::copyThenPasteABlock_data()
{
    QTest::addColumn<bool>("textAlone");
    QTest::addColumn<QString>("note");   // what the status line adds after the paste
    QTest::newRow("the program's own form") << false << "";
    QTest::newRow("its text alone") << true << " \u00B7 Pasted: 2 empty fields as NULL";
}

void TestTableActions::copyThenPasteABlock()
{
    QFETCH(bool, textAlone);
    QFETCH(QString, note);
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QCOMPARE(db.exec("UPDATE Items SET name = '' WHERE id = 3"), QString());
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    QAbstractItemModel* m = fx.model();
    const int n = columnOf(m, "n");
    const int name = columnOf(m, "name");
    // Rows 3 and 4, columns n and name: empty text, then NULLs.
    fx.grid()->setCurrentIndex(m->index(2, n));
    fx.grid()->selectionModel()->select(QItemSelection(m->index(2, n), m->index(3, name)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(fx.grid(), Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    QCOMPARE(text, QStringLiteral("100\t\"\"\n\t\n"));   // NULL as an empty field, empty text as ""
    if (textAlone)
        QGuiApplication::clipboard()->setText(text);

    fx.grid()->setCurrentIndex(m->index(0, n));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(db.scalar("SELECT quote(n) || '/' || quote(name) FROM Items WHERE id = 1"), QStringLiteral("100/''"));
    QCOMPARE(db.scalar("SELECT quote(n) || '/' || quote(name) FROM Items WHERE id = 2"), QStringLiteral("NULL/NULL"));
    QVERIFY2(fx.editor().DataGrid1->status().endsWith("rows" + note), qPrintable(fx.editor().DataGrid1->status()));
}

void TestTableActions::pasteWithABadCellChangesNothing()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QGuiApplication::clipboard()->setText(QStringLiteral("7\tok\nnot a number\tfine\n"));
    fx.grid()->setCurrentIndex(fx.model()->index(0, columnOf(fx.model(), "n")));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("Nothing was pasted") && fx.fake.boxes[0].text.startsWith("id 2 (row 2): "),
             qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.cell(0, columnOf(fx.model(), "n")), QStringLiteral("10"));
    QCOMPARE(db.scalar("SELECT group_concat(n) FROM Items"), QStringLiteral("10,9,100"));
    // A block wider than the columns from there on is refused whole too.
    fx.fake.boxes.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("1\tx\t0\t5\n"));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QCOMPARE(db.scalar("SELECT group_concat(n) FROM Items"), QStringLiteral("10,9,100"));
    // An empty field where the column takes no NULL is empty text, which a bit refuses.
    fx.fake.boxes.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("x\t\n"));
    fx.grid()->setCurrentIndex(fx.model()->index(0, columnOf(fx.model(), "name")));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("not 0 or 1") && fx.fake.boxes[0].text.contains("an empty field is NULL "
                                                                                            "where the column takes NULL"),
             qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("beta"));
}

void TestTableActions::undoWritesThePreviousValuesBack()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int name = columnOf(fx.model(), "name");
    fx.type(0, name, "delta");
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("delta"));
    // Not over an edit the row holds, not yet saved: it says so, writes nothing, and the
    // edit stays.
    fx.type(0, name, "epsilon");
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("holds changes that are not saved"), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("delta"));
    QCOMPARE(fx.cell(0, name), QStringLiteral("epsilon"));
    QTest::keyClick(fx.grid(), Qt::Key_Escape);   // the edit dropped, the step is there to take back
    QCOMPARE(fx.cell(0, name), QStringLiteral("delta"));
    fx.fake.boxes.clear();
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("beta"));
    QCOMPARE(fx.cell(0, name), QStringLiteral("beta"));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
    // Taken back once: a second Ctrl+Z has nothing left to take back, and says so.
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("beta"));
}

void TestTableActions::undoAfterSomeoneElsesChangeAsks()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int name = columnOf(fx.model(), "name");
    fx.type(0, name, "delta");
    fx.moveToRow(1);
    QCOMPARE(db.exec("UPDATE Items SET name = 'theirs' WHERE id = 1"), QString());
    fx.fake.choice = FakeServices::PressEscape;
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains("theirs"), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("theirs"));
    // Left as it is: nothing pending, and the row shows what the table holds.
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::Clean));
    QCOMPARE(fx.cell(0, name), QStringLiteral("theirs"));
}

void TestTableActions::numbersAndBitsShowAsSuch()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QAbstractItemModel* m = fx.model();
    const int n = columnOf(m, "n");
    const int flag = columnOf(m, "flag");
    QCOMPARE(m->index(0, n).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(!m->index(0, columnOf(m, "name")).data(Qt::TextAlignmentRole).isValid());
    QCOMPARE(m->index(0, flag).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(m->index(1, flag).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A click on the box sets the bit; leaving the row writes it.
    fx.grid()->setCurrentIndex(m->index(0, flag));
    QVERIFY(m->setData(m->index(0, flag), Qt::Checked, Qt::CheckStateRole));
    fx.moveToRow(2);
    QCOMPARE(db.scalar("SELECT flag FROM Items WHERE id = 1"), QStringLiteral("1"));
}

// Insert, the values typed, and leaving the row: one INSERT; the row shows the default the
// server gave the column not typed.
void TestTableActions::newRowTakesTheServersValues()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    QTest::keyClick(fx.grid(), Qt::Key_Insert);
    const int row = fx.grid()->currentIndex().row();
    QCOMPARE(row, 4);   // the empty row after the four
    fx.type(row, columnOf(fx.model(), "id"), "7");
    fx.type(row, columnOf(fx.model(), "name"), "delta");
    QCOMPARE(fx.model()->rowCount(), 6);   // a new empty row follows the one being typed
    fx.moveToRow(0);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(db.scalar("SELECT name || '/' || quote(n) || '/' || flag FROM Items WHERE id = 7"), QStringLiteral("delta/NULL/0"));
    QCOMPARE(fx.cell(row, columnOf(fx.model(), "flag")), QString());   // a bit: the check box alone
    QCOMPARE(fx.model()->index(row, columnOf(fx.model(), "flag")).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(fx.model()->headerData(row, Qt::Vertical).toString(), QStringLiteral("5"));
}

// A NOT NULL bit with a default is the server's to fill; one without starts at 0.
void TestTableActions::newRowLeavesDefaultedBitsToTheServer()
{
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE Flags(id INTEGER PRIMARY KEY, lit BIT NOT NULL DEFAULT 1, dark BIT NOT NULL);"),
             QString());
    EditorFixture fx;
    fx.startConnectedTo(db.path());
    fx.open("Flags");
    fx.type(0, columnOf(fx.model(), "id"), "1");
    QVERIFY(!fx.model()->index(0, columnOf(fx.model(), "lit")).data(Qt::CheckStateRole).isValid());
    fx.moveToRow(1);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(db.scalar("SELECT lit || '/' || dark FROM Flags WHERE id = 1"), QStringLiteral("1/0"));
}

void TestTableActions::newRowRefusedStaysUnsaved_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");   // empty: not typed, left to the server
    QTest::addColumn<QString>("said");
    QTest::newRow("duplicate key") << "1" << "dup" << "UNIQUE";
    QTest::newRow("NULL into NOT NULL") << "5" << "" << "NOT NULL";
}

void TestTableActions::newRowRefusedStaysUnsaved()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, said);
    SqliteDb db;
    QCOMPARE(db.exec("CREATE TABLE T(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(9) NOT NULL);"
                     "INSERT INTO T VALUES (1, 'a')"),
             QString());
    EditorFixture fx(db.path());
    fx.open("T");
    QTest::keyClick(fx.grid(), Qt::Key_Insert);
    fx.type(1, 0, id);
    if (!name.isEmpty())
        fx.type(1, 1, name);
    fx.moveToRow(0);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.contains(said, Qt::CaseInsensitive), qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(db.scalar("SELECT count(*) FROM T"), QStringLiteral("1"));
    QCOMPARE(fx.rowState(1), int(EditBuffer::RowState::NotSaved));
    QCOMPARE(fx.grid()->currentIndex().row(), 1);   // back on the row, to correct or drop it
    QTest::keyClick(fx.grid(), Qt::Key_Escape);
    QCOMPARE(fx.model()->rowCount(), 2);   // dropped: the table's row and the empty one
}

void TestTableActions::deleteAsksOnceThenDeletesEach_data()
{
    QTest::addColumn<int>("key");   // how the question is answered
    QTest::addColumn<QString>("left");
    QTest::newRow("Delete them") << 1 << "3,4";
    QTest::newRow("Return keeps them") << int(FakeServices::PressReturn) << "1,2,3,4";
    QTest::newRow("Esc keeps them") << int(FakeServices::PressEscape) << "1,2,3,4";
}

void TestTableActions::deleteAsksOnceThenDeletesEach()
{
    QFETCH(int, key);
    QFETCH(QString, left);
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QAbstractItemModel* m = fx.model();
    fx.grid()->setCurrentIndex(m->index(0, 0));
    fx.grid()->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(1, 0)), QItemSelectionModel::ClearAndSelect);
    fx.fake.choice = key;
    QTest::keyClick(fx.grid(), Qt::Key_Delete);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QCOMPARE(fx.fake.boxes[0].text, QStringLiteral("Delete 2 rows from Items?"));
    QCOMPARE(db.scalar("SELECT group_concat(id) FROM (SELECT id FROM Items ORDER BY id)"), left);
    QCOMPARE(m->rowCount(), left.split(',').size() + 1);
}

void TestTableActions::deleteOfARowChangedMeanwhileKeepsIt()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QCOMPARE(db.exec("UPDATE Items SET name = 'theirs' WHERE id = 1"), QString());
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    fx.fake.chooseCaption = QStringLiteral("Delete them");
    QTest::keyClick(fx.grid(), Qt::Key_Delete);
    QCOMPARE(fx.fake.boxes.size(), 2);
    QVERIFY2(fx.fake.boxes[1].text.contains("changed it"), qPrintable(fx.fake.boxes[1].text));
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("theirs"));
    QCOMPARE(fx.cell(0, columnOf(fx.model(), "name")), QStringLiteral("theirs"));   // shows what the table holds
}

void TestTableActions::refreshKeepsTheCurrentRow()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int name = columnOf(fx.model(), "name");
    fx.grid()->setCurrentIndex(fx.model()->index(2, name));   // id 3
    QCOMPARE(db.exec("DELETE FROM Items WHERE id = 1; INSERT INTO Items VALUES (9, 1, 'new', 0);"
                     "UPDATE Items SET name = 'changed' WHERE id = 3"),
             QString());
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    QCOMPARE(column(fx, 0), (QStringList{"2", "3", "4", "9"}));
    QCOMPARE(fx.grid()->currentIndex(), fx.model()->index(1, name));
    QCOMPARE(fx.cell(1, name), QStringLiteral("changed"));
    // Unsaved rows are asked about first; Esc keeps them, and the table is not read again.
    fx.type(0, name, "mine");
    QCOMPARE(db.exec("UPDATE Items SET name = 'theirs' WHERE id = 2"), QString());
    fx.fake.choice = FakeServices::PressEscape;
    QTest::keyClick(fx.grid(), Qt::Key_F5);   // the row is tried first: a conflict, kept
    QCOMPARE(fx.cell(0, name), QStringLiteral("mine"));
    QCOMPARE(fx.rowState(0), int(EditBuffer::RowState::NotSaved));
}

// Shift+Enter: the value in a window of its own, its lines as they are; what it gives
// back is an edit like any other.
void TestTableActions::longValueInAWindowOfItsOwn()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    const int name = columnOf(fx.model(), "name");
    fx.grid()->setCurrentIndex(fx.model()->index(0, name));
    QString seen = QStringLiteral("<no value box>");
    const NextModalDialog editor([&](QWidget* dialog) {
        auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("value"));
        if (!text)
            return;
        seen = text->toPlainText();
        text->selectAll();
        QTest::keyClicks(text, "two");
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "lines");
        QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    });
    QTest::keyClick(fx.grid(), Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(editor.handled());
    QCOMPARE(seen, QStringLiteral("beta"));
    fx.moveToRow(1);
    QCOMPARE(db.scalar("SELECT name FROM Items WHERE id = 1"), QStringLiteral("two\nlines"));
}

void TestTableActions::pasteIsOneAction_data()
{
    QTest::addColumn<QString>("block");     // pasted into n, name from row 3 on: rows 3, 4 and two new ones
    QTest::addColumn<QString>("said");      // part of the one message; empty: none
    QTest::addColumn<QString>("table");     // n/name of every row afterwards
    QTest::newRow("grows new rows") << "7\tg\n8\th\n9\ti\n10\tj\n" << ""
                                    << "10/beta,9/Alpha,7/g,8/h,9/i,10/j";
    QTest::newRow("a new row refused: nothing of it stays") << "7\tg\n8\th\n9\ti\n10\t\"\"\n" << "Nothing of it"
                                                             << "10/beta,9/Alpha,100/gamma,NULL/NULL";
}

// A paste is one action: every row it reaches (rows past the last one are added) written
// in one transaction, or none of them.
void TestTableActions::pasteIsOneAction()
{
    QFETCH(QString, block);
    QFETCH(QString, said);
    QFETCH(QString, table);
    ItemsTable items;
    SqliteDb& db = items.db;
    EditorFixture& fx = items.fx;
    // A NOT NULL name, and 1,000 rows of it not enough to refuse this: a trigger refuses one.
    QCOMPARE(db.exec("CREATE TRIGGER noEmpty BEFORE INSERT ON Items WHEN NEW.name = '' BEGIN "
                     "SELECT RAISE(ABORT, 'empty name'); END;"),
             QString());
    QGuiApplication::clipboard()->setText(block);
    fx.grid()->setCurrentIndex(fx.model()->index(2, columnOf(fx.model(), "n")));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), said.isEmpty() ? 0 : 1);
    if (!said.isEmpty())
        QVERIFY2(fx.fake.boxes[0].text.contains(said) && fx.fake.boxes[0].text.contains("empty name"),
                 qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(db.scalar("SELECT group_concat(ifnull(n, 'NULL') || '/' || ifnull(name, 'NULL')) FROM "
                       "(SELECT * FROM Items ORDER BY id)"),
             table);
}

void TestTableActions::historyStepsBackAndForth_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("done");     // ids/names after the action, after Ctrl+Z, after Ctrl+Y
    QTest::addColumn<QString>("undone");
    QTest::newRow("a row changed") << "change" << "1/delta,2/Alpha,3/gamma,4/NULL" << "1/beta,2/Alpha,3/gamma,4/NULL";
    QTest::newRow("rows deleted") << "delete" << "3/gamma,4/NULL" << "1/beta,2/Alpha,3/gamma,4/NULL";
    QTest::newRow("a row added") << "add" << "1/beta,2/Alpha,3/gamma,4/NULL,5/new" << "1/beta,2/Alpha,3/gamma,4/NULL";
}

// Each action that wrote is one step: Ctrl+Z takes it back, Ctrl+Y does it again, each as
// a checked write; F5 between them keeps the history.
void TestTableActions::historyStepsBackAndForth()
{
    QFETCH(QString, action);
    QFETCH(QString, done);
    QFETCH(QString, undone);
    ItemsTable items;
    SqliteDb& db = items.db;
    EditorFixture& fx = items.fx;
    QAbstractItemModel* m = fx.model();
    const int name = columnOf(m, "name");
    const auto table = [&] {
        return db.scalar("SELECT group_concat(id || '/' || ifnull(name, 'NULL')) FROM (SELECT * FROM Items ORDER BY id)");
    };
    if (action == "change") {
        fx.type(0, name, "delta");
        fx.moveToRow(1);
    } else if (action == "delete") {
        fx.grid()->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(1, 0)),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        fx.fake.chooseCaption = QStringLiteral("Delete them");
        QTest::keyClick(fx.grid(), Qt::Key_Delete);
        fx.fake.chooseCaption.clear();
    } else {
        fx.type(4, name, "new");
        fx.moveToRow(0);
    }
    QCOMPARE(table(), done);
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table(), undone);
    QTest::keyClick(fx.grid(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(table(), done);
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);   // redo again: nothing left
    QTest::keyClick(fx.grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table(), undone);
    for (const QString& text : fx.fake.texts())   // nothing said but the question and "nothing to do again"
        QVERIFY2(text.startsWith("Delete 2 rows") || text == "There is nothing to do again.", qPrintable(text));
    // The grid shows what the table holds, without unsaved rows.
    QCOMPARE(fx.model()->rowCount(), undone.count(',') + 2);
    for (int r = 0; r < fx.model()->rowCount() - 1; ++r)
        QCOMPARE(fx.rowState(r), int(EditBuffer::RowState::Clean));
}

// A click on a heading sorts and selects nothing (Delete then reaches the current row
// only); the status line says what is shown, filtered and sorted, and the sort arrow
// belongs to its table.
void TestTableActions::headingSortsOnlyAndStatusSaysSo()
{
    ItemsTable items;
    EditorFixture& fx = items.fx;
    QAbstractItemModel* m = fx.model();
    fx.grid()->setCurrentIndex(m->index(0, 0));
    clickHeading(fx, columnOf(m, "name"));
    QVERIFY(fx.grid()->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(fx.grid()->selectedRecords().size(), 1);
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("4 rows \u00B7 sorted by name \u2191"));
    QVERIFY(sortArrowPointsUp(fx.grid()->horizontalHeader()));   // as the status line's arrow
    clickHeading(fx, columnOf(m, "name"));
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("4 rows \u00B7 sorted by name \u2193"));
    QVERIFY(!sortArrowPointsUp(fx.grid()->horizontalHeader()));
    QTest::keyClick(fx.grid(), Qt::Key_F, Qt::ControlModifier);
    FindDialog* find = fx.editor().findDialog();
    find->textField->setText("a");
    find->onlyMatchingRows->setChecked(true);
    QCOMPARE(find->status->text(), QStringLiteral("3 rows hold it."));   // the "*" row is not one of them
    QVERIFY(fx.editor().DataGrid1->status().startsWith("3 of 4 rows \u00B7 filtered: \"a\""));
    QTest::keyClick(find, Qt::Key_Escape);   // the filter goes with the window
    QCOMPARE(fx.model()->rowCount(), 4 + 1);
    fx.type(0, columnOf(m, "name"), "zeta");
    QVERIFY2(fx.editor().DataGrid1->status().endsWith("1 row edited"), qPrintable(fx.editor().DataGrid1->status()));
    // Back and into another table: no arrow left over from this one.
    QTest::mouseClick(fx.editor().PushButton1, Qt::LeftButton);
    fx.open("Items");
    QVERIFY(!fx.grid()->horizontalHeader()->isSortIndicatorShown());
}

// Every action is in the menu of where it applies, with its key; one that cannot run now
// is there, disabled.
void TestTableActions::menusHoldEveryAction()
{
    ItemsTable items;
    EditorFixture& fx = items.fx;
    QAbstractItemModel* m = fx.model();
    const int name = columnOf(m, "name");
    fx.type(0, name, "delta");
    fx.moveToRow(1);   // written: a step to take back, none to do again
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    const auto entries = [](const QMenu& menu) {
        QStringList shown;
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                shown << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return shown;
    };
    QMenu cell;
    gridmenus::fillCellMenu(*fx.grid(), m->index(3, name), cell);   // a NULL cell
    QCOMPARE(entries(cell), (QStringList{"Copy\tCtrl+C", "Copy with column names\tCtrl+Shift+C", "Paste\tCtrl+V",
                                         "Set to NULL\tCtrl+0 (disabled)", "Set to empty text",
                                         "Open the value in its window\tShift+Enter", "Filter by this value",
                                         "Drop the changes of this row\tEsc (disabled)", "Insert row\tInsert",
                                         "Delete rows\tDelete", "Undo\tCtrl+Z", "Redo\tCtrl+Y (disabled)",
                                         "Save rows as CSV\u2026"}));
    QMenu row;
    gridmenus::fillRowMenu(*fx.grid(), 0, row);
    QCOMPARE(entries(row).first(), QStringLiteral("Drop the changes of this row\tEsc (disabled)"));
    QVERIFY(entries(row).contains("Delete rows\tDelete"));
    QMenu heading;
    gridmenus::fillHeadingMenu(*fx.grid(), name, heading);
    QCOMPARE(entries(heading),
             (QStringList{"Sort ascending", "Sort descending", "Filter this column\u2026", "Column information"}));
    heading.actions()[0]->trigger();
    const QStringList ascending = column(fx, name);
    heading.actions()[1]->trigger();
    QCOMPARE(fx.editor().DataGrid1->status(), QStringLiteral("4 rows \u00B7 sorted by name \u2193"));
    QStringList descending = column(fx, name);
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(descending, ascending);
    heading.actions().last()->trigger();
    QCOMPARE(fx.fake.boxes.size(), 1);
    QVERIFY2(fx.fake.boxes[0].text.startsWith("Column \"name\" of Items\rname: ")
                 && fx.fake.boxes[0].text.contains("NULL"),
             qPrintable(fx.fake.boxes[0].text));
}

void TestTableActions::columnFiltersNarrowTheRows_data()
{
    QTest::addColumn<QList<ColumnFilter>>("filters");   // column 1 is n, 2 is name
    QTest::addColumn<QString>("ids");                     // the rows shown
    QTest::addColumn<QString>("said");                    // the status line's list
    const auto f = [](int column, ColumnFilter::Kind kind, const QString& text, bool caseSensitive = true,
                      bool negated = false) {
        ColumnFilter filter;
        filter.column = column;
        filter.kind = kind;
        filter.text = text;
        filter.caseSensitive = caseSensitive;
        filter.negated = negated;
        return filter;
    };
    QTest::newRow("equals") << QList{f(2, ColumnFilter::Equals, "gamma")} << "3" << "name = \"gamma\"";
    QTest::newRow("not equal: NULL is not \"gamma\" either")
        << QList{f(2, ColumnFilter::Equals, "gamma", true, true)} << "1,2,4" << "name \u2260 \"gamma\"";
    QTest::newRow("contains, case-blind") << QList{f(2, ColumnFilter::Contains, "A", false)} << "1,2,3"
                                           << "name containing \"A\"";
    QTest::newRow("starts with, the case kept") << QList{f(2, ColumnFilter::StartsWith, "A")} << "2"
                                                 << "name starting with \"A\"";
    QTest::newRow("empty or NULL") << QList{f(2, ColumnFilter::EmptyOrNull, "")} << "4" << "name empty or NULL";
    QTest::newRow("a number column's NULL") << QList{f(1, ColumnFilter::IsNull, "")} << "4" << "n NULL";
    QTest::newRow("two columns at once") << QList{f(2, ColumnFilter::Contains, "a"), f(1, ColumnFilter::Equals, "9")}
                                         << "2" << "name containing \"a\", n = \"9\"";
}

// Rows shown by what their columns hold, several conditions at once; the status line lists
// them and "show all" shows every row again. A cell's menu filters by its value.
void TestTableActions::columnFiltersNarrowTheRows()
{
    QFETCH(QList<ColumnFilter>, filters);
    QFETCH(QString, ids);
    QFETCH(QString, said);
    ItemsTable items;
    EditorFixture& fx = items.fx;
    for (const ColumnFilter& filter : filters)
        emit fx.grid()->columnFilterAsked(filter);
    QCOMPARE(column(fx, 0).join(','), ids);
    const QString status = fx.editor().DataGrid1->status();
    QVERIFY2(status.contains(QStringLiteral("filtered: %1 (").arg(said)), qPrintable(status));
    emit fx.grid()->statusLinkActivated(QStringLiteral("clear-filter"));
    QCOMPARE(fx.model()->rowCount(), 4 + 1);
    // The cell menu's "Filter by this value": here the NULL of row 4.
    QMenu cell;
    gridmenus::fillCellMenu(*fx.grid(), fx.model()->index(3, 1), cell);
    const QList<QAction*> actions = cell.actions();
    const auto byValue = std::find_if(actions.begin(), actions.end(),
                                      [](QAction* a) { return a->text() == QLatin1String("Filter by this value"); });
    QVERIFY(byValue != actions.end());
    (*byValue)->trigger();
    QCOMPARE(column(fx, 0), QStringList{"4"});
}

// "Save rows as CSV": the rows shown, in their order, as RFC 4180 text.
// "Save rows as CSV": the rows shown, in their order, as RFC 4180 text, NULL as the marker
// chosen in the save dialog; a text that looks like the marker is quoted, empty text is "".
void TestTableActions::rowsGoOutAsCsv_data()
{
    QTest::addColumn<int>("nullAs");   // the marker's place among those offered; -1: left as offered
    QTest::addColumn<QString>("csv");
    const QString rest = QStringLiteral("2,9,\"two\nlines\",1\r\n1,10,\"say \"\"hi\"\", twice\",0\r\n3,100,\"\",0\r\n");
    QTest::newRow("an empty field") << -1 << "id,n,name,flag\r\n4,,,1\r\n5,1,NULL,0\r\n" + rest;
    QTest::newRow("NULL") << 1 << "id,n,name,flag\r\n4,NULL,NULL,1\r\n5,1,\"NULL\",0\r\n" + rest;
    QTest::newRow("\\N") << 2 << "id,n,name,flag\r\n4,\\N,\\N,1\r\n5,1,NULL,0\r\n" + rest;
}

void TestTableActions::rowsGoOutAsCsv()
{
    QFETCH(int, nullAs);
    QFETCH(QString, csv);
    ItemsTable items;
    SqliteDb& db = items.db;
    EditorFixture& fx = items.fx;
    QCOMPARE(db.exec("UPDATE Items SET name = 'say \"hi\", twice' WHERE id = 1; UPDATE Items SET name = '' WHERE id = 3;"
                     "UPDATE Items SET name = 'two' || char(10) || 'lines' WHERE id = 2;"
                     "INSERT INTO Items VALUES (5, 1, 'NULL', 0)"),
             QString());
    QTest::keyClick(fx.grid(), Qt::Key_F5);
    clickHeading(fx, columnOf(fx.model(), "n"));   // in the order shown: NULL, 1, 9, 10, 100
    fx.fake.saveFileName = fx.settingsDir.filePath("items.csv");
    fx.fake.saveChoice = nullAs;
    emit fx.grid()->saveCsvAsked();
    QVERIFY(fx.fake.saveChoiceOffered.has_value());
    QCOMPARE(fx.fake.saveChoiceOffered->options, (QStringList{"an empty field (empty text is \"\")", "NULL", "\\N"}));
    QCOMPARE(fx.fake.saveChoiceOffered->chosen, 0);
    QFile file(fx.fake.saveFileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), csv);
    // The next save offers the marker taken last.
    fx.fake.saveFileName.clear();
    emit fx.grid()->saveCsvAsked();
    QCOMPARE(fx.fake.saveChoiceOffered->chosen, std::max(nullAs, 0));
    // With the names, for other programs: Ctrl+Shift+C.
    fx.grid()->setCurrentIndex(fx.model()->index(0, 0));
    QTest::keyClick(fx.grid(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("id\n4\n"));
}

QTEST_MAIN(TestTableActions)
#include "tst_tableactions.moc"
