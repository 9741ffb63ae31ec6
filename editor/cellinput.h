#pragma once

#include "dataaccess/field.h"

#include <QString>
#include <QVariant>

// What the user typed into a cell, checked against its column.
struct CellInput {
    QVariant value;   // to bind: QString in the server's text form, QByteArray for binary
    QString error;    // empty when the text fits; else names the column and the problem
};

// Never a partial parse: "99***7" is refused, not read as 99. Empty text stays empty
// text in a character column (NULL is set apart from typing). Refuses text that cannot be
// the column's value: letters in a number, an impossible date, more digits than the
// column's precision or scale, a value out of an integer type's range, text longer than
// the column (in bytes where the server counts bytes). Booleans take 0/1 and true/false,
// binary columns take hex ("0x" optional); dates and times the forms of dateinput.h, kept
// as "yyyy-mm-dd hh:mm:ss". A message quotes at most the text's start.
CellInput parseCellInput(const dataaccess::Field& field, const QString& text);
