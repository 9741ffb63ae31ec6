#include "readingplan.h"

#include "columntypes.h"

#include <algorithm>
#include <sqlext.h>

namespace dataaccess {

namespace {
// Columns wider than this are read by chunked SQLGetData instead of bound buffers (where
// the driver's text is read).
constexpr SQLLEN kLongChars = 4000;
constexpr SQLLEN kLongBytes = 8000;
// Where every column is bound (FreeTDS), the most a text or binary buffer takes: long
// columns, and wide ones, get this much, and a longer value is completed by SQLGetData.
constexpr SQLLEN kBoundBytes = 4096;
// A byte of the server's character set becomes at most three bytes of UTF-8 (a single-byte
// set's characters are all in the Basic Multilingual Plane; so are a double-byte set's),
// and a UTF-16 unit of unichar at most three too.
constexpr SQLLEN kUtf8BytesPerUnit = 3;

// The classes whose values every driver writes as ASCII text: digits, signs, points,
// exponents, dashes and colons.
bool hasAsciiTextForm(TypeClass c)
{
    switch (c) {
    case TypeClass::Integer:
    case TypeClass::ExactNumber:
    case TypeClass::ApproxNumber:
    case TypeClass::Boolean:
    case TypeClass::Date:
    case TypeClass::Time:
    case TypeClass::Timestamp:
        return true;
    default:
        return false;
    }
}

bool namesNumeric(const Field& field)
{
    return field.typeName.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0
        || field.typeName.compare(QLatin1String("decimal"), Qt::CaseInsensitive) == 0;
}
}

// Where the driver hands values over in their own form: every column bound, text as UTF-8
// in room for what its declared size can become in UTF-8, numbers and dates as numbers
// and structures. A fixed-size C type's buffer is exactly its size: a block's values lie
// that far apart, whatever buffer length is given (ODBC's column-wise binding).
ColumnReading ownFormReading(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize)
{
    ColumnReading col;
    col.cType = info.readCType;
    col.binary = info.readCType == SQL_C_BINARY && info.typeClass == TypeClass::Binary;
    const SQLLEN size = field.size > 0 && field.size < qulonglong(kBoundBytes) ? SQLLEN(field.size) : kBoundBytes;
    switch (info.readCType) {
    case SQL_C_CHAR:
        col.form = ColumnReading::Form::Utf8;
        col.completes = true;
        col.width = std::min(std::max(size, displaySize) * kUtf8BytesPerUnit, kBoundBytes) + 1;
        return col;
    case SQL_C_BINARY:
        if (col.binary) {
            col.form = ColumnReading::Form::Bytes;
            col.completes = true;
            col.width = info.isLong ? kBoundBytes : std::max<SQLLEN>(size, 1);
            return col;
        }
        // An exact number: only numeric and decimal come as the structure (money does not).
        if (!namesNumeric(field))
            return driverTextReading(info, field, displaySize);
        col.form = ColumnReading::Form::Numeric;
        col.scale = field.scale;
        col.width = sizeof(SQL_NUMERIC_STRUCT);
        return col;
    case SQL_C_SBIGINT:
        col.form = field.isUnsigned ? ColumnReading::Form::UInt64 : ColumnReading::Form::Int64;
        col.cType = field.isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
        col.width = 8;
        return col;
    case SQL_C_DOUBLE:
        col.form = ColumnReading::Form::Double;
        col.width = 8;
        return col;
    case SQL_C_FLOAT:
        col.form = ColumnReading::Form::Real;
        col.width = sizeof(float);
        return col;
    case SQL_C_BIT:
        col.form = ColumnReading::Form::Bit;
        col.width = 1;
        return col;
    case SQL_C_TYPE_DATE:
        col.form = ColumnReading::Form::Date;
        col.width = sizeof(SQL_DATE_STRUCT);
        return col;
    case SQL_C_TYPE_TIMESTAMP:
        col.form = ColumnReading::Form::Timestamp;
        col.scale = std::clamp<int>(field.scale, 0, 9);
        col.width = sizeof(SQL_TIMESTAMP_STRUCT);
        return col;
    default:
        return driverTextReading(info, field, displaySize);
    }
}

// The driver's text form: UTF-16 for text, ASCII for numbers and dates, bytes for binary.
ColumnReading driverTextReading(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize)
{
    ColumnReading col;
    col.cType = info.textCType;
    col.binary = info.textCType == SQL_C_BINARY;
    const SQLULEN size = field.size;
    if (info.isLong) {
        col.width = 0;
    } else if (col.binary) {
        col.width = size > 0 && SQLLEN(size) <= kLongBytes ? SQLLEN(size) : 0;
    } else {
        // Room for the driver's text form: the display size where it is larger (signs,
        // points, exponents), never too little for a number or a date.
        SQLLEN chars = std::max<SQLLEN>(SQLLEN(size), displaySize);
        if (info.typeClass != TypeClass::Text && info.typeClass != TypeClass::Other)
            chars = std::max<SQLLEN>(chars, 40);
        const SQLLEN unit = col.cType == SQL_C_CHAR ? 1 : SQLLEN(sizeof(SQLWCHAR));
        col.width = chars > 0 && chars <= kLongChars ? (chars + 1) * unit : 0;
    }
    // Numbers, dates and times have ASCII text forms: read as bytes, they skip two
    // conversions (the driver's to UTF-16 and ours back to UTF-8).
    col.form = col.binary ? ColumnReading::Form::Bytes : col.cType == SQL_C_CHAR && hasAsciiTextForm(info.typeClass) ? ColumnReading::Form::Ascii
                                                                                                      : ColumnReading::Form::Utf16;
    if (col.form == ColumnReading::Form::Utf16)
        col.cType = SQL_C_WCHAR;
    return col;
}

} // namespace dataaccess
