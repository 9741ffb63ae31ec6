#include "columnfilter.h"

#include "dataaccess/recordset.h"
#include "dataaccess/valuetext.h"

#include <QByteArrayView>
#include <QCoreApplication>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("ColumnFilter", text);
}
}

QString ColumnFilter::described(const QString& columnName) const
{
    const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
    switch (kind) {
    case Equals:
        return negated ? tr("%1 \u2260 %2").arg(columnName, quoted) : tr("%1 = %2").arg(columnName, quoted);
    case Contains:
        return (negated ? tr("%1 not containing %2") : tr("%1 containing %2")).arg(columnName, quoted);
    case StartsWith:
        return (negated ? tr("%1 not starting with %2") : tr("%1 starting with %2")).arg(columnName, quoted);
    case EmptyOrNull:
        return (negated ? tr("%1 not empty") : tr("%1 empty or NULL")).arg(columnName);
    case IsNull:
        return (negated ? tr("%1 not NULL") : tr("%1 NULL")).arg(columnName);
    }
    return {};
}

ColumnMatch::ColumnMatch(const dataaccess::RecordSet& records, const ColumnFilter& filter)
    : m_records(records)
    , m_filter(filter)
    , m_binary(records.isBinaryColumn(filter.column))
{
    if (!m_binary) {
        const dataaccess::CellForm& form = records.cellForm(filter.column);
        m_packed = form.packed();
        m_comparable = !m_packed || dataaccess::packedTextCanHold(form, filter.text, filter.caseSensitive);
        m_wanted = (filter.caseSensitive ? filter.text : filter.text.toCaseFolded()).toUtf8();
        // An ASCII text found without regard to case can be compared byte by byte, folded.
        m_foldAscii = !filter.caseSensitive
                   && std::all_of(m_wanted.begin(), m_wanted.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return;
    }
    // The grid shows bytes as "0x" and hex digits: the filter's text stands for bytes.
    QString hex = filter.text.trimmed();
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex.remove(0, 2);
    m_comparable = hex.size() % 2 == 0
                && std::all_of(hex.begin(), hex.end(), [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); });
    m_wanted = QByteArray::fromHex(hex.toLatin1());
}

namespace {
char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// `wanted` (ASCII, folded) at `at` in `data`, case folded as ASCII: a million cells are
// compared without making a string of each.
bool foldedAt(const char* data, qsizetype at, const QByteArray& wanted)
{
    for (qsizetype k = 0; k < wanted.size(); ++k)
        if (foldAscii(data[at + k]) != wanted[k])
            return false;
    return true;
}
}

bool ColumnMatch::holds(const char* data, qsizetype size) const
{
    if (!m_comparable)
        return false;
    const qsizetype n = m_wanted.size();
    if (m_foldAscii) {
        switch (m_filter.kind) {
        case ColumnFilter::Equals: return size == n && foldedAt(data, 0, m_wanted);
        case ColumnFilter::StartsWith: return size >= n && foldedAt(data, 0, m_wanted);
        case ColumnFilter::Contains:
            for (qsizetype at = 0; at + n <= size; ++at)
                if (foldedAt(data, at, m_wanted))
                    return true;
            return false;
        default: return false;
        }
    }
    QByteArray folded;
    QByteArrayView value(data, size);
    if (!m_binary && !m_filter.caseSensitive) {
        folded = QString::fromUtf8(data, size).toCaseFolded().toUtf8();
        value = folded;
    }
    switch (m_filter.kind) {
    case ColumnFilter::Equals: return value == QByteArrayView(m_wanted);
    case ColumnFilter::Contains: return value.contains(QByteArrayView(m_wanted));
    case ColumnFilter::StartsWith: return value.startsWith(QByteArrayView(m_wanted));
    default: return false;
    }
}

bool ColumnMatch::rowMatches(int row) const
{
    const dataaccess::CellRef cell = m_records.cell(row, m_filter.column);
    bool match = false;
    switch (m_filter.kind) {
    case ColumnFilter::IsNull: match = cell.null; break;
    case ColumnFilter::EmptyOrNull: match = cell.null || (!m_packed && cell.size == 0); break;
    default:
        if (!cell.null && m_comparable) {
            char buffer[dataaccess::kValueTextRoom];
            const dataaccess::CellRef text = m_packed ? m_records.cellText(row, m_filter.column, buffer) : cell;
            match = holds(text.data, text.size);
        }
        break;
    }
    return match != m_filter.negated;
}
