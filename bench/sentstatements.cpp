#include "sentstatements.h"

#include <QByteArrayView>

#include <cctype>

SentStatements::SentStatements(const QString& wireLog)
    : m_file(wireLog)
{
    if (m_file.open(QIODevice::ReadOnly))
        m_file.seek(m_file.size());
}

namespace {
// The statement of a request's line ("QUERY ..." or "LANGUAGE ..."); empty for other lines.
QByteArrayView statementOf(QByteArrayView line)
{
    for (QByteArrayView kind : {QByteArrayView("QUERY "), QByteArrayView("LANGUAGE ")})
        if (line.startsWith(kind))
            return line.sliced(kind.size()).trimmed();
    return {};
}

QString firstWord(QByteArrayView statement)
{
    const qsizetype space = statement.indexOf(' ');
    return QString::fromUtf8(space < 0 ? statement : statement.first(space)).toUpper();
}

// "commit" as a word of its own, in any case.
bool isCommit(QByteArrayView statement)
{
    const QByteArray lower = statement.toByteArray().toLower();
    const auto wordChar = [&lower](qsizetype i) {
        return i >= 0 && i < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[i])) || lower[i] == '_');
    };
    for (qsizetype at = lower.indexOf("commit"); at >= 0; at = lower.indexOf("commit", at + 1))
        if (!wordChar(at - 1) && !wordChar(at + 6))
            return true;
    return false;
}
} // namespace

bool SentStatements::readToCommit()
{
    const QByteArray added = m_file.readAll();
    for (qsizetype start = 0, end = 0; (end = added.indexOf('\n', start)) >= 0; start = end + 1) {
        const QByteArrayView statement = statementOf(QByteArrayView(added).sliced(start, end - start));
        if (statement.isEmpty())
            continue;
        if (isCommit(statement))
            return true;
        ++m_statements[firstWord(statement)];
    }
    return false;
}
