#pragma once

#include <QtGlobal>
#include <memory>
#include <string_view>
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

// The rows of a record set, packed back to back in large blocks: one pointer per row and
// no object per cell. A replaced row goes to the end of the last block; its old bytes
// stay until the store is cleared (writes are rare next to reads).
class RowStore {
public:
    int rowCount() const { return int(m_rows.size()); }
    void append(std::string_view encodedRow) { m_rows.push_back(copy(encodedRow)); }
    void replace(int row, std::string_view encodedRow) { m_rows[size_t(row)] = copy(encodedRow); }
    CellRef cell(int row, int column) const { return cellIn(m_rows[size_t(row)], column); }
    void clear();

    static CellRef cellIn(const char* encodedRow, int column);

private:
    const char* copy(std::string_view encodedRow);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    size_t m_left = 0;
    std::vector<const char*> m_rows;
};

} // namespace dataaccess
