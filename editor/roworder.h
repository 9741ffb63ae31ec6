#pragma once

#include <functional>
#include <vector>

// Which records of the record set the grid shows, in which order: as read, sorted, or,
// where a filter applies, only some of them. Keeps the way back from a record to its row.
// As read it keeps nothing per row: a million rows cost the grid no memory here.
class RowOrder {
public:
    // Records 0 to count - 1, in that order.
    void reset(int count);
    // Every record in `sorted` order; a filter keeps those `shown` accepts.
    void arrange(std::vector<int> sorted, const std::function<bool(int record)>& shown = {});
    // Every record, in the order shown before any filter.
    std::vector<int> sorted() const;

    int size() const;
    int recordOf(int row) const;
    int rowOf(int record) const;   // -1 when not shown

    // A record added (a new row written): shown last.
    void append(int record);
    // A record gone from the grid (deleted).
    void remove(int record);

private:
    void materialize();
    void index();

    bool m_asRead = true;         // records 0 .. m_count - 1 in order, nothing kept per row
    int m_count = 0;
    bool m_filtered = false;
    std::vector<int> m_sorted;    // filtered: every record in order (else m_shown is that)
    std::vector<int> m_shown;     // those shown, in order
    std::vector<int> m_rowOf;     // record -> row, -1
};
