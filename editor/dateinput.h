#pragma once

#include "dataaccess/columntypes.h"

#include <QString>

// A date, a time of day, or both, as the user typed them into a cell, in the form the
// cell then holds: "yyyy-mm-dd", "hh:mm:ss[.f]", "yyyy-mm-dd hh:mm:ss[.f]".
struct DateTimeInput {
    QString value;          // empty when refused
    QString why;            // refused: what follows "... is not a date", e.g. ": April has 30 days."
    bool tooFine = false;   // refused: more fractional-second digits than `fractionDigits`
};

// `kind` is Date, Time or Timestamp; `fractionDigits` how many the column keeps (0: any).
// Dates in the forms the Transact-SQL User's Guide ("Entering dates") says no dateformat
// or language setting changes: eight digits, year first (20240415), and a month by its
// English name or three-letter abbreviation, any case, before or after the day
// (Apr 15 2024, April 15, 2024, 15 apr 2024); and a four-digit year first with "-", "/"
// or "." between the parts (2024-4-15, 2024/04/15), which the guide lists under the ymd
// setting. All are read here, year, month, day, and the cell's form goes to ASE as eight
// digits (AseDialect::bound), so the session's settings never read them another way. A
// four-digit year always: a two-digit one would be a guess at the century. Times as
// "Entering times" gives them, but for the colon before milliseconds:
// h[h]:mm[:ss[.f]], AM or PM after it where wanted.
DateTimeInput readDateTime(const QString& text, dataaccess::TypeClass kind, int fractionDigits);
