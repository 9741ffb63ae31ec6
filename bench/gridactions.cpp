#include "gridactions.h"

#include "measure.h"

#include "dataaccess/columntypes.h"
#include "dataaccess/recordset.h"
#include "editor/cellclipboard.h"
#include "editor/recordsetmodel.h"
#include "editor/rowsorter.h"

#include <QLocale>
#include <QMap>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using dataaccess::RecordSet;
using dataaccess::TypeClass;

namespace {
// The wide table's columns (benchdata.h).
enum Column { Id = 0, Code = 1, Note = 2, Amount = 3, Changed = 4, Qty = 6 };

struct Grid {
    RecordSet& records;
    EditBuffer& edits;
    RecordSetModel& model;
    int rows;      // records in the table
    int repeats;
    QString size;  // "1,000,000"
};

void timeFigure(Report& report, const QString& measure, const QString& reference, double ref, double ours,
                const QString& target, const QString& met)
{
    report.figures << Figure{measure, seconds(ref) + QStringLiteral(" (") + reference + QLatin1Char(')'),
                             seconds(ours), times(ours / ref), target, met};
}

// How deep comparisons of sorted text must go: the mean length of the start that
// neighbouring values share (case folded for text, bytes for dates); none for numbers.
template <class Value>
std::optional<double> meanSharedStart(const std::vector<Value>&)
{
    return std::nullopt;
}

std::optional<double> meanSharedStart(const std::vector<QString>& sorted)
{
    double total = 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const QString &a = sorted[i - 1], &b = sorted[i];
        qsizetype n = 0;
        while (n < a.size() && n < b.size() && a[n].toCaseFolded() == b[n].toCaseFolded())
            ++n;
        total += double(n);
    }
    return sorted.size() > 1 ? total / double(sorted.size() - 1) : 0.0;
}

std::optional<double> meanSharedStart(const std::vector<std::string>& sorted)
{
    double total = 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
        const auto [x, y] = std::mismatch(sorted[i - 1].begin(), sorted[i - 1].end(), sorted[i].begin(), sorted[i].end());
        total += double(x - sorted[i - 1].begin());
    }
    return sorted.size() > 1 ? total / double(sorted.size() - 1) : 0.0;
}

// Sorting by one column: RecordSetModel::sort against std::stable_sort of the column's
// values, read beforehand into a vector in the order the rows were read. Before each
// measured sort the grid goes back to that order (sorted by the key, which the rows come
// in), so that both sort the same input. The check: the grid's rows, in order, hold the
// reference's sorted values. Also timed once, for the notes: the order alone (sortedRows,
// what the model's row view asks of rowsorter), so that the rest is the rearranging.
template <class Value, class Less>
void sortColumn(Report& report, Grid& g, int column, const QString& what, const std::function<Value(int)>& valueOf,
                Less less)
{
    std::vector<Value> values(size_t(g.rows));
    for (int r = 0; r < g.rows; ++r)
        values[size_t(r)] = valueOf(r);
    std::vector<int> asRead(size_t(g.rows));
    std::iota(asRead.begin(), asRead.end(), 0);
    std::vector<double> refTime, ourTime;
    double orderTime = 0;
    std::optional<double> shared;
    for (int k = 0; k < g.repeats; ++k) {
        std::vector<Value> plain = values;
        auto start = BenchClock::now();
        std::stable_sort(plain.begin(), plain.end(), less);
        refTime.push_back(secondsSince(start));

        g.model.sort(Id, Qt::AscendingOrder);
        start = BenchClock::now();
        g.model.sort(column, Qt::AscendingOrder);
        ourTime.push_back(secondsSince(start));

        if (k > 0)
            continue;
        start = BenchClock::now();
        const std::vector<int> order = sortedRows(g.records, asRead, column, Qt::AscendingOrder);
        orderTime = secondsSince(start);
        bool same = int(order.size()) == g.rows;
        for (int row = 0; row < g.rows && same; ++row)
            same = order[size_t(row)] == g.model.recordOf(row);
        report.check(same, QStringLiteral("sortedRows by %1 gave another order than the model's sort").arg(what));
        shared = meanSharedStart(plain);
        int wrong = -1;
        for (int row = 0; row < g.rows && wrong < 0; ++row)
            if (!(valueOf(g.model.recordOf(row)) == plain[size_t(row)]))
                wrong = row;
        report.check(wrong < 0, QStringLiteral("sorted by %1, grid row %2 holds record %3, not the reference's value")
                                    .arg(what).arg(wrong).arg(wrong < 0 ? -1 : g.model.recordOf(wrong)));
    }
    const double ref = median(refTime), ours = median(ourTime);
    timeFigure(report, QStringLiteral("sort %1 rows by %2").arg(g.size, what), QStringLiteral("std::stable_sort"), ref,
               ours, QStringLiteral("< 1 s"), met(ours < 1.0));
    report.samples(QStringLiteral("std::stable_sort of %1, %2 rows").arg(what, g.size), refTime);
    report.samples(QStringLiteral("RecordSetModel::sort by %1, %2 rows").arg(what, g.size), ourTime);
    report.notes << QStringLiteral("sortedRows alone (the order the model's sort asks for), by %1, one run: %2")
                        .arg(what, seconds(orderTime));
    // What a sort takes while it runs, and what it hands back after.
    g.model.sort(Id, Qt::AscendingOrder);
    MemoryProbe probe;
    g.model.sort(column, Qt::AscendingOrder);
    probe.stop();
    report.notes << QStringLiteral("RecordSetModel::sort by %1, one run: peak %2 over the resident set before, %3 of it "
                                   "still resident after")
                        .arg(what, megabytes(probe.peakBytes()), megabytes(probe.residentAfterBytes()));
    if (shared)
        report.notes << QStringLiteral("sorted by %1: neighbouring values share their first %2 characters on average")
                            .arg(what).arg(*shared, 0, 'f', 1);
}

