#pragma once

#include "field.h"

#include <sql.h>
#include <sqlext.h>

namespace dataaccess {

// What a column holds, as far as reading, comparing and typing values goes.
enum class TypeClass { Text, Binary, Integer, ExactNumber, ApproxNumber, Boolean, Date, Time, Timestamp, Other };

// How values of one SQL type travel.
// - readCType: what the reader binds them as where the driver hands values over in their
//   own form (the FreeTDS path): text as UTF-8, numbers, dates and times as numbers and
//   structures, kept packed (packedvalue.h) and formatted by the program itself where
//   their text is wanted (valuetext.h). Elsewhere the reader asks
//   for the driver's text form (textCType).
// - textCType: the driver's text form: UTF-16 for text, ASCII bytes for numbers and dates,
//   bytes for binary data.
// - writeCType: what written values are bound as: text (UTF-16) or bytes.
// - isLong: read in chunks, never compared.
struct SqlTypeInfo {
    SQLSMALLINT sqlType;
    SQLSMALLINT readCType;
    SQLSMALLINT textCType;
    SQLSMALLINT writeCType;
    TypeClass typeClass;
    bool isLong;
};

const SqlTypeInfo& sqlTypeInfo(short sqlType);

// The class of a described column. A driver may report booleans as varchar(5); the type
// name tells them apart.
TypeClass typeClass(const Field& field);

// Whether the column's values are bytes (QByteArray) rather than text.
bool isBinary(const Field& field);

// ASE's unitext, which FreeTDS 1.3 describes as image and hands over as the bytes of its
// UTF-16 (it has no ODBC type for it, src/odbc/odbc_data.c): read as bytes, held and
// written as the text they are. Known by the table's catalog, which names the type.
bool holdsUtf16Bytes(const Field& field);

} // namespace dataaccess
