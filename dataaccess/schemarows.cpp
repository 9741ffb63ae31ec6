#include "schemarows.h"

#include "dataerror.h"
#include "statement.h"

namespace dataaccess {

namespace {
// The ODBC result of SQLTables holds these in columns 1 to 4.
constexpr const char* fieldNames[4] = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
}

SchemaRows::SchemaRows(std::unique_ptr<Statement> statement)
    : m_statement(std::move(statement))
{
    readRow();
}

SchemaRows::SchemaRows(SchemaRows&&) noexcept = default;
SchemaRows& SchemaRows::operator=(SchemaRows&&) noexcept = default;
SchemaRows::~SchemaRows() = default;

SchemaRows::Row SchemaRows::fetchRow()
{
    Row row;
    m_atEof = !m_statement || !m_statement->isOpen() || !m_statement->fetch();
    for (int i = 0; i < 4; ++i)
        row[size_t(i)] = m_atEof ? std::nullopt : m_statement->text(SQLUSMALLINT(i + 1));
    return row;
}

void SchemaRows::readRow()
{
    if (!m_readAhead) {
        m_values = fetchRow();
        return;
    }
    if (!m_ahead.isEmpty()) {
        m_values = m_ahead.takeFirst();
        return;
    }
    m_atEof = true;
    m_values = {};
    if (m_readError)
        std::rethrow_exception(std::exchange(m_readError, nullptr));
}

void SchemaRows::readAll()
{
    if (m_readAhead || m_atEof)
        return;
    const bool atEnd = m_atEof;
    try {
        for (;;) {
            Row row = fetchRow();
            if (m_atEof)
                break;
            m_ahead << std::move(row);
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        m_readError = std::current_exception();
    }
    m_atEof = atEnd;
    m_readAhead = true;
    if (m_statement)
        m_statement->free();
}

void SchemaRows::next()
{
    if (m_atEof)
        throw DataError(QStringLiteral("HY109"),
                        QStringLiteral("Either BOF or EOF is True: there is no current row."));
    readRow();
}

std::optional<QString> SchemaRows::value(const QString& field) const
{
    for (int i = 0; i < 4; ++i) {
        if (field.compare(QLatin1String(fieldNames[i]), Qt::CaseInsensitive) == 0) {
            if (m_atEof)
                throw DataError(QStringLiteral("HY109"),
                                QStringLiteral("Either BOF or EOF is True: there is no current row."));
            return m_values[size_t(i)];
        }
    }
    throw UsageError(QStringLiteral("The schema rows have no field \"%1\".").arg(field));
}

void SchemaRows::close()
{
    if (m_statement)
        m_statement->free();
    m_ahead.clear();
    m_readError = nullptr;
    m_atEof = true;
}

} // namespace dataaccess