void benchSort(Report& report, Grid& g)
{
    const RecordSet& rs = g.records;
    report.check(dataaccess::typeClass(rs.field(Qty)) == TypeClass::Integer
                     && dataaccess::typeClass(rs.field(Note)) == TypeClass::Text
                     && dataaccess::typeClass(rs.field(Changed)) == TypeClass::Timestamp,
                 QStringLiteral("the sorted columns are not integer, text and datetime as the driver describes them"));
    // NULLs first: below every number.
    const std::function<double(int)> number = [&rs](int r) {
        const QVariant v = rs.value(r, Qty);
        return v.isValid() ? v.toString().toDouble() : -std::numeric_limits<double>::infinity();
    };
    sortColumn(report, g, Qty, QStringLiteral("integer (qty, 20% NULL)"), number, std::less<double>());

    const std::function<QString(int)> text = [&rs](int r) { return rs.value(r, Note).toString(); };
    sortColumn(report, g, Note, QStringLiteral("text (note)"), text, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });

    const std::function<std::string(int)> when = [&rs](int r) { return rs.value(r, Changed).toString().toStdString(); };
    sortColumn(report, g, Changed, QStringLiteral("datetime (changed)"), when, std::less<std::string>());
    g.model.sort(Id, Qt::AscendingOrder);
}

