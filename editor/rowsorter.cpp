#include "rowsorter.h"

#include "dataaccess/columntypes.h"
#include "dataaccess/recordset.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>

using dataaccess::CellRef;
using dataaccess::TypeClass;

namespace {
bool isNumeric(TypeClass c)
{
    return c == TypeClass::Integer || c == TypeClass::ExactNumber || c == TypeClass::ApproxNumber
        || c == TypeClass::Boolean;
}

double numberOf(const CellRef& cell)
{
    double value = 0;
    const char* begin = cell.data;
    if (cell.size > 0 && *begin == '+')
        ++begin;
    const auto [end, error] = std::from_chars(begin, cell.data + cell.size, value);
    return error == std::errc() ? value : 0;
}

// An ISO date, time or timestamp by its digits, in two numbers of 18 digits each, padded
// on the right: values of one column share one layout, so their digits compare as the
// values do.
struct Moment {
    quint64 high = 0;
    quint64 low = 0;
    bool operator<(const Moment& other) const { return high != other.high ? high < other.high : low < other.low; }
};

Moment momentOf(const CellRef& cell)
{
    Moment m;
    int digits = 0;
    for (qsizetype i = 0; i < cell.size && digits < 36; ++i) {
        const char c = cell.data[i];
        if (c < '0' || c > '9')
            continue;
        quint64& part = digits < 18 ? m.high : m.low;
        part = part * 10 + quint64(c - '0');
        ++digits;
    }
    for (; digits < 36; ++digits)
        (digits < 18 ? m.high : m.low) *= 10;
    return m;
}

// Keys a sort compares: NULL apart from every value, first when ascending.
template <class Value>
struct Key {
    bool null;
    Value value;
};

template <class Value>
std::vector<int> sortBy(std::vector<Key<Value>> keys, const std::vector<int>& rows, Qt::SortOrder order)
{
    std::vector<int> positions(rows.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = int(i);
    const auto less = [&keys](int x, int y) {
        const Key<Value>& a = keys[size_t(x)];
        const Key<Value>& b = keys[size_t(y)];
        return a.null != b.null ? a.null : (!a.null && a.value < b.value);
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(positions.begin(), positions.end(), less);
    else
        std::stable_sort(positions.begin(), positions.end(), [&less](int x, int y) { return less(y, x); });
    std::vector<int> sorted(rows.size());
    for (size_t i = 0; i < positions.size(); ++i)
        sorted[i] = rows[size_t(positions[i])];
    return sorted;
}

// Text (and bytes) ordered without a key per row: an index of the stored values, sorted
// eight bytes at a time. Each pass orders a run of entries by the next eight bytes of
// their values; entries that still tie and go on are ordered by the next eight, in a run
// of their own. So a value is read once per eight bytes its neighbours share, in the order
// of the rows, instead of at every comparison; and nothing but the index is allocated.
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
    std::vector<Entry> m_spare;       // where a run is laid out by buckets
};

TextOrder::TextOrder(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column, bool fold)
    : m_fold(fold)
{
    m_entries.reserve(rows.size());
    std::vector<std::pair<size_t, size_t>> foldedAt;   // entry, offset in m_folded
    for (size_t i = 0; i < rows.size(); ++i) {
        const CellRef cell = records.cell(rows[i], column);
        if (cell.null) {
            m_nulls.push_back(int(i));
            continue;
        }
        const auto end = cell.data + cell.size;
        if (fold && std::any_of(cell.data, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            const QByteArray folded = QString::fromUtf8(cell.data, cell.size).toCaseFolded().toUtf8();
            foldedAt.emplace_back(m_entries.size(), m_folded.size());
            m_folded.append(folded.constData(), size_t(folded.size()));
            m_entries.push_back({0, nullptr, quint32(folded.size()), quint32(i)});
            continue;
        }
        m_entries.push_back({0, cell.data, quint32(cell.size), quint32(i)});
    }
    for (const auto& [entry, offset] : foldedAt)
        m_entries[entry].data = m_folded.data() + offset;
}

quint64 TextOrder::digitAt(const Entry& e, size_t depth) const
{
    quint64 digit = 0;
    const size_t end = std::min<size_t>(e.size, depth + 8);
    size_t at = depth;
    for (; at < end; ++at) {
        auto c = static_cast<unsigned char>(e.data[at]);
        if (m_fold && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        digit = digit << 8 | c;
    }
    // A value that ends within the eight bytes is padded with zeros: before any that goes
    // on with other bytes; one that goes on with zeros is told apart by its size below.
    const size_t read = at > depth ? at - depth : 0;
    return read == 0 ? 0 : read == 8 ? digit : digit << (8 * (8 - read));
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
    for (auto e = begin; e != end; ++e)
        e->digit = digitAt(*e, run.depth);
    // Runs of one long value repeated are common (a column of few values): no sort there.
    if (!std::is_sorted(begin, end, less) && !sortByBuckets(begin, end, less, rest))
        std::stable_sort(begin, end, less);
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

// Where a run holds few distinct keys (values made of a short list of words, codes,
// names) they are counted, ordered, and the entries laid out by them: two passes over the
// run instead of a merge sort's twenty. False, nothing moved, for a run of many keys.
template <class Less, class Rest>
bool TextOrder::sortByBuckets(std::vector<Entry>::iterator begin, std::vector<Entry>::iterator end, const Less& less,
                              const Rest& rest)
{
    constexpr size_t kMostKeys = 1024;
    constexpr size_t kSlots = 4 * kMostKeys;   // a power of two
    if (size_t(end - begin) < 4 * kMostKeys)
        return false;
    struct Bucket {
        Entry key;
        size_t count = 0;
    };
    std::vector<Bucket> buckets;
    std::vector<int> owners(kSlots, -1);   // the bucket of each hash slot
    const auto bucketOf = [&](const Entry& e) -> int {
        const quint64 hash = (e.digit ^ (quint64(rest(e)) << 59)) * 0x9E3779B97F4A7C15ull;
        for (size_t slot = size_t(hash >> 52) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            if (owners[slot] < 0) {
                if (buckets.size() == kMostKeys)
                    return -1;
                owners[slot] = int(buckets.size());
                buckets.push_back({e, 0});
                return owners[slot];
            }
            const Entry& key = buckets[size_t(owners[slot])].key;
            if (key.digit == e.digit && rest(key) == rest(e))
                return owners[slot];
        }
    };
    for (auto e = begin; e != end; ++e) {
        const int b = bucketOf(*e);
        if (b < 0)
            return false;
        ++buckets[size_t(b)].count;
    }
    std::vector<int> byKey(buckets.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return less(buckets[size_t(a)].key, buckets[size_t(b)].key); });
    std::vector<size_t> next(buckets.size());   // where the bucket's next entry goes
    size_t at = 0;
    for (int b : byKey) {
        next[size_t(b)] = at;
        at += buckets[size_t(b)].count;
    }
    m_spare.resize(size_t(end - begin));
    for (auto e = begin; e != end; ++e)
        m_spare[next[size_t(bucketOf(*e))]++] = *e;
    std::copy(m_spare.begin(), m_spare.end(), begin);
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

template <class Value, class Make>
std::vector<int> sortByKeys(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column,
                            Qt::SortOrder order, Make make)
{
    std::vector<Key<Value>> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const CellRef cell = records.cell(rows[i], column);
        keys[i] = {cell.null, cell.null ? Value() : make(cell)};
    }
    return sortBy(std::move(keys), rows, order);
}

// Numerics and timestamps are kept in up to 16 bytes, but nearly always in 8 or fewer: their
// values are then ordered by 64-bit keys, half the memory of wide ones and read faster.
// Empty where one is wider.
std::optional<std::vector<int>> sortNarrow(const dataaccess::RecordSet& records, const std::vector<int>& rows,
                                           int column, Qt::SortOrder order)
{
    const dataaccess::CellForm& form = records.cellForm(column);
    std::vector<Key<qint64>> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const CellRef cell = records.cell(rows[i], column);
        if (!cell.null && (cell.size > 8 || (cell.size == 8 && (cell.data[7] & 0x80))))
            return std::nullopt;
        keys[i] = {cell.null, cell.null ? 0 : qint64(dataaccess::packedWide(form, cell.data, cell.size))};
    }
    return sortBy(std::move(keys), rows, order);
}

// Numbers and dates kept packed, by their values as kept: nothing parsed, and exact where
// a double would not tell two apart (bigint, numeric).
std::vector<int> sortPacked(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column,
                            Qt::SortOrder order)
{
    using Form = dataaccess::CellForm::Form;
    const dataaccess::CellForm form = records.cellForm(column);
    switch (form.form) {
    case Form::Double:
    case Form::Real:
        return sortByKeys<double>(records, rows, column, order,
                                  [&form](const CellRef& c) { return dataaccess::packedDouble(form, c.data, c.size); });
    case Form::UInt64:
        return sortByKeys<quint64>(records, rows, column, order,
                                   [](const CellRef& c) { return dataaccess::packedUnsigned(c.data, c.size); });
    case Form::Numeric:
    case Form::Timestamp:
        if (std::optional<std::vector<int>> sorted = sortNarrow(records, rows, column, order))
            return std::move(*sorted);
        return sortByKeys<__int128>(records, rows, column, order,
                                    [&form](const CellRef& c) { return dataaccess::packedWide(form, c.data, c.size); });
    default:
        return sortByKeys<qint64>(records, rows, column, order,
                                  [&form](const CellRef& c) { return dataaccess::packedInteger(form, c.data, c.size); });
    }
}
}

std::vector<int> sortedRows(const dataaccess::RecordSet& records, std::vector<int> rows, int column,
                            Qt::SortOrder order)
{
    if (records.cellForm(column).packed())
        return sortPacked(records, rows, column, order);
    const TypeClass kind = dataaccess::typeClass(records.field(column));
    if (isNumeric(kind))
        return sortByKeys<double>(records, rows, column, order, numberOf);
    if (kind == TypeClass::Date || kind == TypeClass::Time || kind == TypeClass::Timestamp)
        return sortByKeys<Moment>(records, rows, column, order, momentOf);
    return TextOrder(records, rows, column, !records.isBinaryColumn(column)).sorted(rows, order);
}
