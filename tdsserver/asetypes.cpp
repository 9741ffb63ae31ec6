/*
 * Parses declared ASE column types, maps each onto a TDS 5.0 wire type, and writes the row format
 * token and each row value in that form. parseAseType fills an AseType. writeRowFormat and
 * writeCell both run the same ColumnFormat through wiring, so the declared type, size and prefixes
 * in the format token match the bytes written for every cell. A Cell arrives as an integer, a
 * double or text; numbers, money and dates given as text are parsed here into scaled integers, day
 * counts and time fractions. characterValue, putCharacter and the date and UTF-16 helpers are
 * public so other code can build values the same way.
 */
#include "asetypes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// TDS 5.0 datatype codes (FreeTDS include/freetds/proto.h).
enum Wire : unsigned char {
    // The N codes and the char, binary, numeric and decimal codes carry a one-byte length before
    // each value, with 0 meaning NULL; isVarint1 lists exactly these.
    W_INT1 = 0x30, W_INT2 = 0x34, W_INT4 = 0x38, W_INT8 = 0xbf, W_INTN = 0x26,
    W_FLT8 = 0x3e, W_REAL = 0x3b, W_FLTN = 0x6d, W_MONEY = 0x3c, W_MONEY4 = 0x7a, W_MONEYN = 0x6e,
    W_DATETIME = 0x3d, W_DATETIME4 = 0x3a, W_DATETIMN = 0x6f, W_DATE = 0x31, W_DATEN = 0x7b,
    W_TIME = 0x33, W_TIMEN = 0x93, W_BIT = 0x32, W_CHAR = 0x2f, W_VARCHAR = 0x27,
    W_LONGCHAR = 0xaf, W_BINARY = 0x2d, W_VARBINARY = 0x25, W_LONGBINARY = 0xe1,
    W_NUMERIC = 0x6c, W_DECIMAL = 0x6a, W_TEXT = 0x23, W_IMAGE = 0x22,
    W_BIGDATETIME = 0xbb, W_BIGTIME = 0xbc,
};

// Bytes of a numeric of each precision, sign byte included (FreeTDS
// tds_numeric_bytes_per_prec in src/tds/numeric.c).
const int numericBytes[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9,
                            10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17};

// A column as it is described on the wire: type is a Wire code, and usertype is written unchanged
// into the row format.
struct Wiring {
    unsigned char type;
    int size;          // the size in the row format (or 0 for fixed types)
    int usertype;
};

