#pragma once

#include <QString>
#include <QtGlobal>
#include <sql.h>
#include <sqlext.h>

namespace dataaccess {

// The text forms of values read in their own binary form: what the grid shows and what
// is written back. Each writes at `out`, which has room for kValueTextRoom bytes, and
// returns the bytes written. Apart from approximate numbers, the forms are those FreeTDS
// 1.3 gives the same values as text (src/tds/convert.c, src/tds/numeric.c,
// src/odbc/convert_tds2sql.c), so that reading a value natively changes nothing shown.
constexpr int kValueTextRoom = 64;

int integerText(qint64 value, char* out);
int unsignedText(quint64 value, char* out);
// Digits with the structure's scale: "-0.05", "0.50", "12", "0.00"; a minus sign whenever
// the sign says negative, as FreeTDS writes it. -1 when the structure is not one a
// column of that scale can hold (the reader then asks for the driver's text).
int numericText(const SQL_NUMERIC_STRUCT& value, int scale, char* out);
// The shortest text that reads back as the same double (or float): "0.1", "1e+300",
// "3.4028235e+38".
int doubleText(double value, char* out);
int realText(float value, char* out);
int bitText(unsigned char value, char* out);
// yyyy-mm-dd, the year unpadded (strftime's %Y).
int dateText(const SQL_DATE_STRUCT& value, char* out);
// yyyy-mm-dd hh:mm:ss, then a point and the first `fractionDigits` digits of the
// fraction of a second when there are any (datetime: 3, smalldatetime: 0).
int timestampText(const SQL_TIMESTAMP_STRUCT& value, int fractionDigits, char* out);

// The text whose UTF-16 the bytes hold, little-endian as FreeTDS hands over ASE's unichar
// (see columntypes.h, holdsUtf16Bytes); an odd last byte, which no UTF-16 has, is dropped.
QString utf16Text(const char* bytes, qsizetype size);

} // namespace dataaccess
