// The rows shown of a real SQLite table sorted by k and filtered on "p": records removed,
// several at once or one by one, and added keep the order and the filter; find walks the
// rows shown, in their order.
#include "testbackend.h"

#include "editor/editbuffer.h"
#include "editor/recordsetmodel.h"
#include "editor/rowview.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {
// Shown: ids 4, 2, 1, 3, 6 (NULL first, ties as read); fig (5) is filtered out.
const char* kFruit = "CREATE TABLE t(id INT PRIMARY KEY, k INTEGER, name VARCHAR(20));"
                     "INSERT INTO t VALUES (1, 2, 'pear'), (2, 1, 'apple'), (3, 2, 'plum'), (4, NULL, 'peach'),"
                     " (5, 1, 'fig'), (6, 2, 'grape');";

// The ids of the rows shown, each row found again from its record.
QString shownIds(const RecordSetModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.summary().shown; ++row) {
        const int record = model.recordOf(row);
        ids << (model.rowOf(record) == row ? model.records().value(record, 0).toString() : QStringLiteral("?"));
    }
    return ids.join(',');
}
}

class TestRowView : public QObject {
    Q_OBJECT
private slots:
    void removedAndAddedKeepOrderAndFilter_data();
    void removedAndAddedKeepOrderAndFilter();
    void findWalksTheRowsShown_data();
    void findWalksTheRowsShown();

private:
    TestBackend m_backend{Backend::Sqlite};
};

void TestRowView::removedAndAddedKeepOrderAndFilter_data()
{
    QTest::addColumn<QList<int>>("removed");   // records, as the session tells them
    QTest::addColumn<bool>("oneCall");         // else a call each
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("added");        // id 7 (k 0) added: after the rows read
    QTest::addColumn<QString>("readAgain");    // then all read again: in its place
    QTest::newRow("shown, in one call") << QList<int>{2, 1} << true << "4,1,6" << "4,1,6,7" << "4,7,1,6";
    QTest::newRow("shown, bottom to top") << QList<int>{2, 1} << false << "4,1,6" << "4,1,6,7" << "4,7,1,6";
    QTest::newRow("one hidden among them") << QList<int>{4, 0, 5} << true << "4,2,3" << "4,2,3,7" << "4,7,2,3";
    QTest::newRow("every row") << QList<int>{5, 0, 3, 1, 4, 2} << true << "" << "7" << "7";
}

// Through the grid's model, its signals checked at every row removed.
void TestRowView::removedAndAddedKeepOrderAndFilter()
{
    QFETCH(QList<int>, removed);
    QFETCH(bool, oneCall);
    const std::unique_ptr<CaseDb> db = m_backend.make(QString::fromLatin1(kFruit));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    const std::unique_ptr<dataaccess::RecordSet> rs = db->open(QStringLiteral("t"));
    EditBuffer edits;
    RecordSetModel model(*rs, edits);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sort(1, Qt::AscendingOrder);
    model.setFilter(QStringLiteral("P"), false);
    QCOMPARE(shownIds(model), QStringLiteral("4,2,1,3,6"));

    for (int record : removed) {
        QCOMPARE(rs->deleteRow(record), dataaccess::Outcome::Written);
        if (!oneCall)
            model.recordsRemoved({record});
    }
    if (oneCall)
        model.recordsRemoved(removed);
    QTEST(shownIds(model), "left");
    for (int record : removed)
        QCOMPARE(model.rowOf(record), -1);
    QCOMPARE(model.rowCount(), model.summary().shown + 1);   // and the empty row for a new one

    const auto inserted = rs->insertRow({{0, QStringLiteral("7")}, {1, QStringLiteral("0")}, {2, QStringLiteral("pip")}});
    QCOMPARE(inserted.outcome, dataaccess::Outcome::Written);
    model.recordsAdded({inserted.row});
    QTEST(shownIds(model), "added");
    model.reload();
    QTEST(shownIds(model), "readAgain");
}

void TestRowView::findWalksTheRowsShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QPoint>("from");   // (column, row); none: (-1, -1)
    QTest::addColumn<int>("row");       // found in the name column; -1: none
    // Rows: peach, apple, pear, plum, grape.
    QTest::newRow("forward from no cell") << "PE" << false << true << QPoint(-1, -1) << 0;
    QTest::newRow("forward from the last cell, round") << "PE" << false << true << QPoint(2, 4) << 0;
    QTest::newRow("backward from no cell") << "PE" << false << false << QPoint(-1, -1) << 4;
    QTest::newRow("backward from pear's first cell") << "PE" << false << false << QPoint(0, 2) << 0;
    QTest::newRow("case kept") << "Pe" << true << true << QPoint(-1, -1) << -1;
    QTest::newRow("only in a row filtered out") << "fig" << false << true << QPoint(-1, -1) << -1;
}

void TestRowView::findWalksTheRowsShown()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, forward);
    QFETCH(QPoint, from);
    QFETCH(int, row);
    const std::unique_ptr<CaseDb> db = m_backend.make(QString::fromLatin1(kFruit));
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    const std::unique_ptr<dataaccess::RecordSet> rs = db->open(QStringLiteral("t"));
    RowView view(*rs);
    view.sort(1, Qt::AscendingOrder);
    view.setFilter({QStringLiteral("p"), false});
    const std::optional<RowView::Cell> found = view.find({from.y(), from.x()}, text, forward, caseSensitive);
    QCOMPARE(found ? found->row : -1, row);
    QCOMPARE(found ? found->column : -1, row < 0 ? -1 : 2);
}

QTEST_MAIN(TestRowView)
#include "tst_rowview.moc"
