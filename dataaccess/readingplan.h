#pragma once

#include "field.h"

#include <QString>
#include <sql.h>

namespace dataaccess {

struct SqlTypeInfo;

// How one column of a result is read: in what C type, into how wide a buffer, and how its
// bytes go into the row store.
struct ColumnReading {
    enum class Form { Utf8, Utf16, Ascii, Bytes, Int64, UInt64, Numeric, Double, Real, Bit, Date, Timestamp };
    Form form = Form::Utf16;
    SQLSMALLINT cType = 0;
    SQLLEN width = 0;   // bytes per bound value; 0: read by SQLGetData
    int scale = 0;      // exact numbers: digits after the point; timestamps: fraction digits
    bool binary = false;
    bool completes = false;   // SQLGetData goes on after what the buffer holds (FreeTDS)
    QString schema;           // the schema the driver names for the column
};

// Where the driver hands values over in their own form (FreeTDS, client charset UTF-8):
// every column bound, text as UTF-8, numbers and dates as numbers and structures.
ColumnReading ownFormReading(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize);

// The driver's text form: UTF-16 for text, ASCII for numbers and dates, bytes for binary;
// long and very wide columns by SQLGetData.
ColumnReading driverTextReading(const SqlTypeInfo& info, const Field& field, SQLLEN displaySize);

} // namespace dataaccess
