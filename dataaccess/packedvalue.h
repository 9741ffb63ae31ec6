#pragma once

#include "readingplan.h"

#include <QString>
#include <QtGlobal>
#include <sql.h>

namespace dataaccess {

// How a column's values are kept in the row store. Text is kept as UTF-8 and binary values
// as their bytes; numbers and dates read in their own form (ownFormReading) are kept
// packed, smaller than their text, and made into text only where it is shown, searched,
// written or compared (valuetext.h makes it, as it did when they were kept as text).
struct CellForm {
    using Form = ColumnReading::Form;
    Form form = Form::Utf8;
    int scale = 0;   // numeric: digits after the point; timestamp: fraction digits

    bool packed() const { return form != Form::Utf8 && form != Form::Utf16 && form != Form::Ascii && form != Form::Bytes; }
    bool operator==(const CellForm&) const = default;
};

CellForm cellFormOf(const ColumnReading& reading);

// The most bytes a packed value takes (a numeric's 128-bit magnitude and its sign).
constexpr int kPackedRoom = 17;

// Packs a value as the driver wrote it in the reading's C type, `indicator` its length, at
// `out` (kPackedRoom bytes); the length of its text goes to `textLength`. Returns the bytes
// written; -1 for a size or a structure that is not what was asked for.
int packValue(const CellForm& form, const char* value, SQLLEN indicator, char* out, qsizetype* textLength);

// The text of a packed value at `out` (kValueTextRoom bytes); returns its length.
int packedText(const CellForm& form, const char* packed, qsizetype size, char* out);

// Packs the text of a value, as packedText gives it back: -1 where the text is none that
// packedText makes (the value is then kept as text).
int packText(const CellForm& form, const QString& text, char* out);

// Whether a packed value's text can hold every character of `text`, as a search compares
// them (case folded unless `caseSensitive`): where it cannot, no value of the column
// needs its text made to know that it does not hold it.
bool packedTextCanHold(const CellForm& form, const QString& text, bool caseSensitive);

// Keys that order packed values as their values are ordered, without their text.
qint64 packedInteger(const CellForm& form, const char* packed, qsizetype size);   // Int64, Bit, Date
quint64 packedUnsigned(const char* packed, qsizetype size);  // UInt64
__int128 packedWide(const CellForm& form, const char* packed, qsizetype size);   // Numeric, Timestamp
double packedDouble(const CellForm& form, const char* packed, qsizetype size);   // Double, Real

} // namespace dataaccess
