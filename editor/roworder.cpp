#include "roworder.h"

#include <algorithm>
#include <numeric>

void RowOrder::reset(int count)
{
    m_asRead = true;
    m_count = count;
    m_slots = {};
    m_gapAt = m_gapSize = 0;
    m_slotOf = {};
}

void RowOrder::arrange(std::vector<int> records)
{
    m_asRead = false;
    m_slots = std::move(records);
    m_gapAt = m_gapSize = 0;
    index();
}

void RowOrder::index()
{
    const int largest = m_slots.empty() ? -1 : *std::max_element(m_slots.begin(), m_slots.end());
    m_slotOf.assign(size_t(largest + 1), -1);
    m_slotOf.shrink_to_fit();
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        m_slotOf[size_t(m_slots[slot])] = int(slot);
}

int RowOrder::size() const
{
    return m_asRead ? m_count : int(m_slots.size()) - m_gapSize;
}

int RowOrder::recordOf(int row) const
{
    if (row < 0 || row >= size())
        return -1;
    if (m_asRead)
        return row;
    return m_slots[size_t(row < m_gapAt ? row : row + m_gapSize)];
}

int RowOrder::rowOf(int record) const
{
    if (m_asRead)
        return record >= 0 && record < m_count ? record : -1;
    if (record < 0 || size_t(record) >= m_slotOf.size())
        return -1;
    return rowAt(m_slotOf[size_t(record)]);
}

// The row a slot holds; -1 for none.
int RowOrder::rowAt(int slot) const
{
    return slot < m_gapAt ? slot : slot - m_gapSize;
}

// Out of the as-read form, for a change that it cannot express.
void RowOrder::materialize()
{
    if (!m_asRead)
        return;
    std::vector<int> all(static_cast<size_t>(m_count));
    std::iota(all.begin(), all.end(), 0);
    arrange(std::move(all));
}

void RowOrder::append(int record)
{
    if (m_asRead && record == m_count) {
        ++m_count;
        return;
    }
    materialize();
    if (size_t(record) >= m_slotOf.size())
        m_slotOf.resize(size_t(record) + 1, -1);
    m_slotOf[size_t(record)] = int(m_slots.size());
    m_slots.push_back(record);
}

void RowOrder::remove(int record)
{
    materialize();
    const int row = rowOf(record);
    if (row < 0)
        return;
    moveGapTo(row);
    ++m_gapSize;
    m_slotOf[size_t(record)] = -1;
}

void RowOrder::remove(const std::vector<int>& records)
{
    if (records.size() == 1) {
        remove(records.front());
        return;
    }
    materialize();
    bool any = false;
    for (int record : records) {
        if (record < 0 || size_t(record) >= m_slotOf.size() || m_slotOf[size_t(record)] < 0)
            continue;
        m_slots[size_t(m_slotOf[size_t(record)])] = -1;   // no record is negative: the slot is free
        m_slotOf[size_t(record)] = -1;
        any = true;
    }
    if (any)
        closeUp();
}

// The rows kept move up over the free slots and the gap, in one pass; only those that
// move are indexed again.
void RowOrder::closeUp()
{
    const auto keep = [this](size_t from, size_t& to) {
        const int record = m_slots[from];
        if (record < 0)
            return;
        if (from != to) {
            m_slots[to] = record;
            m_slotOf[size_t(record)] = int(to);
        }
        ++to;
    };
    size_t to = 0;
    for (size_t slot = 0; slot < size_t(m_gapAt); ++slot)
        keep(slot, to);
    for (size_t slot = size_t(m_gapAt + m_gapSize); slot < m_slots.size(); ++slot)
        keep(slot, to);
    m_slots.resize(to);
    m_gapAt = m_gapSize = 0;
}

// The gap moves to just before `row`; the rows it passes move into the slots it leaves.
void RowOrder::moveGapTo(int row)
{
    if (m_gapSize == 0) {
        m_gapAt = row;
        return;
    }
    const auto moveTo = [this](int from, int to) {
        const int record = m_slots[size_t(from)];
        m_slots[size_t(to)] = record;
        m_slotOf[size_t(record)] = to;
    };
    for (; m_gapAt < row; ++m_gapAt)
        moveTo(m_gapAt + m_gapSize, m_gapAt);
    for (; m_gapAt > row; --m_gapAt)
        moveTo(m_gapAt - 1, m_gapAt - 1 + m_gapSize);
}
