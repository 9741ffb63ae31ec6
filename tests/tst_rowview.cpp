// The rows shown of a real SQLite table sorted by k and filtered on "p": records removed,
// several at once or one by one, and added keep the order, the filter and the current
// row; find walks the rows shown, in their order.
#include "testbackend.h"

#include "editor/editbuffer.h"
#include "editor/recordsetmodel.h"
#include "editor/rowsearch.h"
#include "editor/rowview.h"

#include <QAbstractItemModelTester>
#include <QtTest>
#include <numeric>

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
    void searchFindsTextWhereverItLies();
    void textSortsAsItsCaseFoldedForm_data();
    void textSortsAsItsCaseFoldedForm();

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
    QTest::addColumn<int>("current");          // the row the user is on before, by its id
    QTest::newRow("shown, in one call") << QList<int>{2, 1} << true << "4,1,6" << "4,1,6,7" << "4,7,1,6" << 6;
    QTest::newRow("shown, bottom to top") << QList<int>{2, 1} << false << "4,1,6" << "4,1,6,7" << "4,7,1,6" << 6;
    QTest::newRow("one hidden among them") << QList<int>{4, 0, 5} << true << "4,2,3" << "4,2,3,7" << "4,7,2,3" << 3;
    QTest::newRow("a block, the current row in it") << QList<int>{1, 0} << true << "4,3,6" << "4,3,6,7" << "4,7,3,6" << 2;
    QTest::newRow("every row") << QList<int>{5, 0, 3, 1, 4, 2} << true << "" << "7" << "7" << 4;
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
    QFETCH(int, current);
    const int currentRecord = current - 1;   // ids 1 to 6 were read in order
    model.setCurrentRow(model.rowOf(currentRecord));
    const QPersistentModelIndex held = model.index(model.rowOf(currentRecord), 2);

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
    // The current row and what the view holds of it follow the record, or go with it.
    const bool gone = removed.contains(currentRecord);
    QCOMPARE(held.isValid(), !gone);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.headerData(row, Qt::Vertical).toString().startsWith(QChar(0x25B6)),
                 !gone && row == model.rowOf(currentRecord));
    if (!gone)
        QCOMPARE(model.recordOf(held.row()), currentRecord);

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

