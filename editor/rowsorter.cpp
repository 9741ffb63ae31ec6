#include "rowsorter.h"

#include "dataaccess/columntypes.h"
#include "dataaccess/recordset.h"

#include "editor/textorder.h"

#include <algorithm>
#include <charconv>
#include <optional>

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
    return sortedByText(records, rows, column, !records.isBinaryColumn(column), order);
}