// ASE's usertype numbers from systypes. FreeTDS acts on 34 (unichar), 35 (univarchar)
// and 80 (timestamp) only; the others are given as ASE's systypes lists them, which is
// not documented in one public table.
Wiring wiring(const ColumnFormat& c)
{
    const AseType& t = c.type;
    const bool n = c.nullable;
    // Each nullable fixed-size kind maps to its N type with the value size, so a zero length byte
    // can mark NULL. The NOT NULL form uses the fixed code with size 0, and writeRowFormat writes
    // no size for it.
    switch (t.kind) {
    case AseKind::TinyInt: return n ? Wiring{W_INTN, 1, 5} : Wiring{W_INT1, 0, 5};
    case AseKind::SmallInt: return n ? Wiring{W_INTN, 2, 6} : Wiring{W_INT2, 0, 6};
    case AseKind::Int: return n ? Wiring{W_INTN, 4, 7} : Wiring{W_INT4, 0, 7};
    case AseKind::BigInt: return n ? Wiring{W_INTN, 8, 43} : Wiring{W_INT8, 0, 43};
    // The size is the byte count for the precision, clamped into 1..38 so the table index stays in
    // range; precision 10 gives numericBytes[10] = 6. Numeric and decimal use one wire type
    // whether nullable or not.
    case AseKind::Numeric: return {W_NUMERIC, numericBytes[std::clamp(t.precision, 1, 38)], 10};
    case AseKind::Decimal: return {W_DECIMAL, numericBytes[std::clamp(t.precision, 1, 38)], 26};
    case AseKind::Float: return n ? Wiring{W_FLTN, 8, 8} : Wiring{W_FLT8, 0, 8};
    case AseKind::Real: return n ? Wiring{W_FLTN, 4, 23} : Wiring{W_REAL, 0, 23};
    case AseKind::Money: return n ? Wiring{W_MONEYN, 8, 11} : Wiring{W_MONEY, 0, 11};
    case AseKind::SmallMoney: return n ? Wiring{W_MONEYN, 4, 21} : Wiring{W_MONEY4, 0, 21};
    // bit always goes as the fixed W_BIT whatever c.nullable says, and writeCell writes 0 for a
    // NULL cell.
    case AseKind::Bit: return {W_BIT, 0, 16};
    // A column of a fixed-length type that allows NULL is variable-length in ASE ("Nulls
    // require variable-length datatypes", Transact-SQL User's Guide), and its values are not
    // padded. It goes as the variable type here, since FreeTDS pads char, unichar and
    // binary data to the column size itself (src/tds/data.c); the wire type ASE uses for
    // such columns is not documented publicly.
    case AseKind::Char:
        // Past 255 characters a one-byte length cannot hold the size, so long char, with four-byte
        // sizes, is used whether the column is nullable or not.
        if (n)
            return t.length > 255 ? Wiring{W_LONGCHAR, t.length, 1} : Wiring{W_VARCHAR, t.length, 1};
        return t.length > 255 ? Wiring{W_LONGCHAR, t.length, 1} : Wiring{W_CHAR, t.length, 1};
    case AseKind::VarChar: return t.length > 255 ? Wiring{W_LONGCHAR, t.length, 2} : Wiring{W_VARCHAR, t.length, 2};
    // unichar and univarchar travel as long binary holding UTF-16 (FreeTDS src/tds/token.c).
    case AseKind::UniChar: return {W_LONGBINARY, t.length * 2, n ? 35 : 34};
    case AseKind::UniVarChar: return {W_LONGBINARY, t.length * 2, 35};
    case AseKind::DateTime: return n ? Wiring{W_DATETIMN, 8, 12} : Wiring{W_DATETIME, 0, 12};
    case AseKind::SmallDateTime: return n ? Wiring{W_DATETIMN, 4, 22} : Wiring{W_DATETIME4, 0, 22};
    case AseKind::Date: return n ? Wiring{W_DATEN, 4, 37} : Wiring{W_DATE, 0, 37};
    case AseKind::Time: return n ? Wiring{W_TIMEN, 4, 38} : Wiring{W_TIME, 0, 38};
    // Nullable or not, one type with a length byte before each value (FreeTDS
    // tds_sybbigtime_get, src/tds/data.c). The usertypes are a guess: FreeTDS does not
    // read them for these types.
    case AseKind::BigDateTime: return {W_BIGDATETIME, 8, 189};
    case AseKind::BigTime: return {W_BIGTIME, 8, 190};
    case AseKind::Binary:
        if (n)
            return t.length > 255 ? Wiring{W_LONGBINARY, t.length, 3} : Wiring{W_VARBINARY, t.length, 3};
        return t.length > 255 ? Wiring{W_LONGBINARY, t.length, 3} : Wiring{W_BINARY, t.length, 3};
    case AseKind::VarBinary: return t.length > 255 ? Wiring{W_LONGBINARY, t.length, 4} : Wiring{W_VARBINARY, t.length, 4};
    // Blob types declare the largest 32-bit size; each value then carries its own four-byte length
    // after the text pointer (see putCharacter).
    case AseKind::Text: return {W_TEXT, 0x7fffffff, 19};
    case AseKind::Image: return {W_IMAGE, 0x7fffffff, 20};
    // unitext to a client that did not ask for it: image holding UTF-16 with usertype 36
    // (see README.md, "bigdatetime, bigtime and unitext").
    case AseKind::UniText: return {W_IMAGE, 0x7fffffff, 36};
    // timestamp is varbinary(8) with usertype 80. FreeTDS's ODBC type naming
    // (odbc_data.c) only knows 80 on BINARY; ASE's own choice of wire type is not documented.
    case AseKind::Timestamp: return {W_VARBINARY, 8, 80};
    }
    // Reached only for a kind value outside the enumerators, since every listed case returns; such
    // a column is described as varchar(255).
    return {W_VARCHAR, 255, 2};
}

// writeRowFormat uses this to choose the one-byte size in the format, and writeCell uses it to
// choose the one-byte length before values. Fixed char and binary are included, so their values
// also travel with a length byte.
bool isVarint1(unsigned char t)
{
    switch (t) {
    case W_INTN: case W_FLTN: case W_MONEYN: case W_DATETIMN: case W_DATEN: case W_TIMEN:
    case W_CHAR: case W_VARCHAR: case W_BINARY: case W_VARBINARY: case W_NUMERIC: case W_DECIMAL:
        return true;
    default:
        return false;
    }
}

