#include "rowstore.h"

#include <cstring>

namespace dataaccess {

namespace {
constexpr size_t kBlockSize = 256 * 1024;

const char* readSize(const char* p, quint64* value)
{
    quint64 v = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
        shift += 7;
    }
    *value = v;
    return p;
}
}

void RowEncoder::addSize(quint64 v)
{
    while (v >= 0x80) {
        m_row.push_back(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    m_row.push_back(char(v));
}

void RowEncoder::addBytes(const char* data, qsizetype size)
{
    addSize(quint64(size) + 1);
    m_row.append(data, size_t(size));
}

void RowEncoder::addUtf16(const char16_t* text, qsizetype length)
{
    // The UTF-8 size is known only after encoding: encode behind a prefix slot sized for
    // the worst case, then move the bytes down if the prefix came out shorter.
    const quint64 worst = quint64(length) * 3 + 1;
    int slot = 1;
    for (quint64 v = worst; v >= 0x80; v >>= 7)
        ++slot;
    const size_t start = m_row.size();
    m_row.resize(start + size_t(slot));
    const size_t body = m_row.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < length && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;   // a lone surrogate
        }
        if (c < 0x80) {
            m_row.push_back(char(c));
        } else if (c < 0x800) {
            m_row.push_back(char(0xc0 | (c >> 6)));
            m_row.push_back(char(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            m_row.push_back(char(0xe0 | (c >> 12)));
            m_row.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            m_row.push_back(char(0x80 | (c & 0x3f)));
        } else {
            m_row.push_back(char(0xf0 | (c >> 18)));
            m_row.push_back(char(0x80 | ((c >> 12) & 0x3f)));
            m_row.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            m_row.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    const size_t bytes = m_row.size() - body;
    std::string prefix;
    for (quint64 v = quint64(bytes) + 1; ; v >>= 7) {
        if (v < 0x80) {
            prefix.push_back(char(v));
            break;
        }
        prefix.push_back(char((v & 0x7f) | 0x80));
    }
    if (prefix.size() != size_t(slot))
        m_row.erase(start + prefix.size(), size_t(slot) - prefix.size());
    std::memcpy(&m_row[start], prefix.data(), prefix.size());
}

void RowStore::clear()
{
    m_rows.clear();
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
}

const char* RowStore::copy(const std::string& encodedRow)
{
    const size_t n = encodedRow.size();
    if (n > m_left) {
        const size_t size = n > kBlockSize / 4 ? n : kBlockSize;   // a big row gets a block of its own
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        if (size == kBlockSize) {
            m_free = m_blocks.back().get();
            m_left = size;
        } else {
            std::memcpy(m_blocks.back().get(), encodedRow.data(), n);
            return m_blocks.back().get();
        }
    }
    char* at = m_free;
    std::memcpy(at, encodedRow.data(), n);
    m_free += n;
    m_left -= n;
    return at;
}

CellRef RowStore::cellIn(const char* p, int column)
{
    quint64 size = 0;
    for (int c = 0;; ++c) {
        p = readSize(p, &size);
        if (c == column)
            break;
        if (size > 0)
            p += size - 1;
    }
    if (size == 0)
        return {};
    return {p, qsizetype(size - 1), false};
}

} // namespace dataaccess
