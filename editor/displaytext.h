#pragma once

#include <QString>
#include <QVariant>

// A value as the grid shows it and as it is typed back: bytes as "0x" and hex digits,
// text as it is. NULL is no text (the grid paints it apart).
QString shownValue(const QVariant& value);

// A value in a message: NULL by name, at most the start of a long one.
QString valueInMessage(const QVariant& value);