// Each byte goes through unsigned char so bytes above 0x7f never reach tolower as negative values.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Days from 1970-01-01 to a civil date (H. Hinnant's algorithm).
long daysFromCivil(long y, unsigned m, unsigned d)
{
    // Counts years from March so the leap day falls at the end of the year; January and February
    // belong to the previous year.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day of the year counted from 1 March: 1 March gives 0, 1 January gives (153 * 10
    // + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// A decimal text ("-12.5", "1e3") scaled to an integer at `scale` digits, rounded.
bool scaledDecimal(const char* p, size_t n, int scale, __int128& out)
{
    // Leading whitespace is skipped. The sign is read once and applied only after rounding, so
    // rounding works on the magnitude.
    std::string s(p, n);
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    std::string digits;
    int pointShift = 0;
    bool seenPoint = false, any = false;
    // Every digit goes into one string, and digits after the point are counted in pointShift:
    // "-12.5" gives digits "125" and pointShift -1. A second point or any other character ends the
    // number.
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
            any = true;
            if (seenPoint)
                --pointShift;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // Text with no digits, such as "" or "abc", fails, and out is left unchanged.
    if (!any)
        return false;
    // An exponent directly after the digits moves the point: "1e3" adds 3 to pointShift.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        pointShift += std::atoi(s.c_str() + i + 1);
    // value = digits * 10^pointShift; we want value * 10^scale
    int shift = pointShift + scale;
    __int128 v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    // A positive shift appends zeros: "1.5" at scale 4 has shift -1 + 4 = 3, giving 15 * 1000 =
    // 15000.
    for (; shift > 0; --shift)
        v *= 10;
    bool roundUp = false;
    // A negative shift drops digits. roundUp ends up holding whether the last dropped digit, the
    // most significant one, is 5 or more. So "-12.5" at scale 0 gives 125 / 10 = 12, rounded to
    // 13, then -13: halves round away from zero.
    for (; shift < 0; ++shift) {
        roundUp = (v % 10) >= 5;
        v /= 10;
    }
    if (roundUp)
        ++v;
    out = negative ? -v : v;
    return true;
}

// Writes a length byte, a sign byte (1 for negative) and the magnitude big-endian in the remaining
// bytes. NULL or unparseable text becomes a zero length, meaning NULL, even for a NOT NULL column.
void putNumeric(Bytes& out, int precision, const Cell& cell, int scale)
{
    __int128 v = 0;
    if (cell.null || !scaledDecimal(cell.text, cell.size, scale, v)) {
        out.u8(0);
        return;
    }
    // The length is the full byte count of the precision, not of the value: precision 10 always
    // gives 6 bytes, one for the sign and five for the magnitude.
    const int bytes = numericBytes[std::clamp(precision, 1, 38)];
    out.u8(static_cast<unsigned>(bytes));
    out.u8(v < 0 ? 1 : 0);
    unsigned __int128 magnitude = v < 0 ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    std::string be(static_cast<size_t>(bytes - 1), '\0');
    // Fills from the last byte backwards so the low byte of the magnitude comes last: 1250 in five
    // bytes is 00 00 00 04 E2.
    for (int k = bytes - 2; k >= 0; --k) {
        be[static_cast<size_t>(k)] = static_cast<char>(magnitude & 0xff);
        magnitude >>= 8;
    }
    out.raw(be);
}

// Microseconds since 1 January of the year 0 for bigdatetime (days from 1900 moved by the
// 693,961 days between them, BIGDATETIME_BIAS in FreeTDS src/tds/convert.c; the Open
// Client Client-Library Reference Manual counts CS_BIGDATETIME from "January 1, 0000"),
// since midnight for bigtime.
void putBigDateTime(Bytes& out, const AseType& t, const Cell& cell)
{
    int days = 0;
    long long micros = 0;
    // A NULL or unparseable value is a zero length byte, whether the column is nullable or not.
    if (cell.null || !parseDateTimeMicros(std::string(cell.text, cell.size), days, micros)) {
        out.u8(0);
        return;
    }
    constexpr long long dayMicros = 86400LL * 1000000;
    // bigtime keeps only the time of day, micros modulo one day. bigdatetime moves the days since
    // 1900 by 693961 and counts microseconds, so 1900-01-01 00:00 gives 693961 * 86400000000.
    const unsigned long long v = t.kind == AseKind::BigTime
                                     ? static_cast<unsigned long long>(micros % dayMicros)
                                     : static_cast<unsigned long long>((days + 693961LL) * dayMicros + micros);
    // A length byte of 8 is always written, then the count little-endian, since both types use a
    // single wire type.
    out.u8(8);
    for (int k = 0; k < 8; ++k)
        out.u8(static_cast<unsigned>((v >> (8 * k)) & 0xff));
}

// Writes datetime, smalldatetime, date and time values. nullable selects the N form with its
// leading length byte; otherwise only the fixed bytes are written.
void putDateParts(Bytes& out, const AseType& t, const Cell& cell, bool nullable)
{
    int days = 0, ms = 0;
    const bool ok = !cell.null && parseDateTimeText(std::string(cell.text, cell.size), days, ms);
    const int size = t.kind == AseKind::DateTime ? 8 : 4;
    // A NULL or unparseable value is a zero length byte when nullable, or else all-zero bytes of
    // the type's size: 8 for datetime, 4 for the rest.
    if (!ok) {
        if (nullable)
            out.u8(0);
        else
            out.raw(std::string(static_cast<size_t>(size), '\0'));
        return;
    }
    if (nullable)
        out.u8(static_cast<unsigned>(size));
    switch (t.kind) {
    case AseKind::DateTime:
        out.i32(days);
        // The time part counts 1/300 second ticks, rounded: 1500 ms gives (4500 + 5) / 10 = 450.
        out.u32(static_cast<uint32_t>((static_cast<long long>(ms) * 3 + 5) / 10));   // 1/300 s
        break;
    case AseKind::SmallDateTime:
        out.u16(static_cast<unsigned>(days));
        // smalldatetime holds 16-bit days and minutes rounded to the nearest: 90000 ms gives
        // (90000 + 30000) / 60000 = 2.
        out.u16(static_cast<unsigned>((ms + 30000) / 60000));
        break;
    case AseKind::Date:
        out.i32(days);
        break;
    default:   // time
        out.u32(static_cast<uint32_t>((static_cast<long long>(ms) * 3 + 5) / 10));
        break;
    }
}

} // namespace

