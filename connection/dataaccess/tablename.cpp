#include "tablename.h"

#include <QRegularExpression>

namespace dataaccess {

QString tableNamedIn(const QString& statement)
{
    static const QRegularExpression select(
        QStringLiteral(R"re(^\s*select\s+\*\s+from\s+(?:\[((?:[^\]]|\]\])*)\]|"((?:[^"]|"")*)"|`((?:[^`]|``)*)`|([A-Za-z_#@][\w#@$]*))\s*;?\s*$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = select.match(statement);
    if (!m.hasMatch())
        return {};
    if (m.capturedLength(1) > 0)
        return m.captured(1).replace(QLatin1String("]]"), QLatin1String("]"));
    if (m.capturedLength(2) > 0)
        return m.captured(2).replace(QLatin1String("\"\""), QLatin1String("\""));
    if (m.capturedLength(3) > 0)
        return m.captured(3).replace(QLatin1String("``"), QLatin1String("`"));
    return m.captured(4);
}

} // namespace dataaccess
