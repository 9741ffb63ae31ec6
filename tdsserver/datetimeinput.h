#pragma once

#include "asetypes.h"

#include <optional>
#include <string>

// Date and time literals as ASE reads them into datetime and smalldatetime columns, and
// the text the server keeps them as in the SQLite file. Sources: README.md ("Dates and
// times").
namespace datetimeinput {

enum class DateOrder { MDY, DMY, YMD, YDM, MYD, DYM };
bool parseDateOrder(const std::string& text, DateOrder& out);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
long daysFromCivil(long y, unsigned m, unsigned d);
void civilFromDays(long z, int& y, int& m, int& d);

// The stored form of a literal for a column of `kind`: "YYYY-MM-DD hh:mm:ss.fff" at
// 1/300 s (datetime), "YYYY-MM-DD hh:mm:ss" to the minute (smalldatetime),
// "YYYY-MM-DD hh:mm:ss.ffffff" (bigdatetime), "hh:mm:ss.ffffff" (bigtime) and the forms
// of date and time; nothing when ASE would refuse the literal.
std::optional<std::string> toStorage(const std::string& literal, AseKind kind, DateOrder order = DateOrder::MDY);

} // namespace datetimeinput