// The type name is the leading letters and underscores of the lowercased text, and the first one
// or two integers inside parentheses are the length, or the precision and scale. "identity"
// anywhere sets the flag. An unknown name returns false and leaves out untouched.
bool parseAseType(const std::string& declared, AseType& out)
{
    std::string d = lower(declared);
    AseType t;
    if (d.find("identity") != std::string::npos)
        t.identity = true;
    size_t end = 0;
    while (end < d.size() && (std::isalpha(static_cast<unsigned char>(d[end])) || d[end] == '_'))
        ++end;
    const std::string name = d.substr(0, end);
    // -1 means no such number was given.
    int a = -1, b = -1;
    const size_t open = d.find('(');
    if (open != std::string::npos) {
        a = std::atoi(d.c_str() + open + 1);
        const size_t comma = d.find(',', open);
        // The second number counts only when its comma comes before the closing parenthesis.
        if (comma != std::string::npos && comma < d.find(')', open))
            b = std::atoi(d.c_str() + comma + 1);
    }
    auto sized = [&](AseKind k, int defaultLength) {
        t.kind = k;
        // A missing or non-positive length falls back to the default: "char" is char(1), "sysname"
        // is varchar(30).
        t.length = a > 0 ? a : defaultLength;
    };
    if (name == "int" || name == "integer") t.kind = AseKind::Int;
    else if (name == "smallint") t.kind = AseKind::SmallInt;
    else if (name == "tinyint") t.kind = AseKind::TinyInt;
    else if (name == "bigint") t.kind = AseKind::BigInt;
    else if (name == "numeric" || name == "decimal" || name == "dec") {
        t.kind = name == "numeric" ? AseKind::Numeric : AseKind::Decimal;
        // Precision is capped at 38 and defaults to 18; scale defaults to 0. "numeric(10,2)" gives
        // 10 and 2, and "dec" gives decimal with 18 and 0.
        t.precision = a > 0 ? std::min(a, 38) : 18;
        t.scale = b >= 0 ? b : 0;
    }
    else if (name == "float" || name == "double") t.kind = AseKind::Float;
    else if (name == "real") t.kind = AseKind::Real;
    else if (name == "money") t.kind = AseKind::Money;
    else if (name == "smallmoney") t.kind = AseKind::SmallMoney;
    else if (name == "bit") t.kind = AseKind::Bit;
    else if (name == "char" || name == "character" || name == "nchar") sized(AseKind::Char, 1);
    else if (name == "varchar" || name == "nvarchar" || name == "sysname") sized(AseKind::VarChar, name == "sysname" ? 30 : 1);
    else if (name == "unichar") sized(AseKind::UniChar, 1);
    else if (name == "univarchar") sized(AseKind::UniVarChar, 1);
    else if (name == "datetime") t.kind = AseKind::DateTime;
    else if (name == "smalldatetime") t.kind = AseKind::SmallDateTime;
    else if (name == "date") t.kind = AseKind::Date;
    else if (name == "time") t.kind = AseKind::Time;
    else if (name == "bigdatetime") t.kind = AseKind::BigDateTime;
    else if (name == "bigtime") t.kind = AseKind::BigTime;
    else if (name == "binary") sized(AseKind::Binary, 1);
    else if (name == "varbinary") sized(AseKind::VarBinary, 1);
    else if (name == "text") t.kind = AseKind::Text;
    else if (name == "image") t.kind = AseKind::Image;
    else if (name == "unitext") t.kind = AseKind::UniText;
    else if (name == "timestamp") { t.kind = AseKind::Timestamp; t.length = 8; }
    else return false;
    out = t;
    return true;
}

