#include "dataerror.h"

#include <QStringList>

namespace dataaccess {

namespace {
QString describe(const QList<Diagnostic>& diagnostics)
{
    QStringList lines;
    for (const Diagnostic& d : diagnostics)
        lines << QStringLiteral("%1 (SQLSTATE %2)").arg(d.message, d.sqlState);
    return lines.join(QLatin1Char('\n'));
}
}

DataError::DataError(QList<Diagnostic> diagnostics)
    : std::runtime_error(describe(diagnostics).toStdString())
    , m_diagnostics(std::move(diagnostics))
    , m_description(describe(m_diagnostics))
{
}

DataError::DataError(const QString& sqlState, const QString& message)
    : DataError(QList<Diagnostic>{{sqlState, 0, message}})
{
}

QString DataError::sqlState() const
{
    return m_diagnostics.isEmpty() ? QString() : m_diagnostics.first().sqlState;
}

int DataError::nativeCode() const
{
    return m_diagnostics.isEmpty() ? 0 : m_diagnostics.first().nativeCode;
}

DataError explained(const DataError& error, const QString& words)
{
    QList<Diagnostic> said = error.diagnostics();
    said.prepend({error.sqlState(), error.nativeCode(), words});
    return DataError(said);
}

UsageError::UsageError(const QString& message)
    : std::logic_error(message.toStdString())
{
}

} // namespace dataaccess
