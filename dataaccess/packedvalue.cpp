#include "packedvalue.h"

#include "valuetext.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <sqlext.h>

namespace dataaccess {

namespace {
using Form = ColumnReading::Form;
using Wide = unsigned __int128;

// 10 to the power of the index, up to the largest that 64 bits hold.
constexpr auto kTens = [] {
    std::array<quint64, 20> tens{};
    tens[0] = 1;
    for (size_t i = 1; i < tens.size(); ++i)
        tens[i] = tens[i - 1] * 10;
    return tens;
}();

// Decimal digits of v, counted without writing them.
int digitsOf(quint64 v)
{
    const int guess = (std::bit_width(v | 1) * 1233) >> 12;
    return std::max(1, guess + (v >= kTens[guess] ? 1 : 0));
}

int digitsOf(Wide v)
{
    return v >> 64 ? digitsOf(quint64(v / kTens[19])) + 19 : digitsOf(quint64(v));
}

// Integers are kept in as few little-endian bytes as hold them: zero in none.
int putLittle(Wide v, char* out)
{
    int n = 0;
    for (; v; v >>= 8)
        out[n++] = char(static_cast<unsigned char>(v));
    return n;
}

quint64 readLittle(const char* p, qsizetype size)
{
    quint64 v = 0;
    std::memcpy(&v, p, size_t(std::min<qsizetype>(size, 8)));
    return qFromLittleEndian(v);
}

Wide readWide(const char* p, qsizetype size)
{
    return size <= 8 ? Wide(readLittle(p, size)) : Wide(readLittle(p, 8)) | Wide(readLittle(p + 8, size - 8)) << 64;
}

// A double or float by its bits, the sign and exponent first: the low bytes, zero in
// round numbers, are left off.
int putBits(quint64 bits, int bytes, char* out)
{
    if (bits == 0)
        return 0;
    const int n = bytes - std::countr_zero(bits) / 8;
    for (int i = 0; i < n; ++i)
        out[i] = char(static_cast<unsigned char>(bits >> (8 * (bytes - 1 - i))));
    return n;
}

quint64 readBits(const char* p, qsizetype size, int bytes)
{
    quint64 bits = 0;
    for (int i = 0; i < bytes; ++i)
        bits = bits << 8 | (i < size ? static_cast<unsigned char>(p[i]) : 0u);
    return bits;
}

template <class T>
T valueAt(const char* cell)
{
    T v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

// A date by its fields as its text shows them: the year from 0, months and days by their
// last two digits. Year, month, day in that order of significance: the number orders as
// the dates do.
quint64 packedDate(const SQL_DATE_STRUCT& d)
{
    return quint64(std::max<int>(d.year, 0)) << 14 | quint64(d.month % 100) << 7 | quint64(d.day % 100);
}

SQL_DATE_STRUCT dateOf(quint64 packed)
{
    return {SQLSMALLINT(packed >> 14), SQLUSMALLINT(packed >> 7 & 0x7f), SQLUSMALLINT(packed & 0x7f)};
}

// A timestamp: its date and time of day as above, then the digits of the fraction its text
// shows, a number of them per column.
Wide packedTimestamp(const SQL_TIMESTAMP_STRUCT& t, int digits)
{
    const quint64 date = packedDate({t.year, t.month, t.day});
    const quint64 time = quint64(t.hour % 100) << 14 | quint64(t.minute % 100) << 7 | quint64(t.second % 100);
    const quint64 kept = t.fraction % kTens[9] / kTens[9 - digits];
    return Wide(date << 21 | time) * kTens[digits] + kept;
}

SQL_TIMESTAMP_STRUCT timestampOf(Wide packed, int digits)
{
    quint64 fields = 0, kept = 0;
    if (packed >> 64) {
        fields = quint64(packed / kTens[digits]);
        kept = quint64(packed % kTens[digits]);
    } else {
        fields = quint64(packed) / kTens[digits];
        kept = quint64(packed) % kTens[digits];
    }
    const SQL_DATE_STRUCT d = dateOf(fields >> 21);
    return {d.year,
            d.month,
            d.day,
            SQLUSMALLINT(fields >> 14 & 0x7f),
            SQLUSMALLINT(fields >> 7 & 0x7f),
            SQLUSMALLINT(fields & 0x7f),
            SQLUINTEGER(kept * kTens[9 - digits])};
}

int timestampLength(const SQL_TIMESTAMP_STRUCT& t, int digits)
{
    return digitsOf(quint64(std::max<int>(t.year, 0))) + 15 + (digits > 0 ? digits + 1 : 0);
}

// A numeric's magnitude and sign in one number: twice the magnitude, one more when the
// sign says negative (also for zero, which FreeTDS then writes as "-0").
int packNumeric(const SQL_NUMERIC_STRUCT& n, int scale, char* out, qsizetype* textLength)
{
    if (n.scale != scale || scale < 0 || scale > 38)
        return -1;
    const Wide magnitude = Wide(readLittle(reinterpret_cast<const char*>(n.val), 8))
                         | Wide(readLittle(reinterpret_cast<const char*>(n.val) + 8, 8)) << 64;
    if (magnitude >> 127)
        return -1;   // more than 38 digits hold: no numeric the server has
    const bool negative = n.sign == 0;
    *textLength = std::max(digitsOf(magnitude), scale + 1) + (scale > 0 ? 1 : 0) + (negative ? 1 : 0);
    return putLittle(magnitude << 1 | (negative ? 1 : 0), out);
}

SQL_NUMERIC_STRUCT numericOf(Wide packed, int scale)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = SQLSCHAR(scale);
    n.sign = (packed & 1) ? 0 : 1;
    const Wide magnitude = packed >> 1;
    const quint64 low = qToLittleEndian(quint64(magnitude));
    const quint64 high = qToLittleEndian(quint64(magnitude >> 64));
    std::memcpy(n.val, &low, sizeof low);
    std::memcpy(n.val + sizeof low, &high, sizeof high);
    return n;
}

quint64 zigzag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}

// Up to `most` decimal digits at p, at least `least` of them.
bool readDigits(const char*& p, const char* end, int least, int most, quint64* v)
{
    const char* const start = p;
    quint64 n = 0;
    while (p < end && p - start < most && *p >= '0' && *p <= '9')
        n = n * 10 + quint64(*p++ - '0');
    *v = n;
    return p - start >= least;
}

bool skip(const char*& p, const char* end, char c)
{
    if (p == end || *p != c)
        return false;
    ++p;
    return true;
}

bool readDate(const char*& p, const char* end, SQL_DATE_STRUCT* d)
{
    quint64 year = 0, month = 0, day = 0;
    if (!readDigits(p, end, 1, 5, &year) || year > 32767 || !skip(p, end, '-') || !readDigits(p, end, 2, 2, &month)
        || !skip(p, end, '-') || !readDigits(p, end, 2, 2, &day))
        return false;
    *d = {SQLSMALLINT(year), SQLUSMALLINT(month), SQLUSMALLINT(day)};
    return true;
}

bool readTimestamp(const char* p, const char* end, int digits, SQL_TIMESTAMP_STRUCT* t)
{
    SQL_DATE_STRUCT d{};
    quint64 hour = 0, minute = 0, second = 0, kept = 0;
    if (!readDate(p, end, &d) || !skip(p, end, ' ') || !readDigits(p, end, 2, 2, &hour) || !skip(p, end, ':')
        || !readDigits(p, end, 2, 2, &minute) || !skip(p, end, ':') || !readDigits(p, end, 2, 2, &second))
        return false;
    if (digits > 0 && (!skip(p, end, '.') || !readDigits(p, end, digits, digits, &kept)))
        return false;
    *t = {d.year, d.month, d.day, SQLUSMALLINT(hour), SQLUSMALLINT(minute), SQLUSMALLINT(second),
          SQLUINTEGER(kept * kTens[9 - digits])};
    return p == end;
}

// "-12.50" as the structure FreeTDS hands over for a numeric of the scale.
bool readNumeric(const char* p, const char* end, int scale, SQL_NUMERIC_STRUCT* n)
{
    const bool negative = skip(p, end, '-');
    Wide magnitude = 0;
    int digits = 0, after = -1;
    for (; p < end; ++p) {
        if (*p == '.' && after < 0) {
            after = 0;
            continue;
        }
        if (*p < '0' || *p > '9' || ++digits > 38)
            return false;
        magnitude = magnitude * 10 + unsigned(*p - '0');
        after += after >= 0 ? 1 : 0;
    }
    if (digits == 0 || std::max(after, 0) != scale)
        return false;
    *n = numericOf(magnitude << 1 | (negative ? 1 : 0), scale);
    return true;
}

template <class T>
bool readNumber(const char* p, const char* end, char* value, SQLLEN* indicator)
{
    T v{};
    const auto [at, error] = std::from_chars(p, end, v);
    if (error != std::errc() || at != end)
        return false;
    std::memcpy(value, &v, sizeof v);
    *indicator = sizeof v;
    return true;
}

template <class T>
bool asValue(bool read, const T& v, char* value, SQLLEN* indicator)
{
    std::memcpy(value, &v, sizeof v);
    *indicator = sizeof v;
    return read;
}

// The value a text stands for, as the driver would have written it in the form's C type.
bool readValue(const CellForm& form, const char* p, const char* end, char* value, SQLLEN* indicator)
{
    SQL_NUMERIC_STRUCT n{};
    SQL_DATE_STRUCT d{};
    SQL_TIMESTAMP_STRUCT t{};
    switch (form.form) {
    case Form::Int64: return readNumber<qint64>(p, end, value, indicator);
    case Form::UInt64: return readNumber<quint64>(p, end, value, indicator);
    case Form::Double: return readNumber<double>(p, end, value, indicator);
    case Form::Real: return readNumber<float>(p, end, value, indicator);
    case Form::Bit: return end - p == 1 && (*p == '0' || *p == '1') && asValue(true, static_cast<unsigned char>(*p - '0'), value, indicator);
    case Form::Numeric: return asValue(readNumeric(p, end, form.scale, &n), n, value, indicator);
    case Form::Date: return asValue(readDate(p, end, &d) && p == end, d, value, indicator);
    case Form::Timestamp: return asValue(readTimestamp(p, end, form.scale, &t), t, value, indicator);
    default: return false;
    }
}

// The characters the text of a packed value can hold (valuetext.cpp): digits and signs,
// points, a date's dashes, a time's colons and space; a double's exponent, "inf" and "nan".
const char* charactersOf(const CellForm& form)
{
    switch (form.form) {
    case Form::UInt64: return "0123456789";
    case Form::Bit: return "01";
    case Form::Int64:
    case Form::Date: return "-0123456789";
    case Form::Numeric: return "-.0123456789";
    case Form::Double:
    case Form::Real: return "-+.0123456789aefin";
    case Form::Timestamp: return "-:. 0123456789";
    default: return "";
    }
}
}

