#pragma once

#include <vector>

// Which records of the record set the grid shows, in which order, and the way back from a
// record to its row. As read it keeps nothing per row: a million rows cost the grid no
// memory here. A record removed leaves a gap where it was: rows between it and the next
// one removed move once, so records removed one by one top to bottom cost one pass over
// the rows however many they are; records removed together always do.
class RowOrder {
public:
    // Records 0 to count - 1, in that order.
    void reset(int count);
    // These records, in this order.
    void arrange(std::vector<int> records);

    int size() const;
    int recordOf(int row) const;   // -1 out of range
    int rowOf(int record) const;   // -1 when not shown

    // A record added: shown last.
    void append(int record);
    // A record gone from the grid (deleted); nothing when it is not shown.
    void remove(int record);
    // Records gone at once, in any order: one pass over the rows however many they are.
    void remove(const std::vector<int>& records);

private:
    void materialize();
    void index();
    void moveGapTo(int row);
    void closeUp();
    int rowAt(int slot) const;

    bool m_asRead = true;       // records 0 .. m_count - 1 in order, nothing kept per row
    int m_count = 0;
    std::vector<int> m_slots;   // the rows' records: those before the gap, the gap, the rest
    int m_gapAt = 0;            // the row the gap is before
    int m_gapSize = 0;
    std::vector<int> m_slotOf;  // record -> its slot, -1
};
