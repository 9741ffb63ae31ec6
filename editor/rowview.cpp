#include "rowview.h"

#include "dataaccess/recordset.h"
#include "editor/rowsearch.h"
#include "editor/rowsorter.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

RowView::RowView(const dataaccess::RecordSet& records, std::function<bool(int record)> pinned)
    : m_records(records)
    , m_pinned(std::move(pinned))
{
    reset();
}

void RowView::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    reset();
}

void RowView::setFilter(const RowFilter& filter)
{
    m_filter = filter;
    reset();
}

// The records not deleted, sorted and filtered as asked.
void RowView::reset()
{
    const int count = m_records.rowCount();
    if (m_records.liveRowCount() == count && m_sortColumn < 0 && m_filter.isEmpty()) {
        m_order.reset(count);
        return;
    }
    // Filtered first, then sorted: the sort is stable, so the rows are those a sort then a
    // filter would give, and only the rows kept are sorted.
    std::vector<int> records = shownRecords();
    if (m_sortColumn >= 0)
        records = sortedRows(m_records, std::move(records), m_sortColumn, m_sortOrder);
    m_order.arrange(std::move(records));
    // What the sort and the order before it held is free now; the allocator keeps such
    // memory unless told, and the program would stay that much larger.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The records not deleted that the filter keeps, in the order read.
std::vector<int> RowView::shownRecords() const
{
    const int count = m_records.rowCount();
    const bool anyDeleted = m_records.liveRowCount() != count;
    std::optional<RowSearch> search;
    if (!m_filter.text.isEmpty())
        search.emplace(m_records, m_filter.text, m_filter.caseSensitive);
    std::vector<ColumnMatch> columns;
    for (const ColumnFilter& f : m_filter.columns)
        columns.emplace_back(m_records, f);
    const auto kept = [&](int r) {
        return (!search || search->rowMatches(r))
            && std::all_of(columns.begin(), columns.end(), [r](const ColumnMatch& c) { return c.rowMatches(r); });
    };
    std::vector<int> records;
    if (m_filter.isEmpty())   // a filter keeps few: no room for every row
        records.reserve(size_t(m_records.liveRowCount()));
    for (int r = 0; r < count; ++r) {
        if (anyDeleted && m_records.isDeleted(r))
            continue;
        if (kept(r) || (m_pinned && m_pinned(r)))
            records.push_back(r);
    }
    return records;
}

std::optional<RowView::Cell> RowView::find(Cell from, const QString& text, bool forward, bool caseSensitive) const
{
    const int rows = size();
    const int columns = m_records.fieldCount();
    if (text.isEmpty() || rows == 0 || columns == 0)
        return std::nullopt;
    const RowSearch search(m_records, text, caseSensitive);
    // From no cell, from the one before the first (after the last). The steps walk the
    // cells without a division each: a million rows are millions of cells.
    const bool fromCell = from.row >= 0 && from.row < rows && from.column >= 0 && from.column < columns;
    Cell at = fromCell ? from : forward ? Cell{rows - 1, columns - 1} : Cell{0, 0};
    int record = m_order.recordOf(at.row);
    for (qint64 steps = qint64(rows) * columns; steps > 0; --steps) {
        if (forward ? ++at.column == columns : --at.column < 0) {
            at.column = forward ? 0 : columns - 1;
            at.row = forward ? (at.row + 1) % rows : (at.row + rows - 1) % rows;
            record = m_order.recordOf(at.row);
        }
        if (search.cellMatches(record, at.column))
            return at;
    }
    return std::nullopt;
}