CellForm cellFormOf(const ColumnReading& reading)
{
    return {reading.form, reading.scale};
}

int packValue(const CellForm& form, const char* value, SQLLEN indicator, char* out, qsizetype* textLength)
{
    char text[kValueTextRoom];
    switch (form.form) {
    case Form::Int64: {
        if (indicator != 8)
            return -1;
        const auto v = valueAt<qint64>(value);
        *textLength = digitsOf(v < 0 ? 0 - quint64(v) : quint64(v)) + (v < 0 ? 1 : 0);
        return putLittle(zigzag(v), out);
    }
    case Form::UInt64:
        if (indicator != 8)
            return -1;
        *textLength = digitsOf(valueAt<quint64>(value));
        return putLittle(valueAt<quint64>(value), out);
    case Form::Numeric:
        if (indicator != SQLLEN(sizeof(SQL_NUMERIC_STRUCT)))
            return -1;
        return packNumeric(valueAt<SQL_NUMERIC_STRUCT>(value), form.scale, out, textLength);
    case Form::Double:
        // The shortest text has no length but its own: it is made to be counted.
        if (indicator != 8)
            return -1;
        *textLength = doubleText(valueAt<double>(value), text);
        return putBits(std::bit_cast<quint64>(valueAt<double>(value)), 8, out);
    case Form::Real:
        if (indicator != 4)
            return -1;
        *textLength = realText(valueAt<float>(value), text);
        return putBits(std::bit_cast<quint32>(valueAt<float>(value)), 4, out);
    case Form::Bit:
        if (indicator != 1)
            return -1;
        *textLength = 1;
        return putLittle(valueAt<unsigned char>(value) ? 1 : 0, out);
    case Form::Date: {
        if (indicator != SQLLEN(sizeof(SQL_DATE_STRUCT)))
            return -1;
        const auto d = valueAt<SQL_DATE_STRUCT>(value);
        *textLength = digitsOf(quint64(std::max<int>(d.year, 0))) + 6;
        return putLittle(packedDate(d), out);
    }
    case Form::Timestamp: {
        if (indicator != SQLLEN(sizeof(SQL_TIMESTAMP_STRUCT)) || form.scale < 0 || form.scale > 9)
            return -1;
        const auto t = valueAt<SQL_TIMESTAMP_STRUCT>(value);
        *textLength = timestampLength(t, form.scale);
        return putLittle(packedTimestamp(t, form.scale), out);
    }
    default:
        return -1;
    }
}