// Every piece of the values, at every place and in either case, against QString's own
// contains; bytes by their hex digits as the grid shows them.
void TestRowView::searchFindsTextWhereverItLies()
{
    const QStringList texts{"December remembers NUMBERS", "abcdefghijklmnopqrstuvwxyz@[`{0123456789", "Mm", ""};
    const QList<QByteArray> bytes{QByteArray::fromHex("00ff10ab7c"), QByteArray::fromHex("abcdef0123456789abcdef")};
    QStringList inserts;
    for (qsizetype i = 0; i < texts.size(); ++i)
        inserts << QStringLiteral("(%1, '%2', X'%3')").arg(i).arg(texts[i], QString::fromLatin1(bytes[i % 2].toHex()));
    const std::unique_ptr<CaseDb> db =
        m_backend.make("CREATE TABLE f(id INT PRIMARY KEY, v VARCHAR(60), b BLOB); INSERT INTO f VALUES " + inserts.join(',') + ";");
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    const std::unique_ptr<dataaccess::RecordSet> rs = db->open(QStringLiteral("f"));
    QVERIFY(rs->isBinaryColumn(2));
    QStringList needles{"mbe", "MBER", "numbers!", "[`{0", "@[", "9", "0x", "0xFF10", "ef01", "abcdef0123456789abcdef0"};
    for (const QString& text : texts)
        for (qsizetype at = 0; at < text.size(); ++at)
            needles << text.mid(at, 1) << text.mid(at, 3).toUpper() << text.mid(at, 9).toLower();
    for (const QString& needle : needles) {
        for (const bool caseSensitive : {false, true}) {
            const RowSearch search(*rs, needle, caseSensitive);
            QString hex = needle.toUpper();
            if (hex.startsWith(QLatin1String("0X")))
                hex.remove(0, 2);
            for (int r = 0; r < texts.size(); ++r) {
                const bool inText = texts[r].contains(needle, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
                const QString shownBytes = QString::fromLatin1(bytes[r % 2].toHex().toUpper());
                const bool inBytes = hex.isEmpty() ? needle.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0
                                                   : shownBytes.contains(hex);
                QVERIFY2(search.cellMatches(r, 1) == inText, qPrintable(needle + " in " + texts[r]));
                QVERIFY2(search.cellMatches(r, 2) == inBytes, qPrintable(needle + " in 0x" + shownBytes));
            }
        }
    }
}

void TestRowView::textSortsAsItsCaseFoldedForm_data()
{
    QTest::addColumn<QStringList>("values");   // "NULL" for NULL
    QTest::newRow("beginnings shared past 8 and 16 bytes")
        << QStringList{"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPp", "abcdefghijklmnop", "abcdefgh", "abcdefg",
                       "ABCDEFGHIJKLMNOPQ", "NULL", "", "abcdefghi", "abcdefgh ", "Abcdefgh"};
    QTest::newRow("equal values and NULLs keep their order")
        << QStringList{"b", "B", "a", "NULL", "A", "b", "NULL", "a", "B"};
    // The Kelvin sign and the long s fold to ASCII; past U+FFFF the order is the code
    // points', not UTF-16's.
    // Enough rows of few values to be laid out by counting rather than merged.
    QStringList repeated;
    const QStringList words{"Pear tart", "pear", "PEAR TART and plum", "plum", "", "NULL", "\u00C4pfel", "pear tart"};
    for (int i = 0; i < 5000; ++i)
        repeated << words[(i * 7 + i / 13) % words.size()] + (i % 11 == 0 ? QStringLiteral(" x") : QString());
    QTest::newRow("many rows of few values") << repeated;
    // Too few rows to count, too many keys: sorted, equal values (case apart) in row order.
    QStringList mixed;
    const QStringList cases{"key ", "KEY ", "Key "};
    for (int i = 0; i < 600; ++i)
        mixed << cases[i % 3] + QString::number((i * 37) % 150) + (i % 7 == 0 ? QStringLiteral(" and more") : QString());
    QTest::newRow("hundreds of rows of many values") << mixed;
    // Eight bytes are lowered at once: the characters either side of the letters stay as
    // they are. Beyond ASCII: a byte-order mark kept, characters that fold to more than one.
    QTest::newRow("around the letters, eight at a time")
        << QStringList{"@ABYZ[`a{z@ABYZ[`", "`abyz{@Aaz@ABYZ[`", "@abyz[`A{Z@abyz[`", "[ABYZ@`a", "{abyz@`A", "\u00C4@[`{AZaz",
                       "\uFEFF\u00C4pfel", "\uFEFF\u00E4pfel", "\uFEFFapfel", "\u00E4pfel", "Stra\u00DFe", "STRASSE",
                       "\u0130stanbul", "istanbul", "\u03A3\u03B9\u03C2", "\u03C3\u0399\u03A3"};
    QTest::newRow("beyond ASCII") << QStringList{"\u212Aa", "ka", "Kb", "\u017Ft", "st", "Su", "\u00C4rger", "\u00E4rger",
                                                 "Arger", "\U0001F600", "\uFFFD", "\uE000", "\u00E4rgerlich \u212A"};
}

// The rows against the definition: NULLs first, then the values' case-folded UTF-8 bytes
// compared; stable both ways.
void TestRowView::textSortsAsItsCaseFoldedForm()
{
    QFETCH(QStringList, values);
    QStringList inserts;
    QList<QByteArray> keys;
    for (int i = 0; i < values.size(); ++i) {
        const bool null = values[i] == "NULL";
        const QString& text = values[i];
        inserts << QStringLiteral("(%1, %2)").arg(i).arg(null ? QStringLiteral("NULL") : "'" + text + "'");
        keys << (null ? QByteArray() : text.toCaseFolded().toUtf8());
    }
    const std::unique_ptr<CaseDb> db =
        m_backend.make("CREATE TABLE s(id INT PRIMARY KEY, v VARCHAR(60)); INSERT INTO s VALUES " + inserts.join(',') + ";");
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    const std::unique_ptr<dataaccess::RecordSet> rs = db->open(QStringLiteral("s"));
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QList<int> expected(values.size());
        std::iota(expected.begin(), expected.end(), 0);
        const auto less = [&](int a, int b) {
            const bool nullA = values[a] == "NULL", nullB = values[b] == "NULL";
            return nullA != nullB ? nullA : !nullA && keys[a] < keys[b];
        };
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
        });
        RowView view(*rs);
        view.sort(1, order);
        QList<int> ids;
        for (int row = 0; row < view.size(); ++row)
            ids << rs->value(view.recordOf(row), 0).toInt();
        QCOMPARE(ids, expected);
    }
}

QTEST_MAIN(TestRowView)
#include "tst_rowview.moc"