// Inverse of the name matching in parseAseType, giving one canonical name per kind; aliases such
// as "integer" or "nchar" come back as "int" and "char".
std::string aseTypeName(const AseType& t)
{
    switch (t.kind) {
    case AseKind::TinyInt: return "tinyint";
    case AseKind::SmallInt: return "smallint";
    case AseKind::Int: return "int";
    case AseKind::BigInt: return "bigint";
    case AseKind::Numeric: return "numeric";
    case AseKind::Decimal: return "decimal";
    case AseKind::Float: return "float";
    case AseKind::Real: return "real";
    case AseKind::Money: return "money";
    case AseKind::SmallMoney: return "smallmoney";
    case AseKind::Bit: return "bit";
    case AseKind::Char: return "char";
    case AseKind::VarChar: return "varchar";
    case AseKind::UniChar: return "unichar";
    case AseKind::UniVarChar: return "univarchar";
    case AseKind::DateTime: return "datetime";
    case AseKind::SmallDateTime: return "smalldatetime";
    case AseKind::Date: return "date";
    case AseKind::Time: return "time";
    case AseKind::BigDateTime: return "bigdatetime";
    case AseKind::BigTime: return "bigtime";
    case AseKind::Binary: return "binary";
    case AseKind::VarBinary: return "varbinary";
    case AseKind::Text: return "text";
    case AseKind::Image: return "image";
    case AseKind::UniText: return "unitext";
    case AseKind::Timestamp: return "timestamp";
    }
    return "varchar";
}

void writeRowFormat(Bytes& out, const std::vector<ColumnFormat>& columns)
{
    // The body is built apart because its byte count must be written before it, as a four-byte
    // length after the token byte 0x61.
    Bytes body;
    body.u16(static_cast<unsigned>(columns.size()));
    for (const ColumnFormat& c : columns) {
        const Wiring w = wiring(c);
        body.str8(c.label);
        body.str8(c.catalog);
        body.str8(c.owner);
        body.str8(c.table);
        body.str8(c.column);
        // Status bits as FreeTDS reads them (tds5_process_result2): 0x10 updatable,
        // 0x20 nullable, 0x40 identity.
        uint32_t status = 0;
        if (c.updatable)
            status |= 0x10;
        if (c.nullable)
            status |= 0x20;
        if (c.type.identity)
            status |= 0x40;
        // Status, then usertype, then the type byte, in this order for each column.
        body.u32(status);
        body.i32(w.usertype);
        body.u8(w.type);
        // After the type byte comes type-specific info: for bigdatetime and bigtime a size of 8
        // and a precision of 6.
        if (w.type == W_BIGDATETIME || w.type == W_BIGTIME) {
            body.u8(8);   // size and precision (tds_sybbigtime_get_info)
            body.u8(6);
        } else if (isVarint1(w.type)) {
            // The size byte is capped at 255; character and binary lengths above 255 have already
            // become long types in wiring.
            body.u8(static_cast<unsigned>(std::min(w.size, 255)));
            if (w.type == W_NUMERIC || w.type == W_DECIMAL) {
                // Numeric and decimal add precision and scale after the size, taken from the
                // declared type.
                body.u8(static_cast<unsigned>(c.type.precision));
                body.u8(static_cast<unsigned>(c.type.scale));
            }
        } else if (w.type == W_TEXT || w.type == W_IMAGE) {
            // Blob and long types declare a four-byte size; blobs then also name their table with
            // a two-byte length.
            body.i32(w.size);
            body.str16(c.table);   // blob columns name their table
        } else if (w.type == W_LONGCHAR || w.type == W_LONGBINARY) {
            body.i32(w.size);
        }
        body.u8(0);   // no locale
    }
    out.u8(0x61);
    out.u32(static_cast<uint32_t>(body.size()));
    out.raw(body.data);
}

