#include "valuetext.h"

#include <QtEndian>
#include <charconv>
#include <cstring>

namespace dataaccess {

namespace {
// "00" to "99": two digits a division.
constexpr char kTwoDigits[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// Decimal digits of v, written so that they end at `end`; returns where they start.
char* digitsBefore(char* end, quint64 v)
{
    while (v >= 100) {
        const auto two = unsigned(v % 100);
        v /= 100;
        end -= 2;
        std::memcpy(end, kTwoDigits + 2 * two, 2);
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kTwoDigits + 2 * v, 2);
    } else {
        *--end = char('0' + v);
    }
    return end;
}

char* digitsBefore(char* end, unsigned __int128 v)
{
    // The common case, a number within 64 bits, divides in 64 bits: several times faster.
    while (v >> 64) {
        *--end = char('0' + unsigned(v % 10));
        v /= 10;
    }
    return digitsBefore(end, quint64(v));
}

int copyFrom(const char* from, const char* end, char* out)
{
    const auto n = int(end - from);
    std::memmove(out, from, size_t(n));
    return n;
}

char* twoDigits(char* out, unsigned v)
{
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
    return out + 2;
}
}

int integerText(qint64 value, char* out)
{
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    char* start = digitsBefore(end, magnitude);
    if (value < 0)
        *--start = '-';
    return copyFrom(start, end, out);
}

int unsignedText(quint64 value, char* out)
{
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    return copyFrom(digitsBefore(end, value), end, out);
}

int numericText(const SQL_NUMERIC_STRUCT& value, int scale, char* out)
{
    if (value.scale != scale || scale < 0 || scale > 38)
        return -1;
    // The magnitude, little-endian in sixteen bytes.
    quint64 low = 0, high = 0;
    std::memcpy(&low, value.val, sizeof low);
    std::memcpy(&high, value.val + sizeof low, sizeof high);
    low = qFromLittleEndian(low);
    high = qFromLittleEndian(high);
    char buffer[48];
    char* const end = buffer + sizeof buffer;
    char* start = high == 0 ? digitsBefore(end, low) : digitsBefore(end, (static_cast<unsigned __int128>(high) << 64) | low);
    // Zeros in front until there is one before the point.
    while (end - start < scale + 1)
        *--start = '0';
    char* p = out;
    if (value.sign == 0)
        *p++ = '-';
    const auto whole = int(end - start) - scale;
    std::memcpy(p, start, size_t(whole));
    p += whole;
    if (scale > 0) {
        *p++ = '.';
        std::memcpy(p, start + whole, size_t(scale));
        p += scale;
    }
    return int(p - out);
}

int doubleText(double value, char* out)
{
    return int(std::to_chars(out, out + kValueTextRoom, value).ptr - out);
}

int realText(float value, char* out)
{
    return int(std::to_chars(out, out + kValueTextRoom, value).ptr - out);
}

int bitText(unsigned char value, char* out)
{
    *out = value ? '1' : '0';
    return 1;
}

int dateText(const SQL_DATE_STRUCT& value, char* out)
{
    char* p = out + unsignedText(quint64(qMax<SQLSMALLINT>(value.year, 0)), out);
    *p++ = '-';
    p = twoDigits(p, value.month);
    *p++ = '-';
    p = twoDigits(p, value.day);
    return int(p - out);
}

int timestampText(const SQL_TIMESTAMP_STRUCT& value, int fractionDigits, char* out)
{
    const SQL_DATE_STRUCT date{value.year, value.month, value.day};
    char* p = out + dateText(date, out);
    *p++ = ' ';
    p = twoDigits(p, value.hour);
    *p++ = ':';
    p = twoDigits(p, value.minute);
    *p++ = ':';
    p = twoDigits(p, value.second);
    const int digits = qBound(0, fractionDigits, 9);
    if (digits > 0) {
        // The first digits of the nine, leading zeros kept: cut, not rounded.
        static constexpr quint32 kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
        *p++ = '.';
        quint32 kept = value.fraction % kTens[9] / kTens[9 - digits];
        for (int i = digits - 1; i >= 0; --i, kept /= 10)
            p[i] = char('0' + kept % 10);
        p += digits;
    }
    return int(p - out);
}

QString utf16Text(const char* bytes, qsizetype size)
{
    QString text(size / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes + 2 * i));
    return text;
}

} // namespace dataaccess
