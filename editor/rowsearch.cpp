#include "rowsearch.h"

#include "dataaccess/recordset.h"
#include "dataaccess/valuetext.h"
#include "editor/asciifold.h"

#include <QByteArrayView>
#include <QtAlgorithms>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
}

RowSearch::RowSearch(const dataaccess::RecordSet& records, const QString& text, bool caseSensitive)
    : m_records(records)
    , m_text(text)
    , m_caseSensitive(caseSensitive)
{
    m_utf8 = text.toUtf8();
    m_ascii = std::all_of(m_utf8.begin(), m_utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (m_ascii && !caseSensitive)
        std::transform(m_utf8.begin(), m_utf8.end(), m_utf8.begin(), foldAscii);
    QString hex = text.trimmed().toUpper();
    if (hex.startsWith(QLatin1String("0X")))
        hex.remove(0, 2);
    if (!hex.isEmpty() && std::all_of(hex.begin(), hex.end(), [](QChar c) { return c.isDigit() || (c >= u'A' && c <= u'F'); }))
        m_hex = hex.toLatin1();
    for (int c = 0; c < records.fieldCount(); ++c) {
        const dataaccess::CellForm& form = records.cellForm(c);
        m_never.push_back(form.packed() && !dataaccess::packedTextCanHold(form, text, caseSensitive));
    }
    m_anyBytes = m_hex.isEmpty() && !text.trimmed().compare(QLatin1String("0x"), Qt::CaseInsensitive);
}

bool RowSearch::textMatches(const char* data, qsizetype size) const
{
    if (!m_ascii)
        return QString::fromUtf8(data, size).contains(m_text, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    const QByteArrayView haystack(data, size);
    if (m_caseSensitive)
        return haystack.contains(QByteArrayView(m_utf8));
    // Where the first byte is, lowered, is found eight bytes at a time; the rest compared
    // there.
    const qsizetype last = size - m_utf8.size();   // the last place the text can begin at
    const auto matchesAt = [&](qsizetype i) {
        qsizetype k = 1;
        while (k < m_utf8.size() && foldAscii(data[i + k]) == m_utf8[k])
            ++k;
        return k == m_utf8.size();
    };
    const quint64 first = asciifold::kOnes * static_cast<unsigned char>(m_utf8.front());
    qsizetype i = 0;
    for (; i <= last && i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        for (quint64 found = asciifold::zeroBytes(asciifold::lower(qFromLittleEndian(word)) ^ first); found;
             found &= found - 1) {
            const qsizetype at = i + qCountTrailingZeroBits(found) / 8;
            if (at <= last && matchesAt(at))
                return true;
        }
    }
    for (; i <= last; ++i)
        if (foldAscii(data[i]) == m_utf8.front() && matchesAt(i))
            return true;
    return false;
}

// The grid shows bytes as "0x" and two upper-case hex digits a byte.
bool RowSearch::hexMatches(const char* data, qsizetype size) const
{
    if (m_hex.isEmpty())
        return m_anyBytes;
    // Row versions and keys are short: their digits are written on the stack.
    constexpr qsizetype kShort = 64;
    if (size > kShort)
        return QByteArray(data, size).toHex().toUpper().contains(m_hex);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[2 * kShort];
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        digits[2 * i] = kDigits[byte >> 4];
        digits[2 * i + 1] = kDigits[byte & 15];
    }
    return QByteArrayView(digits, 2 * size).contains(QByteArrayView(m_hex));
}

bool RowSearch::cellMatches(int row, int column) const
{
    if (m_text.isEmpty())
        return true;
    if (m_never[size_t(column)])
        return false;
    char buffer[dataaccess::kValueTextRoom];
    const dataaccess::CellRef cell = m_records.cellText(row, column, buffer);
    if (cell.null)
        return false;
    return m_records.isBinaryColumn(column) ? hexMatches(cell.data, cell.size) : textMatches(cell.data, cell.size);
}

bool RowSearch::rowMatches(int row) const
{
    for (int c = 0; c < m_records.fieldCount(); ++c)
        if (cellMatches(row, c))
            return true;
    return false;
}
