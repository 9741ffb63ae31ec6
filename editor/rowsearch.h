#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace dataaccess {
class RecordSet;
}

// Finds a text in a record set's values as the grid shows them (binary values as their
// "0x" hex form; NULL is no text), without regard to case unless asked. Reads the stored
// bytes in place: an ASCII text is matched byte for byte, case folded as ASCII. A column of
// packed numbers or dates whose text cannot hold the text searched for is passed over;
// elsewhere their text is made, one value at a time, on the stack.
class RowSearch {
public:
    RowSearch(const dataaccess::RecordSet& records, const QString& text, bool caseSensitive);

    bool isEmpty() const { return m_text.isEmpty(); }
    bool cellMatches(int row, int column) const;
    bool rowMatches(int row) const;

private:
    bool textMatches(const char* data, qsizetype size) const;
    bool hexMatches(const char* data, qsizetype size) const;

    const dataaccess::RecordSet& m_records;
    QString m_text;
    QByteArray m_utf8;        // folded when the search is case-blind and the text is ASCII
    bool m_ascii = true;
    bool m_caseSensitive = false;
    QByteArray m_hex;          // the text as hex digits (upper case), when it can be one
    std::vector<bool> m_never;   // per column: no value's text can hold the text
    bool m_anyBytes = false;   // the text is "0x" alone: every value of bytes holds it
};