int packedText(const CellForm& form, const char* packed, qsizetype size, char* out)
{
    switch (form.form) {
    case Form::Int64:
        return integerText(unzigzag(readLittle(packed, size)), out);
    case Form::UInt64:
        return unsignedText(readLittle(packed, size), out);
    case Form::Numeric:
        return numericText(numericOf(readWide(packed, size), form.scale), form.scale, out);
    case Form::Double:
        return doubleText(std::bit_cast<double>(readBits(packed, size, 8)), out);
    case Form::Real:
        return realText(std::bit_cast<float>(quint32(readBits(packed, size, 4))), out);
    case Form::Bit:
        return bitText(static_cast<unsigned char>(readLittle(packed, size)), out);
    case Form::Date:
        return dateText(dateOf(readLittle(packed, size)), out);
    case Form::Timestamp:
        return timestampText(timestampOf(readWide(packed, size), form.scale), form.scale, out);
    default:
        return 0;
    }
}

qint64 packedInteger(const CellForm& form, const char* packed, qsizetype size)
{
    const quint64 v = readLittle(packed, size);
    return form.form == Form::Int64 ? unzigzag(v) : qint64(v);
}

quint64 packedUnsigned(const char* packed, qsizetype size)
{
    return readLittle(packed, size);
}

__int128 packedWide(const CellForm& form, const char* packed, qsizetype size)
{
    const Wide v = readWide(packed, size);
    if (form.form != Form::Numeric)
        return __int128(v);
    // Minus zero is zero, as the numbers compare.
    return (v & 1) ? -__int128(v >> 1) : __int128(v >> 1);
}

