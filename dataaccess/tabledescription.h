#pragma once

#include "field.h"
#include "serverdialect.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace dataaccess {

struct Session;

// The table a record set's rows belong to, and what writing a row of it needs: its name
// as statements write it, the columns that identify a row (its key, or without one every
// column that compares exactly), the row version, and which columns can be changed.
// Taken from the driver's description of the result and from the table's catalog.
class TableDescription {
public:
    TableDescription() = default;
    // `fields` as the result describes them; `schemaOf(column)` the schema the driver names
    // for a column; `dialect` the session's server's. A catalog the driver cannot give
    // leaves that knowledge out.
    static TableDescription read(const std::shared_ptr<Session>& session,
                                 std::shared_ptr<const ServerDialect> dialect, const QString& source,
                                 std::vector<Field> fields, const std::function<QString(int)>& schemaOf);

    const std::vector<Field>& fields() const { return m_fields; }
    const Field& field(int column) const { return m_fields[size_t(column)]; }
    int fieldCount() const { return int(m_fields.size()); }

    QString table() const { return m_table; }      // unquoted; empty when no single table
    QString target() const { return m_target; }    // quoted, owner-qualified where known
    QString quote(const QString& name) const { return m_dialect->quote(name); }
    const ServerDialect& dialect() const { return *m_dialect; }
    bool hasKey() const { return m_hasKey; }
    int rowVersion() const { return m_rowVersion; }   // -1 without one
    // The table's columns, in result order (columns from elsewhere left out).
    QList<int> tableColumns() const;
    // What finds a row: its key, or without one every column that compares exactly.
    QList<int> identifyingColumns() const;
    // The column cannot be written, for the reason given.
    void makeReadOnly(int column, const QString& why);
    // Why no row of the result can be written; empty when rows can be written.
    QString whyNotWritable() const { return m_whyNotWritable; }

private:
    void findTable(const QString& source, const std::function<QString(int)>& schemaOf);
    void readColumnCatalog(const std::shared_ptr<Session>& session);
    QList<int> readPrimaryKey(const std::shared_ptr<Session>& session) const;
    QList<int> readUniqueIndex(const std::shared_ptr<Session>& session) const;
    void settleFields();

    std::vector<Field> m_fields;
    std::shared_ptr<const ServerDialect> m_dialect;
    QString m_whyNotWritable;
    QString m_table;
    QString m_schema;   // as the driver reports it; empty when it does not
    QString m_target;
    bool m_hasKey = false;
    int m_rowVersion = -1;
};

} // namespace dataaccess