void writeCell(Bytes& out, const ColumnFormat& c, const Cell& cell)
{
    // wiring is recomputed from the same ColumnFormat that writeRowFormat used, so the prefixes
    // written here match the declared format.
    const Wiring w = wiring(c);
    const AseType& t = c.type;
    const bool varint = isVarint1(w.type);
    switch (t.kind) {
    case AseKind::TinyInt: case AseKind::SmallInt: case AseKind::Int: case AseKind::BigInt: {
        const int size = t.kind == AseKind::TinyInt ? 1 : t.kind == AseKind::SmallInt ? 2 : t.kind == AseKind::Int ? 4 : 8;
        // Only the nullable N types get a length byte. A NOT NULL column given a NULL cell writes
        // zeros.
        if (varint) {
            if (cell.null) {
                out.u8(0);
                return;
            }
            out.u8(static_cast<unsigned>(size));
        }
        const unsigned long long v = static_cast<unsigned long long>(cell.null ? 0 : cell.integer);
        // Little-endian, cut to the column size: int 300 gives 2C 01 00 00.
        for (int k = 0; k < size; ++k)
            out.u8(static_cast<unsigned>((v >> (8 * k)) & 0xff));
        return;
    }
    case AseKind::Numeric: case AseKind::Decimal:
        putNumeric(out, t.precision, cell, t.scale);
        return;
    case AseKind::Float: case AseKind::Real: {
        const int size = t.kind == AseKind::Float ? 8 : 4;
        if (varint) {
            if (cell.null) {
                out.u8(0);
                return;
            }
            out.u8(static_cast<unsigned>(size));
        }
        if (size == 8) {
            double v = cell.null ? 0 : cell.real;
            // Copies the in-memory bytes of the double; real narrows to float first.
            out.raw(reinterpret_cast<const char*>(&v), 8);
        } else {
            float v = static_cast<float>(cell.null ? 0 : cell.real);
            out.raw(reinterpret_cast<const char*>(&v), 4);
        }
        return;
    }
    case AseKind::Money: case AseKind::SmallMoney: {
        const int size = t.kind == AseKind::Money ? 8 : 4;
        __int128 v = 0;
        // Money is parsed from text at four decimal places: "12.34" gives 123400 units.
        const bool ok = !cell.null && scaledDecimal(cell.text, cell.size, 4, v);
        if (varint) {
            // A NOT NULL money column whose text does not parse is written as zero.
            if (!ok) {
                out.u8(0);
                return;
            }
            out.u8(static_cast<unsigned>(size));
        }
        const long long units = static_cast<long long>(v);
        if (size == 8) {   // high half first, each half little-endian
            out.i32(static_cast<int32_t>(units >> 32));
            out.u32(static_cast<uint32_t>(units & 0xffffffffu));
        } else {
            out.i32(static_cast<int32_t>(units));
        }
        return;
    }
    case AseKind::Bit:
        // Any nonzero integer is sent as 1.
        out.u8(cell.null ? 0 : (cell.integer != 0));
        return;
    case AseKind::Char: case AseKind::VarChar:
        if (cell.null)
            putCharacterNull(out, c);
        else
            putCharacter(out, c, characterValue(c, std::string(cell.text, cell.size)));
        return;
    case AseKind::UniChar: case AseKind::UniVarChar: {
        if (cell.null) {
            // unichar and univarchar travel as long binary, so NULL is a four-byte zero length.
            out.i32(0);
            return;
        }
        std::string utf16 = utf8ToUtf16le(cell.text, cell.size);
        // Only NOT NULL unichar is padded, with UTF-16 spaces up to length * 2 bytes: unichar(3)
        // holding "a" becomes six bytes.
        if (t.kind == AseKind::UniChar && !c.nullable) {
            while (static_cast<int>(utf16.size()) < t.length * 2)
                utf16.append(" \0", 2);
        }
        // An empty value becomes one UTF-16 blank, so it is never a zero length and so never
        // confused with NULL.
        if (utf16.empty())
            utf16.assign(" \0", 2);
        out.i32(static_cast<int32_t>(utf16.size()));
        out.raw(utf16);
        return;
    }
    case AseKind::DateTime: case AseKind::SmallDateTime: case AseKind::Date: case AseKind::Time:
        putDateParts(out, t, cell, varint);
        return;
    case AseKind::BigDateTime: case AseKind::BigTime:
        putBigDateTime(out, t, cell);
        return;
    case AseKind::Binary: case AseKind::VarBinary: case AseKind::Timestamp: {
        if (cell.null) {
            // The NULL marker takes the width of the length field: four bytes for long binary, one
            // byte otherwise.
            if (w.type == W_LONGBINARY)
                out.i32(0);
            else
                out.u8(0);
            return;
        }
        std::string value(cell.text, cell.size);
        // NOT NULL binary is padded with zero bytes to its declared length.
        if (t.kind == AseKind::Binary && !c.nullable && static_cast<int>(value.size()) < t.length)
            value.append(static_cast<size_t>(t.length - static_cast<int>(value.size())), '\0');
        if (value.empty())
            value.assign(1, '\0');   // like the blank of an empty string
        // Values longer than the declared size are cut: a timestamp to 8 bytes.
        if (static_cast<int>(value.size()) > w.size)
            value.resize(static_cast<size_t>(w.size));
        if (w.type == W_LONGBINARY)
            out.i32(static_cast<int32_t>(value.size()));
        else
            out.u8(static_cast<unsigned>(value.size()));
        out.raw(value);
        return;
    }
    case AseKind::Text: case AseKind::Image:
        // Text and image write a NULL as a zero text-pointer length.
        if (cell.null)
            out.u8(0);   // no text pointer: NULL
        else
            putCharacter(out, c, std::string(cell.text, cell.size));
        return;
    case AseKind::UniText:
        if (cell.null)
            out.u8(0);
        else
            putCharacter(out, c, utf8ToUtf16le(cell.text, cell.size));
        return;
    }
}

