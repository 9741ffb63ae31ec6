#include "textorder.h"

#include "dataaccess/recordset.h"
#include "editor/asciifold.h"
#include "editor/casefolder.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>

using dataaccess::CellRef;

namespace {
// Text (and bytes) ordered without a key per row: an index of the stored values, sorted
// eight bytes at a time. Each pass orders a run of entries by the next eight bytes of
// their values; entries that still tie and go on are ordered by the next eight, in a run
// of their own. So a value is read once per eight bytes its neighbours share, in the order
// of the rows, instead of at every comparison; and nothing is allocated per value.
class TextOrder {
public:
    // `fold`: text without regard to case, as the bytes of its case-folded form compare
    // (the order of the folded code points). ASCII is lowered as it is read; only values
    // holding other characters are folded beforehand, into one buffer.
    TextOrder(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column, bool fold);
    std::vector<int> sorted(const std::vector<int>& rows, Qt::SortOrder order);

private:
    struct Entry {
        quint64 digit;      // the eight bytes at the run's depth, the first in the high byte
        const char* data;   // the value as compared
        quint32 size;
        quint32 position;   // in the rows given
    };
    struct Run {
        size_t begin;
        size_t end;
        size_t depth;
    };
    quint64 digitAt(const Entry& e, size_t depth) const;
    void sortRun(const Run& run, std::vector<Run>& left);
    template <class Less, class Rest>
    bool sortByBuckets(std::vector<Entry>::iterator begin, std::vector<Entry>::iterator end, const Less& less,
                       const Rest& rest);

    bool m_fold;
    std::vector<Entry> m_entries;     // the values, not NULL
    std::vector<int> m_nulls;         // positions of NULLs, in order
    std::vector<bool> m_tiesBefore;   // the entry's value equals the one before it
    std::string m_folded;             // folded values holding more than ASCII
    // Kept from run to run, for laying one out by buckets:
    struct Bucket {
        Entry key;
        size_t count;   // then where its next entry goes
        size_t end;     // where its entries end
    };
    std::vector<Bucket> m_buckets;    // the run's keys
    std::vector<int> m_owners;        // the bucket of each hash slot, -1
    std::vector<quint16> m_bucketOf;  // each entry's (at most 1,024 buckets)
    std::vector<int> m_byKey;         // the buckets in the keys' order
};

TextOrder::TextOrder(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column, bool fold)
    : m_fold(fold)
{
    m_entries.reserve(rows.size());
    std::vector<std::pair<size_t, size_t>> foldedAt;   // entry, offset in m_folded
    CaseFolder folder;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CellRef cell = records.cell(rows[i], column);
        if (cell.null) {
            m_nulls.push_back(int(i));
            continue;
        }
        if (fold && !asciifold::isAscii(cell.data, size_t(cell.size))) {
            foldedAt.emplace_back(m_entries.size(), m_folded.size());
            const size_t size = folder.append(cell.data, size_t(cell.size), m_folded);
            m_entries.push_back({0, nullptr, quint32(size), quint32(i)});
            continue;
        }
        // The first eight bytes are read now, while the value is at hand: the first pass
        // needs them.
        m_entries.push_back({0, cell.data, quint32(cell.size), quint32(i)});
        m_entries.back().digit = digitAt(m_entries.back(), 0);
    }
    for (const auto& [entry, offset] : foldedAt) {
        m_entries[entry].data = m_folded.data() + offset;
        m_entries[entry].digit = digitAt(m_entries[entry], 0);
    }
}

quint64 TextOrder::digitAt(const Entry& e, size_t depth) const
{
    quint64 digit;
    if (e.size >= depth + 8) {
        std::memcpy(&digit, e.data + depth, 8);
    } else {
        // A value that ends within the eight bytes is padded with zeros: before any that
        // goes on with other bytes; one that goes on with zeros is told apart by its size.
        unsigned char bytes[8] = {};
        if (e.size > depth)
            std::memcpy(bytes, e.data + depth, e.size - depth);
        std::memcpy(&digit, bytes, 8);
    }
    digit = qFromBigEndian(digit);   // the first byte the highest
    return m_fold ? asciifold::lower(digit) : digit;
}

// Orders a run of entries that tie up to `depth` by their next eight bytes, and then by
// the bytes left of each, up to nine (more than eight: it goes on): a value is before the
// longer ones it begins. Ties that go on are left for another pass; those that end are
// equal values.
void TextOrder::sortRun(const Run& run, std::vector<Run>& left)
{
    const auto begin = m_entries.begin() + qsizetype(run.begin);
    const auto end = m_entries.begin() + qsizetype(run.end);
    const auto rest = [depth = run.depth](const Entry& e) {
        return std::min<size_t>(e.size - std::min<size_t>(e.size, depth), 9);
    };
    const auto less = [&rest](const Entry& a, const Entry& b) {
        return a.digit != b.digit ? a.digit < b.digit : rest(a) < rest(b);
    };
    // The values lie all over the record set: each is asked for its bytes a few entries
    // ahead, so that the waits for memory overlap. The first pass's digits are read already.
    constexpr qsizetype kAhead = 16;
    for (auto e = begin; run.depth > 0 && e != end; ++e) {
        if (end - e > kAhead)
            __builtin_prefetch(e[kAhead].data + run.depth);
        e->digit = digitAt(*e, run.depth);
    }
    // Ties ordered by their row's position: a stable sort's order, without its buffer.
    const auto lessOrFirst = [&rest](const Entry& a, const Entry& b) {
        if (a.digit != b.digit)
            return a.digit < b.digit;
        const size_t restA = rest(a), restB = rest(b);
        return restA != restB ? restA < restB : a.position < b.position;
    };
    // Runs of one long value repeated are common (a column of few values): no sort there.
    if (!std::is_sorted(begin, end, less) && !sortByBuckets(begin, end, less, rest))
        std::sort(begin, end, lessOrFirst);
    for (auto from = begin; from != end;) {
        const auto to = std::find_if(from + 1, end, [&](const Entry& e) { return less(*from, e); });
        if (to - from > 1 && rest(*from) > 8)
            left.push_back({size_t(from - m_entries.begin()), size_t(to - m_entries.begin()), run.depth + 8});
        else
            for (auto tie = from + 1; tie < to; ++tie)
                m_tiesBefore[size_t(tie - m_entries.begin())] = true;
        from = to;
    }
}

