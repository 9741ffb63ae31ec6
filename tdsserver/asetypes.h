#pragma once

#include "bytes.h"

#include <string>
#include <vector>

// ASE column types as declared in the SQLite schema ("numeric(10,2)", "univarchar(20)",
// "int identity", "timestamp" ...), and how each travels in TDS 5.0.
enum class AseKind {
    TinyInt, SmallInt, Int, BigInt, Numeric, Decimal, Float, Real, Money, SmallMoney, Bit,
    Char, VarChar, UniChar, UniVarChar, DateTime, SmallDateTime, Date, Time, BigDateTime, BigTime,
    Binary, VarBinary, Text, Image, UniText, Timestamp,
};

struct AseType {
    AseKind kind = AseKind::VarChar;
    int length = 255;      // characters for (uni)char types, bytes for binary types
    int precision = 0;
    int scale = 0;
    bool identity = false;
};

// False when the declaration names no ASE type this server knows.
bool parseAseType(const std::string& declared, AseType& out);
// The ASE type name, "numeric", "univarchar" ... (without length or "identity").
std::string aseTypeName(const AseType& type);

// One column of a row format (ROWFMT2) and how its values are written.
struct ColumnFormat {
    std::string label;
    std::string catalog, owner, table, column;   // base names, empty unless asked for
    AseType type;
    bool nullable = true;
    bool updatable = false;
};

// A value to write: what the kind of the column needs is filled.
struct Cell {
    bool null = true;
    long long integer = 0;
    double real = 0;
    const char* text = nullptr;   // text, numbers as text, dates as text, or blob bytes
    size_t size = 0;
};

void writeRowFormat(Bytes& out, const std::vector<ColumnFormat>& columns);
void writeCell(Bytes& out, const ColumnFormat& column, const Cell& cell);

// A char or varchar value as the column gives it (padded or trimmed, cut at its length);
// and the value of a character, text or image column written as the column travels.
std::string characterValue(const ColumnFormat& column, std::string value);
void putCharacter(Bytes& out, const ColumnFormat& column, const std::string& value);
void putCharacterNull(Bytes& out, const ColumnFormat& column);

// Storage helpers shared with the catalog: dates as ASE counts them, days from 1 January
// 1900 and the time of day to the millisecond or (the stored form of bigdatetime and
// bigtime) to the microsecond.
bool parseDateTimeText(const std::string& text, int& days, int& milliseconds);
bool parseDateTimeMicros(const std::string& text, int& days, long long& microseconds);
std::string utf8ToUtf16le(const char* p, size_t n);
