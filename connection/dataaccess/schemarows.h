#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace dataaccess {

class Statement;

// The rows of a schema query, read forwards one at a time. Fields are found by their
// OLE DB names ("TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE").
class SchemaRows {
public:
    explicit SchemaRows(std::unique_ptr<Statement> statement);   // positions on the first row
    SchemaRows(SchemaRows&&) noexcept;
    SchemaRows& operator=(SchemaRows&&) noexcept;
    ~SchemaRows();

    bool atEnd() const { return m_atEof; }
    void next();                                              // throws DataError
    std::optional<QString> value(const QString& field) const; // nullopt for NULL
    void close();

private:
    void readRow();

    std::unique_ptr<Statement> m_statement;
    bool m_atEof = true;
    std::optional<QString> m_values[4];
};

} // namespace dataaccess
