#pragma once

#include "field.h"
#include "rowstore.h"
#include "sqlquoting.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dataaccess {

class Connection;
class Statement;
struct Session;

// What became of one committed row.
enum class UpdateOutcome {
    Written,    // in the table; the row shows what the server holds now
    Conflict,   // someone changed the row since it was read: nothing written
    Deleted,    // the row is no longer in the table: nothing written
    Ambiguous,  // the row's values match more than one row (no key): nothing written
};

// A client-side record set with optimistic locking: Open reads the whole result into
// memory; each committed row is written with one UPDATE of its changed columns whose
// WHERE clause finds the row by its key and requires the values read for those columns,
// so that a change made meanwhile by someone else is reported instead of overwritten.
// No row is locked while it is edited; rows are never inserted or deleted.
class RecordSet {
public:
    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Runs the statement on the connection and reads every row. The record set keeps the
    // connection's session: the connection stays open while the record set is open, even
    // after the Connection object is gone. Cursor and lock type are taken as given: the
    // rows are always held client-side and written optimistically. Throws DataError.
    void Open(const QString& source, Connection& activeConnection, int cursorType, int lockType);
    bool isOpen() const { return m_open; }
    // Called while Open reads, with the rows read so far (after each block of rows).
    void setProgress(std::function<void(int rowsRead)> progress) { m_progress = std::move(progress); }
    void Close();   // lets go of the rows and the session

    RecordSet* DataSource() { return this; }

    int fieldCount() const { return int(m_fields.size()); }
    const Field& field(int column) const;   // throws UsageError out of range
    int rowCount() const { return m_open ? m_rows.rowCount() : 0; }
    // QVariant() for NULL, QByteArray for binary columns, QString for everything else.
    QVariant value(int row, int column) const;   // throws UsageError out of range
    // The table rows are written to; empty when the statement names none.
    QString tableName() const { return m_table; }

    // Writes one committed row: column -> new value (QVariant() sets NULL; text as
    // parseCellInput gives it, QByteArray for binary). Throws DataError when the server
    // refuses the write or cannot be reached; the row then stays as it was. UsageError for
    // a row or column out of range or a read-only column.
    UpdateOutcome updateRow(int row, const QMap<int, QVariant>& changes);

    // After a Conflict: the row as the server held it when the conflict was found.
    bool hasConflict(int row) const;
    QList<QVariant> conflictValues(int row) const;   // empty without a conflict
    // overwrite: writes the changes again, checked against those values (a further
    // change meanwhile is a new Conflict). Otherwise drops them: the row is read again and
    // shows what the server holds (Written), or Deleted when it is gone. Throws DataError;
    // UsageError when the row has no conflict.
    UpdateOutcome resolveConflict(int row, const QMap<int, QVariant>& changes, bool overwrite);

private:
    class Parameters;
    struct ColumnInfo;
    void requireRow(int row) const;
    std::vector<ColumnInfo> describe(const Statement& st);
    int readRows(Statement& st, const std::vector<ColumnInfo>& columns, bool anyColumn);
    void findTable(const QString& source, const std::vector<ColumnInfo>& columns);
    void readCatalog();
    void settleFields();
    QList<QVariant> rowValues(int row) const;
    QVariant decode(const CellRef& cell, int column) const;
    std::string encode(const QList<QVariant>& values) const;
    QList<int> identifyingColumns() const;
    QString whereClause(const QList<int>& columns, const QList<QVariant>& values, Parameters& params) const;
    std::vector<QList<QVariant>> reread(const QList<QVariant>& values) const;
    UpdateOutcome write(int row, const QMap<int, QVariant>& changes, const QList<QVariant>& originals);

    bool m_open = false;
    std::function<void(int)> m_progress;
    std::shared_ptr<Session> m_session;
    std::vector<Field> m_fields;
    std::vector<bool> m_binary;   // per column: read and bound as bytes
    RowStore m_rows;
    std::map<int, QList<QVariant>> m_conflicts;
    IdentifierQuoting m_quoting;
    QString m_table;        // unquoted
    QString m_schema;       // as the driver reports it; empty when it does not
    QString m_target;       // quoted, schema-qualified where known: what UPDATE names
    bool m_hasKey = false;
    int m_rowVersion = -1;
};

} // namespace dataaccess
