#include "plaindialect.h"

namespace dataaccess {

PlainDialect::PlainDialect(const QString& quoteChar)
    : m_quote(quoteChar.trimmed())
{
}

QString PlainDialect::quote(const QString& name) const
{
    if (m_quote.isEmpty())
        return name;
    QString inner = name;
    inner.replace(m_quote, m_quote + m_quote);
    return m_quote + inner + m_quote;
}

} // namespace dataaccess