// The reference's table: every cell as the grid shows it, row by row (NULL as a null
// string, which holds no text).
std::vector<QString> plainCells(const RecordSet& rs, int rows)
{
    const int columns = rs.fieldCount();
    std::vector<QString> cells;
    cells.reserve(size_t(rows) * size_t(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells.push_back(rs.value(r, c).toString());
    return cells;
}

// The next cell after `from` holding `text`, wrapping round; -1 when there is none.
qint64 plainFind(const std::vector<QString>& cells, qint64 from, const QString& text)
{
    const auto n = qint64(cells.size());
    for (qint64 step = 1; step <= n; ++step) {
        const qint64 at = (from + step) % n;
        if (cells[size_t(at)].contains(text, Qt::CaseInsensitive))
            return at;
    }
    return -1;
}

// One find step from the first cell to a code that only a row near the end holds, given
// in lower case (the table holds "C0990000-US-WEST").
void benchFind(Report& report, Grid& g, const std::vector<QString>& cells, int columns)
{
    const int target = g.rows - std::max(1, g.rows / 100);   // the record, 0-based; its key is one more
    const QString text = QStringLiteral("c%1-").arg(target + 1, 7, 10, QLatin1Char('0'));
    std::vector<double> refTime, ourTime;
    for (int k = 0; k < g.repeats; ++k) {
        auto start = BenchClock::now();
        const qint64 at = plainFind(cells, 0, text);
        refTime.push_back(secondsSince(start));
        report.check(at == qint64(target) * columns + Code,
                     QStringLiteral("the plain scan found \"%1\" at cell %2").arg(text).arg(at));

        const QModelIndex from = g.model.index(0, 0);
        start = BenchClock::now();
        const QModelIndex found = g.model.find(from, text, true, false);
        ourTime.push_back(secondsSince(start));
        report.check(found.row() == target && found.column() == Code,
                     QStringLiteral("find \"%1\" gave row %2, column %3; the text is in row %4, column %5")
                         .arg(text).arg(found.row()).arg(found.column()).arg(target).arg(int(Code)));
    }
    const double ref = median(refTime), ours = median(ourTime);
    timeFigure(report, QStringLiteral("find step over %1 rows (text at 99%)").arg(g.size),
               QStringLiteral("QString::contains scan"), ref, ours, QStringLiteral("< 1 s"), met(ours < 1.0));
    report.samples(QStringLiteral("plain find scan, %1 rows").arg(g.size), refTime);
    report.samples(QStringLiteral("RecordSetModel::find, %1 rows").arg(g.size), ourTime);
}

// The rows any of whose cells holds `text`.
std::vector<int> plainFilter(const std::vector<QString>& cells, int columns, const QString& text)
{
    std::vector<int> kept;
    const auto rows = int(cells.size() / size_t(columns));
    for (int r = 0; r < rows; ++r) {
        const auto row = cells.begin() + qsizetype(r) * columns;
        if (std::any_of(row, row + columns, [&](const QString& cell) { return cell.contains(text, Qt::CaseInsensitive); }))
            kept.push_back(r);
    }
    return kept;
}

// A filter that keeps the rows whose key ends in 00 and whose code ends in EU: 2 in 300.
void benchFilter(Report& report, Grid& g, const std::vector<QString>& cells, int columns)
{
    const QString text = QStringLiteral("00-eu");
    int expected = 0;
    for (int id = 1; id <= g.rows; ++id)
        expected += id % 100 == 0 && id % 3 != 0;
    const int pending = g.model.rowCount() - g.rows;   // the empty row for a new one
    std::vector<double> refTime, ourTime;
    for (int k = 0; k < g.repeats; ++k) {
        auto start = BenchClock::now();
        const std::vector<int> kept = plainFilter(cells, columns, text);
        refTime.push_back(secondsSince(start));
        report.check(int(kept.size()) == expected,
                     QStringLiteral("the plain filter kept %1 rows, not %2").arg(kept.size()).arg(expected));

        g.model.setFilter(QString(), false);
        start = BenchClock::now();
        g.model.setFilter(text, false);
        ourTime.push_back(secondsSince(start));
        const int shown = g.model.rowCount() - pending;
        report.check(shown == expected && (shown == 0 || g.model.recordOf(0) == kept.front()),
                     QStringLiteral("the filter \"%1\" shows %2 rows, not %3").arg(text).arg(shown).arg(expected));
    }
    g.model.setFilter(QString(), false);
    const double ref = median(refTime), ours = median(ourTime);
    timeFigure(report,
               QStringLiteral("filter %1 rows (%2 kept)").arg(g.size, QLocale::c().toString(expected)),
               QStringLiteral("QString::contains scan"), ref, ours, QStringLiteral("< 1 s"), met(ours < 1.0));
    report.samples(QStringLiteral("plain filter scan, %1 rows").arg(g.size), refTime);
    report.samples(QStringLiteral("RecordSetModel::setFilter, %1 rows").arg(g.size), ourTime);
}

// A column's filter, as the heading's "Filter this column…" sets it: the code containing
// "eu" without regard to case (one row in three), against a plain scan of that column.
void benchColumnFilter(Report& report, Grid& g, const std::vector<QString>& cells, int columns)
{
    const QString text = QStringLiteral("eu");
    ColumnFilter filter;
    filter.column = Code;
    filter.kind = ColumnFilter::Contains;
    filter.text = text;
    filter.caseSensitive = false;
    const int pending = g.model.rowCount() - g.rows;
    std::vector<double> refTime, ourTime;
    for (int k = 0; k < g.repeats; ++k) {
        auto start = BenchClock::now();
        int kept = 0;
        for (int r = 0; r < g.rows; ++r)
            kept += cells[size_t(r) * size_t(columns) + Code].contains(text, Qt::CaseInsensitive);
        refTime.push_back(secondsSince(start));
        g.model.clearColumnFilters();
        start = BenchClock::now();
        g.model.addColumnFilter(filter);
        ourTime.push_back(secondsSince(start));
        report.check(g.model.rowCount() - pending == kept,
                     QStringLiteral("the column filter shows %1 rows, not %2").arg(g.model.rowCount() - pending).arg(kept));
    }
    g.model.clearColumnFilters();
    const double ref = median(refTime), ours = median(ourTime);
    timeFigure(report, QStringLiteral("filter a column, %1 rows").arg(g.size), QStringLiteral("QString::contains scan"),
               ref, ours, QStringLiteral("< 0.3 s"), met(ours < 0.3));
    report.samples(QStringLiteral("plain column scan, %1 rows").arg(g.size), refTime);
    report.samples(QStringLiteral("RecordSetModel::addColumnFilter, %1 rows").arg(g.size), ourTime);
}

// note (text, one in ten NULL), amount (numeric(12,2)) and changed (datetime): each
// value as checkInput gives it back, so that the paste's edits are these very values.
CellBlock pasteBlock(int rows)
{
    CellBlock block;
    for (int r = 0; r < rows; ++r) {
        const std::optional<QString> note = r % 10 == 0 ? std::nullopt
                                                        : std::optional<QString>(QStringLiteral("pasted note %1").arg(r));
        block << QList<std::optional<QString>>{
            note, QStringLiteral("%1.%2").arg(r).arg(r % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("2024-%1-%2 %3:%4:%5")
                .arg(1 + r % 12, 2, 10, QLatin1Char('0'))
                .arg(1 + r % 28, 2, 10, QLatin1Char('0'))
                .arg(r % 24, 2, 10, QLatin1Char('0'))
                .arg(r % 60, 2, 10, QLatin1Char('0'))
                .arg((r * 7) % 60, 2, 10, QLatin1Char('0'))};
    }
    return block;
}

QVariant asEdit(const std::optional<QString>& cell)
{
    return cell ? QVariant(*cell) : QVariant();
}

// Whether the grid holds the block as edits of the records from `top` on, and nothing else.
bool pastedAsGiven(const Grid& g, const CellBlock& block, int top)
{
    if (g.edits.records().size() != block.size())
        return false;
    for (int r = 0; r < block.size(); ++r) {
        if (g.edits.state(top + r) != EditBuffer::RowState::Edited)
            return false;
        for (int c = 0; c < block[r].size(); ++c) {
            const QVariant want = asEdit(block[r][c]);
            const QVariant got = g.model.index(top + r, Note + c).data(RecordSetModel::ValueRole);
            if (got.isValid() != want.isValid() || got != want)
                return false;
        }
    }
    return true;
}

// The paste of a block in the middle of the table into the grid (every cell checked as
// typed input is, then kept as an edit; nothing written) against the same values put into
// a QMap per row, as the edit buffer keeps them.
void benchPaste(Report& report, Grid& g)
{
    const int height = std::min(1000, g.rows / 2);
    const int top = (g.rows - height) / 2;   // grid row = record: the grid is neither sorted nor filtered
    const CellBlock block = pasteBlock(height);
    std::vector<double> refTime, ourTime;
    for (int k = 0; k < g.repeats; ++k) {
        {
            QMap<int, QMap<int, QVariant>> edits;
            const auto start = BenchClock::now();
            for (int r = 0; r < block.size(); ++r) {
                QMap<int, QVariant>& row = edits[top + r];
                for (int c = 0; c < block[r].size(); ++c)
                    row.insert(Note + c, asEdit(block[r][c]));
            }
            refTime.push_back(secondsSince(start));
            report.check(edits.size() == height, QStringLiteral("the plain paste holds %1 rows").arg(edits.size()));
        }
        const auto start = BenchClock::now();
        QString why;
        for (int r = 0; r < block.size() && why.isEmpty(); ++r)
            for (int c = 0; c < block[r].size() && why.isEmpty(); ++c)
                if (!g.model.setData(g.model.index(top + r, Note + c), asEdit(block[r][c])))
                    why = g.model.refusal();
        ourTime.push_back(secondsSince(start));
        report.check(why.isEmpty() && pastedAsGiven(g, block, top),
                     QStringLiteral("the paste of %1 x 3 cells did not give those edits: %2").arg(height).arg(why));
        for (int record : g.edits.records())
            g.edits.drop(record);
    }
    const double ref = median(refTime), ours = median(ourTime);
    timeFigure(report,
               QStringLiteral("paste %1 x 3 cells (%2-row table)").arg(QLocale::c().toString(height), g.size),
               QStringLiteral("QMap per row"), ref, ours, QStringLiteral("none set"), QStringLiteral("-"));
    report.samples(QStringLiteral("plain paste into QMaps, %1 x 3").arg(height), refTime);
    report.samples(QStringLiteral("RecordSetModel::setData per cell, %1 x 3").arg(height), ourTime);
}
}

void benchGridActions(Report& report, const std::shared_ptr<RecordSet>& records, int repeats)
{
    EditBuffer edits;
    RecordSetModel model(*records, edits);
    Grid g{*records, edits, model, records->rowCount(), repeats, QLocale::c().toString(records->rowCount())};
    benchSort(report, g);
    {
        const std::vector<QString> cells = plainCells(*records, g.rows);
        benchFind(report, g, cells, records->fieldCount());
        benchFilter(report, g, cells, records->fieldCount());
        benchColumnFilter(report, g, cells, records->fieldCount());
    }
    benchPaste(report, g);
}
