#include "columntypes.h"

#include <sqlucode.h>

namespace dataaccess {

namespace {
constexpr SQLSMALLINT W = SQL_C_WCHAR, C = SQL_C_CHAR, B = SQL_C_BINARY;

// Exact numbers are read natively as SQL_C_BINARY: FreeTDS 1.3 gives a numeric column
// asked for as binary as an SQL_NUMERIC_STRUCT with the column's own precision and scale
// (odbc_tds2sql in src/odbc/convert_tds2sql.c), whereas SQL_C_NUMERIC comes at scale 0
// there. The reader checks the structure it gets before it trusts it.
// Written values go as text (UTF-16) whatever they are read as: the server parses them.
constexpr SqlTypeInfo kTypes[] = {
    {SQL_CHAR, C, W, W, TypeClass::Text, false},
    {SQL_VARCHAR, C, W, W, TypeClass::Text, false},
    {SQL_WCHAR, C, W, W, TypeClass::Text, false},
    {SQL_WVARCHAR, C, W, W, TypeClass::Text, false},
    {SQL_LONGVARCHAR, C, W, W, TypeClass::Text, true},
    {SQL_WLONGVARCHAR, C, W, W, TypeClass::Text, true},
    {SQL_BINARY, B, B, B, TypeClass::Binary, false},
    {SQL_VARBINARY, B, B, B, TypeClass::Binary, false},
    {SQL_LONGVARBINARY, B, B, B, TypeClass::Binary, true},
    {SQL_TINYINT, SQL_C_SBIGINT, C, W, TypeClass::Integer, false},
    {SQL_SMALLINT, SQL_C_SBIGINT, C, W, TypeClass::Integer, false},
    {SQL_INTEGER, SQL_C_SBIGINT, C, W, TypeClass::Integer, false},
    {SQL_BIGINT, SQL_C_SBIGINT, C, W, TypeClass::Integer, false},
    {SQL_DECIMAL, B, C, W, TypeClass::ExactNumber, false},
    {SQL_NUMERIC, B, C, W, TypeClass::ExactNumber, false},
    {SQL_REAL, SQL_C_FLOAT, C, W, TypeClass::ApproxNumber, false},
    {SQL_FLOAT, SQL_C_DOUBLE, C, W, TypeClass::ApproxNumber, false},
    {SQL_DOUBLE, SQL_C_DOUBLE, C, W, TypeClass::ApproxNumber, false},
    {SQL_BIT, SQL_C_BIT, C, W, TypeClass::Boolean, false},
    {SQL_TYPE_DATE, SQL_C_TYPE_DATE, C, W, TypeClass::Date, false},
    {SQL_DATE, SQL_C_TYPE_DATE, C, W, TypeClass::Date, false},
    // A TIME_STRUCT has no fraction of a second; the driver's text form is read instead.
    {SQL_TYPE_TIME, C, C, W, TypeClass::Time, false},
    {SQL_TIME, C, C, W, TypeClass::Time, false},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, C, W, TypeClass::Timestamp, false},
    {SQL_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, C, W, TypeClass::Timestamp, false},
};
// Types the table does not know (ASE's time of day comes as SQL_SS_TIME2 from FreeTDS)
// are read as the driver's text.
constexpr SqlTypeInfo kOther = {0, C, W, W, TypeClass::Other, false};
}

const SqlTypeInfo& sqlTypeInfo(short sqlType)
{
    for (const SqlTypeInfo& t : kTypes)
        if (t.sqlType == sqlType)
            return t;
    return kOther;
}

TypeClass typeClass(const Field& field)
{
    if (field.typeName.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0
        || field.typeName.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0)
        return TypeClass::Boolean;
    if (holdsUtf16Bytes(field))
        return TypeClass::Text;
    return sqlTypeInfo(field.sqlType).typeClass;
}

bool isBinary(const Field& field)
{
    return sqlTypeInfo(field.sqlType).writeCType == SQL_C_BINARY && !holdsUtf16Bytes(field);
}

bool holdsUtf16Bytes(const Field& field)
{
    return sqlTypeInfo(field.sqlType).typeClass == TypeClass::Binary
        && field.typeName.compare(QLatin1String("unitext"), Qt::CaseInsensitive) == 0;
}

} // namespace dataaccess
