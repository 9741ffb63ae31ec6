#pragma once

#include <QList>
#include <QString>
#include <array>
#include <exception>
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

    // Reads the rows still to come into memory and lets the statement go, so that the rows
    // can be walked where the connection cannot be used (on the window's thread while its
    // worker waits): next() then moves through them, and meets an error that ended the
    // reading where the reading met it.
    void readAll();

    bool atEnd() const { return m_atEof; }
    void next();                                              // throws DataError
    std::optional<QString> value(const QString& field) const; // nullopt for NULL
    void close();

private:
    using Row = std::array<std::optional<QString>, 4>;
    void readRow();
    Row fetchRow();   // the statement's next row; m_atEof when there is none

    std::unique_ptr<Statement> m_statement;
    bool m_atEof = true;
    Row m_values;
    // After readAll(): the rows after the current one, and what ended the reading.
    QList<Row> m_ahead;
    std::exception_ptr m_readError;
    bool m_readAhead = false;
};

} // namespace dataaccess
