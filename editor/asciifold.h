#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstring>

// ASCII work on eight bytes at once, for scans over millions of stored values.
namespace asciifold {
constexpr quint64 kOnes = 0x0101010101010101ull;

// Upper-case ASCII letters lowered: a byte with its high bit clear that is at least 'A'
// and below '[' gains 0x20. The sums cannot carry from one byte into the next (at most
// 0x7f + 0x3f); other bytes, UTF-8's included, are left as they are.
inline quint64 lower(quint64 bytes)
{
    const quint64 low7 = bytes & (0x7f * kOnes);
    const quint64 atLeastA = low7 + (0x80 - 'A') * kOnes;
    const quint64 pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const quint64 upper = atLeastA & ~pastZ & ~bytes & (0x80 * kOnes);
    return bytes | (upper >> 2);
}

// 0x80 in each byte that is zero, nothing elsewhere (no borrow from a neighbour).
inline quint64 zeroBytes(quint64 bytes)
{
    constexpr quint64 low7 = 0x7f * kOnes;
    return ~(((bytes & low7) + low7) | bytes | low7);
}

inline bool isAscii(const char* data, size_t size)
{
    quint64 any = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        any |= word;
    }
    for (; i < size; ++i)
        any |= static_cast<unsigned char>(data[i]);
    return (any & (0x80 * kOnes)) == 0;
}
}
