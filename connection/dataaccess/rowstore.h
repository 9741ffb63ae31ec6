#pragma once

#include <QtGlobal>
#include <memory>
#include <string>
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
class RowEncoder {
public:
    void clear() { m_row.clear(); }
    void addNull() { m_row.push_back('\0'); }
    void addBytes(const char* data, qsizetype size);
    void addUtf16(const char16_t* text, qsizetype length);
    const std::string& row() const { return m_row; }

private:
    void addSize(quint64 sizePlusOne);
    std::string m_row;
};

// The rows of a record set, packed back to back in large blocks: one pointer per row and
// no object per cell. A replaced row goes to the end of the last block; its old bytes
// stay until the store is cleared (writes are rare next to reads).
class RowStore {
public:
    int rowCount() const { return int(m_rows.size()); }
    void append(const std::string& encodedRow) { m_rows.push_back(copy(encodedRow)); }
    void replace(int row, const std::string& encodedRow) { m_rows[size_t(row)] = copy(encodedRow); }
    CellRef cell(int row, int column) const { return cellIn(m_rows[size_t(row)], column); }
    void clear();

    static CellRef cellIn(const char* encodedRow, int column);

private:
    const char* copy(const std::string& encodedRow);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    size_t m_left = 0;
    std::vector<const char*> m_rows;
};

} // namespace dataaccess
