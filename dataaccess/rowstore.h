#pragma once

#include <QtGlobal>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dataaccess {

// One cell as stored: bytes (UTF-8 for text) or NULL.
struct CellRef {
    const char* data = nullptr;
    qsizetype size = 0;
    bool null = true;
};

// Encodes one row: per cell a variable-length size prefix (0 for NULL, n + 1 for n bytes)
// and then the bytes. Text goes in as UTF-8, which keeps ordinary text at its raw size.
// The buffer is reused from row to row: encoding a row allocates nothing once it is grown.
class RowEncoder {
public:
    void clear() { m_size = 0; }
    void addNull() { *room(1) = '\0'; ++m_size; }
    void addBytes(const char* data, qsizetype size);
    // A lone surrogate becomes U+FFFD.
    void addUtf16(const char16_t* text, qsizetype length);
    std::string_view row() const { return {m_data.get(), m_size}; }

private:
    // Where the next bytes go, with room for `bytes` of them.
    char* room(size_t bytes)
    {
        if (m_capacity - m_size < bytes)
            grow(bytes);
        return m_data.get() + m_size;
    }
    void grow(size_t bytes);
    static char* putSize(char* at, quint64 sizePlusOne);

    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The rows of a record set, packed back to back in blocks, with no object per cell. A row
// is found by its place: the number of its block and its offset in that block. The index
// of places lives in pages of a fixed size, so that it never holds more than one page it
// does not use, and never copies itself to grow; a page names the block of its first row,
// and each row's place takes three bytes, its block as a step of up to 254 from that one.
// A row whose block lies further off (a page of big rows, each in a block of its own, or
// a row replaced much later) is kept apart. A replaced row goes to the end of the last
// block; its old bytes stay until the store is cleared (writes are rare next to reads).
class RowStore {
public:
    RowStore();
    ~RowStore();
    RowStore(RowStore&&) noexcept;
    RowStore& operator=(RowStore&&) noexcept;

    int rowCount() const { return int(m_count); }
    void append(std::string_view encodedRow);
    void replace(int row, std::string_view encodedRow) { setPlace(size_t(row), copy(encodedRow)); }
    CellRef cell(int row, int column) const { return cellIn(rowAt(size_t(row)), column); }
    void clear();

    static CellRef cellIn(const char* encodedRow, int column);

private:
    struct Place {
        quint32 block;
        quint32 offset;
    };
    struct IndexPage;

    Place copy(std::string_view encodedRow);
    void setPlace(size_t row, Place place);
    const char* rowAt(size_t row) const;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_used = 0;                   // bytes taken in the last ordinary block
    size_t m_lastOrdinary = SIZE_MAX;    // that block's number; SIZE_MAX before the first
    std::vector<std::unique_ptr<IndexPage>> m_index;
    std::unordered_map<size_t, Place> m_far;   // rows whose block is too far from their page's
    size_t m_count = 0;
};

} // namespace dataaccess
