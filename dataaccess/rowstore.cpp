#include "rowstore.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dataaccess {

namespace {
// Row bytes are allocated in blocks of this size: small enough that the unused end of
// the last one is little next to a table, large enough that allocations are rare.
constexpr size_t kBlockSize = 64 * 1024;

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

// Bytes a size prefix takes.
int sizeBytes(quint64 v)
{
    int n = 1;
    for (; v >= 0x80; v >>= 7)
        ++n;
    return n;
}

// The UTF-8 form of UTF-16 text, written at `out`, which has room for three bytes per
// code unit (a surrogate pair takes four for two); returns the end.
char* putUtf8(const char16_t* p, const char16_t* end, char* out)
{
    while (p < end) {
        // Runs of ASCII, the common case: a byte per unit, four units at a time.
        while (end - p >= 4) {
            quint64 four;
            std::memcpy(&four, p, sizeof four);
            if (four & 0xff80ff80ff80ff80ULL)
                break;
            out[0] = char(p[0]);
            out[1] = char(p[1]);
            out[2] = char(p[2]);
            out[3] = char(p[3]);
            out += 4;
            p += 4;
        }
        while (p < end && *p < 0x80)
            *out++ = char(*p++);
        if (p == end)
            break;
        char32_t c = *p++;
        if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3f));
            continue;
        }
        if (c >= 0xd800 && c < 0xdc00 && p < end && *p >= 0xdc00 && *p < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (*p++ - 0xdc00);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
            continue;
        }
        if (c >= 0xd800 && c < 0xe000)
            c = 0xfffd;   // a lone surrogate
        *out++ = char(0xe0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    }
    return out;
}
}

char* RowEncoder::putSize(char* at, quint64 v)
{
    while (v >= 0x80) {
        *at++ = char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    *at++ = char(v);
    return at;
}

void RowEncoder::grow(size_t bytes)
{
    const size_t capacity = std::max(m_size + bytes, m_capacity * 2);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

void RowEncoder::addBytes(const char* data, qsizetype size)
{
    char* at = room(10 + size_t(size));
    at = putSize(at, quint64(size) + 1);
    std::memcpy(at, data, size_t(size));
    m_size = size_t(at + size - m_data.get());
}

void RowEncoder::addUtf16(const char16_t* text, qsizetype length)
{
    // The UTF-8 size is known only after encoding: encode behind a prefix slot sized for
    // the worst case, then move the bytes down if the prefix came out shorter.
    const quint64 worst = quint64(length) * 3;
    const int slot = sizeBytes(worst + 1);
    char* const at = room(size_t(slot) + size_t(worst));
    char* const body = at + slot;
    const size_t bytes = size_t(putUtf8(text, text + length, body) - body);
    const int prefix = sizeBytes(quint64(bytes) + 1);
    if (prefix != slot)
        std::memmove(at + prefix, body, bytes);
    putSize(at, quint64(bytes) + 1);
    m_size += size_t(prefix) + bytes;
}

namespace {
constexpr size_t kIndexPage = 1024;   // rows per page of the index
constexpr size_t kPlaceBytes = 3;     // a block step of 8 bits, an offset of 16
constexpr quint32 kFarStep = 255;     // the step that says: kept apart
}

struct RowStore::IndexPage {
    quint32 firstBlock;
    unsigned char places[kIndexPage * kPlaceBytes + 1];   // one more: each is read as four bytes
};

RowStore::RowStore() = default;
RowStore::~RowStore() = default;
RowStore::RowStore(RowStore&&) noexcept = default;
RowStore& RowStore::operator=(RowStore&&) noexcept = default;

void RowStore::append(std::string_view encodedRow)
{
    const Place place = copy(encodedRow);
    if (m_count % kIndexPage == 0) {
        m_index.push_back(std::make_unique_for_overwrite<IndexPage>());
        m_index.back()->firstBlock = place.block;
    }
    setPlace(m_count, place);
    ++m_count;
}

void RowStore::clear()
{
    m_index.clear();
    m_far.clear();
    m_count = 0;
    m_blocks.clear();
    m_used = 0;
    m_lastOrdinary = SIZE_MAX;
}

void RowStore::setPlace(size_t row, Place place)
{
    IndexPage& page = *m_index[row / kIndexPage];
    quint32 step = kFarStep;
    if (place.block >= page.firstBlock && place.block - page.firstBlock < kFarStep) {
        step = place.block - page.firstBlock;
        m_far.erase(row);
    } else {
        m_far[row] = place;
    }
    const quint32 packed = (step << 16) | place.offset;
    unsigned char* at = page.places + row % kIndexPage * kPlaceBytes;
    at[0] = static_cast<unsigned char>(packed);
    at[1] = static_cast<unsigned char>(packed >> 8);
    at[2] = static_cast<unsigned char>(packed >> 16);
}

const char* RowStore::rowAt(size_t row) const
{
    const IndexPage& page = *m_index[row / kIndexPage];
    quint32 packed = 0;
    std::memcpy(&packed, page.places + row % kIndexPage * kPlaceBytes, sizeof packed);
    packed = qFromLittleEndian(packed) & 0xffffff;
    const quint32 step = packed >> 16;
    if (step == kFarStep) {
        const Place place = m_far.at(row);
        return m_blocks[place.block].get() + place.offset;
    }
    return m_blocks[page.firstBlock + step].get() + (packed & 0xffff);
}

RowStore::Place RowStore::copy(std::string_view encodedRow)
{
    const size_t n = encodedRow.size();
    // Block numbers have 32 bits.
    if (m_blocks.size() >= size_t(UINT32_MAX))
        throw std::length_error("The rows do not fit the record set's store.");
    if (n > kBlockSize / 4) {   // a big row gets a block of its own
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(n));
        std::memcpy(m_blocks.back().get(), encodedRow.data(), n);
        return {quint32(m_blocks.size() - 1), 0};
    }
    if (m_lastOrdinary == SIZE_MAX || m_used + std::max<size_t>(n, 1) > kBlockSize) {
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        m_lastOrdinary = m_blocks.size() - 1;
        m_used = 0;
    }
    const Place place{quint32(m_lastOrdinary), quint32(m_used)};
    std::memcpy(m_blocks[m_lastOrdinary].get() + m_used, encodedRow.data(), n);
    m_used += n;
    return place;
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