double packedDouble(const CellForm& form, const char* packed, qsizetype size)
{
    return form.form == Form::Real ? double(std::bit_cast<float>(quint32(readBits(packed, size, 4))))
                                   : std::bit_cast<double>(readBits(packed, size, 8));
}

int packText(const CellForm& form, const QString& text, char* out)
{
    if (text.size() >= kValueTextRoom)
        return -1;
    char in[kValueTextRoom];
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x80)
            return -1;
        in[i] = char(text[i].unicode());
    }
    const auto size = int(text.size());
    alignas(8) char value[sizeof(SQL_TIMESTAMP_STRUCT) + sizeof(SQL_NUMERIC_STRUCT)];
    SQLLEN indicator = 0;
    qsizetype length = 0;
    if (!readValue(form, in, in + size, value, &indicator))
        return -1;
    const int n = packValue(form, value, indicator, out, &length);
    if (n < 0)
        return -1;
    // Only a text that comes back as it was: "+1", "1.0" or "01" would not.
    char again[kValueTextRoom];
    return packedText(form, out, n, again) == size && std::memcmp(again, in, size_t(size)) == 0 ? n : -1;
}

bool packedTextCanHold(const CellForm& form, const QString& text, bool caseSensitive)
{
    const char* const characters = charactersOf(form);
    const QString compared = caseSensitive ? text : text.toCaseFolded();
    return std::all_of(compared.begin(), compared.end(), [characters](QChar c) {
        return c.unicode() > 0 && c.unicode() < 0x80 && std::strchr(characters, char(c.unicode()));
    });
}

} // namespace dataaccess
