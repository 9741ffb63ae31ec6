#include "serverwords.h"

#include "dataaccess/dataerror.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// The length of the bracketed names at the start of a driver's message; 0 for none.
qsizetype namesBefore(const QString& message)
{
    qsizetype end = 0;
    while (end < message.size() && message.at(end) == QLatin1Char('[')) {
        const qsizetype close = message.indexOf(QLatin1Char(']'), end);
        if (close < 0)
            break;
        end = close + 1;
    }
    return end;
}
}

QString serverSaid(const dataaccess::DataError& error)
{
    QStringList lines;
    bool fromDriver = false;
    for (const dataaccess::Diagnostic& d : error.diagnostics()) {
        const qsizetype names = namesBefore(d.message);
        fromDriver = fromDriver || names > 0;
        lines << QStringLiteral("%1 (SQLSTATE %2)").arg(d.message.mid(names), d.sqlState);
    }
    const QString said = lines.join(QLatin1Char('\n'));
    return fromDriver ? QCoreApplication::translate("ServerWords", "The server said: %1").arg(said) : said;
}
