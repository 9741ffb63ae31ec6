#pragma once

#include "editor/columnfilter.h"
#include "editor/roworder.h"

#include <QList>
#include <QString>
#include <QtCore/qnamespace.h>
#include <functional>
#include <optional>

namespace dataaccess {
class RecordSet;
}

// What a row must hold to be shown: a text in some column (Find's) and every column's
// condition, all at once.
struct RowFilter {
    QString text;   // in some column, as the grid shows it; empty: any row
    bool caseSensitive = false;
    QList<ColumnFilter> columns;

    bool isEmpty() const { return text.isEmpty() && columns.isEmpty(); }
    bool operator==(const RowFilter&) const = default;
};

// The rows the grid shows of a record set, beside the model that shows them: which records,
// in which order (sorted by a column, as read otherwise), and where a text is found. Told
// of records added, removed and read again, it keeps its sort and filter. A record changed
// keeps its row until the next sort or filter: nothing moves under the user's hands.
class RowView {
public:
    struct Cell {
        int row = -1;
        int column = -1;
    };

    // `pinned`: records no filter hides (the model's: rows holding edits stay in sight).
    explicit RowView(const dataaccess::RecordSet& records, std::function<bool(int record)> pinned = {});

    int size() const { return m_order.size(); }
    int recordOf(int row) const { return m_order.recordOf(row); }   // -1 out of range
    int rowOf(int record) const { return m_order.rowOf(record); }   // -1 when not shown

    // Sorted by a column's values (typed, NULLs first, stable); -1 for the order read.
    void sort(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setFilter(const RowFilter& filter);
    const RowFilter& filter() const { return m_filter; }
    // The next (or previous) cell after `from` holding `text`, row by row, wrapping round;
    // from no cell, from the first (or the last). Nothing when no cell shown holds it.
    std::optional<Cell> find(Cell from, const QString& text, bool forward, bool caseSensitive) const;

    // Every record read again: sorted and filtered as before.
    void reset();
    // A record added, shown after the rows read whatever the sort and filter.
    void append(int record) { m_order.append(record); }
    // A record gone. Many removed top to bottom cost one pass over the rows.
    void remove(int record) { m_order.remove(record); }
    // Records gone at once: one pass over the rows, in any order.
    void remove(const std::vector<int>& records) { m_order.remove(records); }

private:
    std::vector<int> shownRecords() const;

    const dataaccess::RecordSet& m_records;
    std::function<bool(int record)> m_pinned;
    RowOrder m_order;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    RowFilter m_filter;
};
