#include "roworder.h"

#include <algorithm>
#include <numeric>

void RowOrder::reset(int count)
{
    m_asRead = true;
    m_count = count;
    m_filtered = false;
    m_sorted = {};
    m_shown = {};
    m_rowOf = {};
}

void RowOrder::arrange(std::vector<int> sorted, const std::function<bool(int record)>& shown)
{
    m_asRead = false;
    m_filtered = bool(shown);
    if (m_filtered) {
        m_sorted = std::move(sorted);
        m_shown.clear();
        std::copy_if(m_sorted.begin(), m_sorted.end(), std::back_inserter(m_shown), shown);
    } else {
        m_sorted = {};
        m_shown = std::move(sorted);
    }
    index();
}

std::vector<int> RowOrder::sorted() const
{
    if (m_asRead) {
        std::vector<int> all(static_cast<size_t>(m_count));
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    return m_filtered ? m_sorted : m_shown;
}

void RowOrder::index()
{
    const std::vector<int>& all = m_filtered ? m_sorted : m_shown;
    const int largest = all.empty() ? -1 : *std::max_element(all.begin(), all.end());
    m_rowOf.assign(size_t(largest + 1), -1);
    m_rowOf.shrink_to_fit();
    for (size_t row = 0; row < m_shown.size(); ++row)
        m_rowOf[size_t(m_shown[row])] = int(row);
}

int RowOrder::size() const
{
    return m_asRead ? m_count : int(m_shown.size());
}

int RowOrder::recordOf(int row) const
{
    if (row < 0 || row >= size())
        return -1;
    return m_asRead ? row : m_shown[size_t(row)];
}

int RowOrder::rowOf(int record) const
{
    if (m_asRead)
        return record >= 0 && record < m_count ? record : -1;
    return record >= 0 && size_t(record) < m_rowOf.size() ? m_rowOf[size_t(record)] : -1;
}

// Out of the as-read form, for a change that it cannot express.
void RowOrder::materialize()
{
    if (!m_asRead)
        return;
    arrange(sorted());
}

void RowOrder::append(int record)
{
    if (m_asRead && record == m_count) {
        ++m_count;
        return;
    }
    materialize();
    if (m_filtered)
        m_sorted.push_back(record);
    m_shown.push_back(record);
    if (size_t(record) >= m_rowOf.size())
        m_rowOf.resize(size_t(record) + 1, -1);
    m_rowOf[size_t(record)] = int(m_shown.size()) - 1;
}

void RowOrder::remove(int record)
{
    materialize();
    m_sorted.erase(std::remove(m_sorted.begin(), m_sorted.end(), record), m_sorted.end());
    m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), record), m_shown.end());
    index();
}