// Where a run holds few distinct keys for its size (values made of a short list of words,
// codes, names; and the runs of a few hundred entries that tie on their first bytes) they
// are counted, ordered, and the entries laid out by them: two passes over the run instead
// of a comparison sort's many. False, nothing moved, for a run of many keys.
template <class Less, class Rest>
bool TextOrder::sortByBuckets(std::vector<Entry>::iterator begin, std::vector<Entry>::iterator end, const Less& less,
                              const Rest& rest)
{
    const size_t size = size_t(end - begin);
    if (size < 64)
        return false;
    const size_t mostKeys = std::min<size_t>(1024, size / 4);
    int slotBits = 4;   // slots at least four times the keys, so that few collide
    while ((size_t(1) << slotBits) < 4 * mostKeys)
        ++slotBits;
    const size_t slotCount = size_t(1) << slotBits;
    m_owners.assign(slotCount, -1);
    m_buckets.clear();
    const auto bucketOf = [&](const Entry& e) -> int {
        const quint64 hash = (e.digit ^ (quint64(rest(e)) << 59)) * 0x9E3779B97F4A7C15ull;
        for (size_t slot = size_t(hash >> (64 - slotBits));; slot = (slot + 1) & (slotCount - 1)) {
            if (m_owners[slot] < 0) {
                if (m_buckets.size() == mostKeys)
                    return -1;
                m_owners[slot] = int(m_buckets.size());
                m_buckets.push_back({e, 0, 0});
                return m_owners[slot];
            }
            const Entry& key = m_buckets[size_t(m_owners[slot])].key;
            if (key.digit == e.digit && rest(key) == rest(e))
                return m_owners[slot];
        }
    };
    m_bucketOf.resize(size);
    for (size_t i = 0; i < size; ++i) {
        const int b = bucketOf(begin[qsizetype(i)]);
        if (b < 0)
            return false;
        m_bucketOf[i] = quint16(b);
        ++m_buckets[size_t(b)].count;
    }
    m_byKey.resize(m_buckets.size());
    std::iota(m_byKey.begin(), m_byKey.end(), 0);
    std::sort(m_byKey.begin(), m_byKey.end(),
              [&](int a, int b) { return less(m_buckets[size_t(a)].key, m_buckets[size_t(b)].key); });
    size_t at = 0;   // each bucket's count becomes where its next entry goes
    for (int b : m_byKey) {
        Bucket& bucket = m_buckets[size_t(b)];
        at += std::exchange(bucket.count, at);
        bucket.end = at;
    }
    // Laid out in place, each entry swapped straight into its bucket: a copy of the run
    // would cost as much memory as the index. Entries of one bucket may so leave the order
    // of their rows; sorted() puts equal values back in it.
    for (int b : m_byKey) {
        Bucket& bucket = m_buckets[size_t(b)];
        while (bucket.count < bucket.end) {
            const size_t i = bucket.count;
            const int owner = m_bucketOf[i];
            if (owner == b) {
                ++bucket.count;
                continue;
            }
            const size_t j = m_buckets[size_t(owner)].count++;
            std::swap(begin[qsizetype(i)], begin[qsizetype(j)]);
            std::swap(m_bucketOf[i], m_bucketOf[j]);
        }
    }
    return true;
}

std::vector<int> TextOrder::sorted(const std::vector<int>& rows, Qt::SortOrder order)
{
    m_tiesBefore.assign(m_entries.size(), false);
    std::vector<Run> left{{0, m_entries.size(), 0}};
    while (!left.empty()) {
        const Run run = left.back();
        left.pop_back();
        sortRun(run, left);
    }
    // Equal values in the order of their rows, whatever order a pass left them in.
    for (size_t begin = 0; begin < m_entries.size();) {
        size_t end = begin + 1;
        while (end < m_entries.size() && m_tiesBefore[end])
            ++end;
        if (end - begin > 1)
            std::sort(m_entries.begin() + qsizetype(begin), m_entries.begin() + qsizetype(end),
                      [](const Entry& a, const Entry& b) { return a.position < b.position; });
        begin = end;
    }
    std::vector<int> result;
    result.reserve(rows.size());
    const auto addNulls = [&] {
        for (int position : m_nulls)
            result.push_back(rows[size_t(position)]);
    };
    if (order == Qt::AscendingOrder) {
        addNulls();
        for (const Entry& e : m_entries)
            result.push_back(rows[e.position]);
        return result;
    }
    // Descending: the groups of equal values from the last, each in the order it came in,
    // and the NULLs last.
    for (size_t end = m_entries.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && m_tiesBefore[begin])
            --begin;
        for (size_t i = begin; i < end; ++i)
            result.push_back(rows[m_entries[i].position]);
        end = begin;
    }
    addNulls();
    return result;
}
}

std::vector<int> sortedByText(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column, bool fold,
                              Qt::SortOrder order)
{
    return TextOrder(records, rows, column, fold).sorted(rows, order);
}
