// The table editor beyond typing into cells, through the real window and its keys, against
// real SQLite databases: sorting by a heading, finding and filtering, copying and pasting
// blocks of cells, taking back the row written last, and how values show.
#include "editordriver.h"
#include "modaldialog.h"
#include "odbcredirect.h"
#include "sqlitedb.h"

#include "editor/datagrid.h"
#include "editor/finddialog.h"
#include "editor/form3.h"
#include "editor/recordsetmodel.h"
#include "editor/tableactions.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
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
    void copyThenPasteABlock();
    void pasteWithABadCellChangesNothing();
    void undoWritesThePreviousValuesBack();
    void undoAfterSomeoneElsesChangeAsks();
    void numbersAndBitsShowAsSuch();
    void newRowTakesTheServersValues();
    void newRowRefusedStaysUnsaved_data();
    void newRowRefusedStaysUnsaved();
    void deleteAsksOnceThenDeletesEach_data();
    void deleteAsksOnceThenDeletesEach();
    void deleteOfARowChangedMeanwhileKeepsIt();
    void refreshKeepsTheCurrentRow();
    void longValueInAWindowOfItsOwn();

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

void TestTableActions::copyThenPasteABlock()
{
    ItemsTable table;
    SqliteDb& db = table.db;
    EditorFixture& fx = table.fx;
    QAbstractItemModel* m = fx.model();
    const int n = columnOf(m, "n");
    const int name = columnOf(m, "name");
    // Rows 3 and 4, columns n and name: the last holds NULLs.
    fx.grid()->selectionModel()->select(QItemSelection(m->index(2, n), m->index(3, name)), QItemSelectionModel::ClearAndSelect);
    fx.grid()->setCurrentIndex(m->index(2, n));
    fx.grid()->selectionModel()->select(QItemSelection(m->index(2, n), m->index(3, name)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(fx.grid(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("100\tgamma\n\t\n"));   // NULL as an empty field

    fx.grid()->setCurrentIndex(m->index(0, n));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(fx.fake.boxes.isEmpty(), qPrintable(fx.fake.texts().join('|')));
    QCOMPARE(db.scalar("SELECT n || '/' || name FROM Items WHERE id = 1"), QStringLiteral("100/gamma"));
    // Within the program the NULLs stay NULL, not empty text.
    QCOMPARE(db.scalar("SELECT quote(n) || '/' || quote(name) FROM Items WHERE id = 2"), QStringLiteral("NULL/NULL"));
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
    QVERIFY2(fx.fake.boxes[0].text.contains("Nothing was pasted") && fx.fake.boxes[0].text.contains("Row 2"),
             qPrintable(fx.fake.boxes[0].text));
    QCOMPARE(fx.cell(0, columnOf(fx.model(), "n")), QStringLiteral("10"));
    QCOMPARE(db.scalar("SELECT group_concat(n) FROM Items"), QStringLiteral("10,9,100"));
    // A block wider than the columns from there on is refused whole too.
    fx.fake.boxes.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("1\tx\t0\t5\n"));
    QTest::keyClick(fx.grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(fx.fake.boxes.size(), 1);
    QCOMPARE(db.scalar("SELECT group_concat(n) FROM Items"), QStringLiteral("10,9,100"));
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

QTEST_MAIN(TestTableActions)
#include "tst_tableactions.moc"