// Applies the same padding, trimming and cut that writeCell applies to char and varchar values.
std::string characterValue(const ColumnFormat& c, std::string value)
{
    const AseType& t = c.type;
    // ASE pads char NOT NULL and drops trailing blanks from variable-length values;
    // an empty string is one blank (Reference Manual: Building Blocks, "Treatment of
    // blanks"). Values written into the SQLite file by other means get the same here.
    if (t.kind == AseKind::Char && !c.nullable) {
        // char NOT NULL is padded with blanks: char(4) "ab" becomes "ab  ".
        if (static_cast<int>(value.size()) < t.length)
            value.append(static_cast<size_t>(t.length - static_cast<int>(value.size())), ' ');
    } else {
        // Other values lose trailing blanks but keep at least one character: "   " becomes " ",
        // and varchar(5) "ab  " becomes "ab".
        while (value.size() > 1 && value.back() == ' ')
            value.pop_back();
    }
    if (value.empty())
        value = " ";
    // Finally cut to the declared length: char(3) "abcd" becomes "abc".
    if (static_cast<int>(value.size()) > t.length)
        value.resize(static_cast<size_t>(t.length));
    return value;
}

// The NULL marker matches the length field putCharacter would write: one byte for text and
// unitext, four for long char, one otherwise.
void putCharacterNull(Bytes& out, const ColumnFormat& c)
{
    if (c.type.kind == AseKind::Text || c.type.kind == AseKind::UniText)
        out.u8(0);
    else if (wiring(c).type == W_LONGCHAR)
        out.i32(0);
    else
        out.u8(0);
}

