#include "tablename.h"

#include <QRegularExpression>

namespace dataaccess {

namespace {
// One part of a name: bracketed, double-quoted, back-quoted or bare; its five captures.
const QString kPart = QStringLiteral(R"re((?:\[((?:[^\]]|\]\])*)\]|"((?:[^"]|"")*)"|`((?:[^`]|``)*)`|([A-Za-z_#@][\w#@$]*)))re");

QString partOf(const QRegularExpressionMatch& m, int first)
{
    if (m.capturedLength(first) > 0)
        return m.captured(first).replace(QLatin1String("]]"), QLatin1String("]"));
    if (m.capturedLength(first + 1) > 0)
        return m.captured(first + 1).replace(QLatin1String("\"\""), QLatin1String("\""));
    if (m.capturedLength(first + 2) > 0)
        return m.captured(first + 2).replace(QLatin1String("``"), QLatin1String("`"));
    return m.captured(first + 3);
}
}

NamedTable tableNamedIn(const QString& statement)
{
    static const QRegularExpression select(QStringLiteral(R"re(^\s*select\s+\*\s+from\s+(?:%1\s*\.\s*)?%1\s*;?\s*$)re").arg(kPart),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = select.match(statement);
    if (!m.hasMatch())
        return {};
    const QString owner = partOf(m, 1);
    return {owner, partOf(m, 5)};
}

} // namespace dataaccess
