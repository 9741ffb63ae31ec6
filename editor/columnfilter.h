#pragma once

#include <QByteArray>
#include <QString>

namespace dataaccess {
class RecordSet;
}

// What one column of a shown row must hold: a value as the grid shows it (binary values
// as "0x" and hex digits), or no value.
struct ColumnFilter {
    enum Kind { Equals, Contains, StartsWith, EmptyOrNull, IsNull };
    int column = -1;
    Kind kind = Equals;
    QString text;               // Equals, Contains, StartsWith
    bool caseSensitive = true;
    bool negated = false;       // the rows where it does not hold

    bool operator==(const ColumnFilter&) const = default;
    // As the status line lists it: `city = "Oslo"`, `name not containing "an"`.
    QString described(const QString& columnName) const;
};

// A column filter matched against a record set's stored values in place; packed numbers
// and dates by their text, made on the stack, unless no such text can hold the filter's.
class ColumnMatch {
public:
    ColumnMatch(const dataaccess::RecordSet& records, const ColumnFilter& filter);
    bool rowMatches(int row) const;

private:
    bool holds(const char* data, qsizetype size) const;

    const dataaccess::RecordSet& m_records;
    ColumnFilter m_filter;
    QByteArray m_wanted;   // UTF-8 text; for a binary column, the bytes the hex digits stand for
    bool m_binary = false;
    bool m_comparable = true;   // a binary column's text that is no hex, or one no packed value's text holds
    bool m_foldAscii = false;   // case-blind and ASCII: compared in place, folded
    bool m_packed = false;      // numbers or dates kept packed: their text is never empty
};