void putCharacter(Bytes& out, const ColumnFormat& c, const std::string& value)
{
    // Blob columns go as a text-pointer length of 16, the 16-byte pointer, an all-zero 8-byte
    // timestamp, then a four-byte length and the data.
    if (c.type.kind == AseKind::Text || c.type.kind == AseKind::Image || c.type.kind == AseKind::UniText) {
        out.u8(16);
        out.raw("orvantis-textptr", 16);
        out.raw(std::string(8, '\0'));   // text timestamp
        out.i32(static_cast<int32_t>(value.size()));
        out.raw(value);
        return;
    }
    // Long char takes a four-byte length and the whole value; other character types take a
    // one-byte length and at most 255 bytes, so longer values are cut.
    if (wiring(c).type == W_LONGCHAR)
        out.i32(static_cast<int32_t>(value.size()));
    else
        out.u8(static_cast<unsigned>(std::min<size_t>(value.size(), 255)));
    out.raw(value.data(), wiring(c).type == W_LONGCHAR ? value.size() : std::min<size_t>(value.size(), 255));
}

bool parseDateTimeText(const std::string& s, int& days, int& ms)
{
    long long micros = 0;
    if (!parseDateTimeMicros(s, days, micros))
        return false;
    // Milliseconds are truncated: 123900 microseconds give 123 ms.
    ms = static_cast<int>(micros / 1000);
    return true;
}

// Accepts "YYYY-MM-DD", a time "hh[:mm[:ss]][.frac]", or both separated by a space or "T". A
// missing date means 1900-01-01 and missing time parts mean zero. It fails only when there is
// neither a date nor a leading digit.
bool parseDateTimeMicros(const std::string& s, int& days, long long& micros)
{
    int y = 1900, mo = 1, d = 1, h = 0, mi = 0, sec = 0, frac = 0;
    const char* p = s.c_str();
    auto number = [&p](int maxDigits, int& out) {
        int n = 0, v = 0;
        while (n < maxDigits && std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + (*p++ - '0');
            ++n;
        }
        out = v;
        return n > 0;
    };
    while (*p == ' ')
        ++p;
    // A date is recognised by dashes at positions 4 and 7 of at least ten remaining characters;
    // each ++p then steps over a separator.
    const bool hasDate = std::strlen(p) >= 10 && p[4] == '-' && p[7] == '-';
    if (hasDate) {
        number(4, y);
        ++p;
        number(2, mo);
        ++p;
        number(2, d);
        if (*p == ' ' || *p == 'T')
            ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        number(2, h);
        if (*p == ':') {
            ++p;
            number(2, mi);
        }
        if (*p == ':') {
            ++p;
            number(2, sec);
        }
        // A colon is accepted as well as a point before the fraction.
        if (*p == '.' || *p == ':') {
            ++p;
            const char* start = p;
            number(9, frac);
            int digits = static_cast<int>(p - start);
            // The fraction is scaled to six digits: ".5" becomes 500000, and ".1234567" is cut to
            // 123456.
            for (; digits > 6; --digits)   // past microseconds: cut
                frac /= 10;
            for (; digits < 6; ++digits)
                frac *= 10;
        }
    } else if (!hasDate) {
        return false;
    }
    // Both day counts use the same epoch, which cancels out, so this is days since 1900:
    // 1900-01-02 gives 1, and earlier dates give negative days.
    days = static_cast<int>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - daysFromCivil(1900, 1, 1));
    // 01:02:03.5 gives (3600 + 120 + 3) * 1000000 + 500000 = 3723500000.
    micros = ((h * 60LL + mi) * 60 + sec) * 1000000 + frac;
    return true;
}

// The high bits of each lead byte give the sequence length; any other lead byte becomes U+FFFD.
// The low six bits of each following byte are taken as they stand, and a sequence cut off by the
// end of input uses what is left.
std::string utf8ToUtf16le(const char* p, size_t n)
{
    std::string out;
    out.reserve(n * 2);
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    auto put = [&out](unsigned v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    };
    while (i < n) {
        unsigned c = s[i];
        unsigned cp = 0xfffd;
        size_t extra = 0;
        if (c < 0x80) { cp = c; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; extra = 1; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; extra = 2; }
        else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; extra = 3; }
        ++i;
        for (size_t k = 0; k < extra && i < n; ++k, ++i)
            cp = (cp << 6) | (s[i] & 0x3f);
        // Code points above 0xFFFF become a surrogate pair: U+1F600 gives 0xF600, then D83D and
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xd800 + (cp >> 10));
            put(0xdc00 + (cp & 0x3ff));
        } else {
            put(cp);
        }
    }
    return out;
}
