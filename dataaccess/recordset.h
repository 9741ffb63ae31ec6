#pragma once

#include "field.h"
#include "outcome.h"
#include "packedvalue.h"
#include "rowstore.h"
#include "rowwriter.h"
#include "tabledescription.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace dataaccess {

class Connection;
class DataError;
class UndoneByTrigger;
struct Session;

// One change the user made to the table: a row edited, added or deleted.
struct RowChange {
    enum Kind { Update, Insert, Delete };
    Kind kind = Update;
    int row = -1;                 // Update, Delete: the record set's row; Insert: -1
    QMap<int, QVariant> values;   // Update: changed columns -> new values; Insert: the columns given
    // Update, Delete: the row as it must be found, where that is not as it was read: as a
    // conflict found it (the user chose to write over someone else's change), or as an
    // earlier write left it (taking a step back).
    std::optional<QList<QVariant>> expected;
    // Update, Delete: the row may be one of several that hold the same values in every
    // column, and the user said to change one of them (see canChangeOneOfIdentical).
    bool oneOfIdentical = false;
    // Insert: values for the identity column, kept where the server lets them be given
    // (a deleted row taken back keeps the values other rows may point at).
    QMap<int, QVariant> identity = {};
};

// What became of an action: every change written, or none of them.
struct ActionResult {
    Outcome outcome = Outcome::Written;
    int failed = -1;              // the change that did not go (its index); -1 when all went
    QString message;              // Failed: the driver's description
    bool connectionLost = false;  // Failed because the connection is gone
    bool retried = false;         // a deadlock or lock time-out was met and the action run again
    QList<int> rows;              // Written: per change, its row (an insert's new row)
    QList<Outcome> each;          // Written: per change, Written, or Gone for a row deleted already
    int reached = 0;              // Ambiguous, Indistinct: the rows the change would have reached (0: not counted)
    std::shared_ptr<const DataError> error;   // Failed, UndoneByTrigger: the error itself
    // UndoneByTrigger: the row of the change that did not go as the table holds it now,
    // read again after it (empty: none there, or it could not be read).
    QList<QVariant> now;
    // Written: why identity values given were not kept, one per change refused.
    QList<std::shared_ptr<const DataError>> identityRefused;

    bool written() const { return outcome == Outcome::Written; }
};

// A client-side record set with optimistic locking: open() reads the whole result into
// memory; changes are written by the row writer, which checks each row against what was
// read, so that a change made meanwhile by someone else is reported instead of
// overwritten. No row is locked while it is edited, only for the moment of its write.
class RecordSet {
public:
    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Runs the statement on the connection and reads every row. The record set keeps the
    // connection's session: the connection stays open while the record set is open, even
    // after the Connection object is gone. Throws DataError.
    void open(const QString& source, Connection& connection);
    bool isOpen() const { return m_open; }
    void close();   // lets go of the rows and the session
    // The connection's session the record set reads and writes through (null when closed).
    const std::shared_ptr<Session>& session() const { return m_session; }
    // Whether the driver knows the connection to be gone (SQL_ATTR_CONNECTION_DEAD).
    bool connectionDead() const;
    // Writes go through the connection's session from now on (after the old one was
    // lost); the rows, and what was read, stay. Throws DataError when it is not open.
    void reconnect(Connection& connection);

    int fieldCount() const { return m_table.fieldCount(); }
    const Field& field(int column) const;   // throws UsageError out of range
    const TableDescription& table() const { return m_table; }
    // Every row read or added, the deleted ones too: a row keeps its index until the next
    // requery() or open(), and whoever shows the rows leaves out those isDeleted() reports.
    int rowCount() const { return m_open ? m_rows.rowCount() : 0; }
    bool isDeleted(int row) const;   // throws UsageError out of range
    int liveRowCount() const { return rowCount() - int(m_deleted.size()); }   // the rows not deleted
    // A value as stored, without a copy: UTF-8 text, bytes (binary columns), a packed number
    // or date (cellForm), or NULL. For bulk work that wants the bytes as kept (sorting);
    // unchecked: the row and column must exist.
    CellRef cell(int row, int column) const { return m_rows.cell(row, column); }
    // How a column's values are kept: packed numbers and dates have text only when made.
    const CellForm& cellForm(int column) const { return m_forms[size_t(column)]; }
    // A value's text as the record set gives it (bytes for binary columns), or NULL: in
    // place where it is kept as text, else made at `buffer` (kValueTextRoom bytes). For
    // bulk work (searching, filtering, writing out); unchecked as cell() is.
    CellRef cellText(int row, int column, char* buffer) const
    {
        return textOf(m_rows.cell(row, column), column, buffer);
    }
    bool isBinaryColumn(int column) const { return m_binary[size_t(column)]; }
    // The length of the column's longest value when it was read: characters, or bytes for
    // binary columns.
    qsizetype widestRead(int column) const { return m_widest.empty() ? 0 : m_widest[size_t(column)]; }
    // QVariant() for NULL, QByteArray for binary columns, QString for everything else.
    QVariant value(int row, int column) const;   // throws UsageError out of range
    QList<QVariant> rowValues(int row) const;    // throws UsageError out of range
    // Why no row can be written (said before anything is sent); empty when rows can be.
    QString whyNotWritable() const { return m_table.whyNotWritable(); }
    // The columns whose values find a row: its key, or every column compared exactly.
    QList<int> identifyingColumns() const { return m_table.identifyingColumns(); }
    // Whether the server can keep a change to one of several rows that hold the same values
    // in every column (RowChange::oneOfIdentical); without it such a row is not written.
    bool canChangeOneOfIdentical() const { return m_open && m_table.dialect().oneRowLimit().has_value(); }
    // The table rows are written to; empty when the statement names none.
    QString tableName() const { return m_table.table(); }
    // The row whose identifying values are those of `values`; -1 when none (or deleted).
    int findRow(const QList<QVariant>& values) const;

    // Writes the changes in one transaction: each row checked as it was read, every one
    // written or none. A deadlock or lock time-out runs the whole action once more. Never
    // throws for what the server says (see ActionResult); UsageError for a row or column
    // out of range, a read-only column or a deleted row. What the server made of each
    // written row (identity, defaults, triggers, row version) replaces it; a conflict
    // keeps the row as found (conflictValues), a row gone is marked deleted.
    ActionResult apply(const QList<RowChange>& changes);

    // apply() in its two halves, for a window that lets a worker talk to the server while
    // it shows the rows: write() sends the action and changes nothing held here, so that
    // the rows can be read meanwhile; keep() then takes in what it found. Nothing else may
    // change the record set between the two.
    struct PendingAction {
        QList<RowChange> changes;
        std::vector<RowWriter::Result> results;
        ActionResult result;
    };
    PendingAction write(const QList<RowChange>& changes) const;
    ActionResult keep(PendingAction action);

    // One change on its own, as apply() writes it; these throw DataError where apply()
    // reports Failed.
    Outcome updateRow(int row, const QMap<int, QVariant>& changes);
    struct Inserted {
        Outcome outcome = Outcome::Written;
        int row = -1;   // Written: the new row, after the last one
    };
    Inserted insertRow(const QMap<int, QVariant>& values);
    // Written: deleted; Gone: someone else deleted it already; either way it is marked
    // deleted. Conflict: changed meanwhile, nothing deleted; resolveConflict(row, {}, false)
    // then shows the row as it is, which can be deleted in turn.
    Outcome deleteRow(int row);

    // Reads the table again through the same statement and connection: the rows read
    // replace the ones held, and deleted marks and conflicts go. On any failure the rows
    // stay as they were. Throws DataError, also when the table's columns are no longer the
    // ones it was opened with; UsageError when the record set is closed.
    void requery();
    // requery() in its two halves (as write() and keep()): the rows read, held apart, then
    // put in place of the rows held.
    struct FreshRows {
        RowStore rows;
        std::vector<qsizetype> widest;
        std::vector<CellForm> forms;
    };
    FreshRows readAgain() const;
    void adopt(FreshRows fresh);

    // Reads the row again: it holds what the server holds (Written), or is marked deleted
    // when it is gone (Gone); a conflict it had goes. Throws DataError.
    Outcome reread(int row);
    // reread() in its two halves: the rows the server holds now by the row's identifying
    // values (none, one, or two when they are not unique), then the row made so.
    std::vector<QList<QVariant>> readRow(int row) const;
    Outcome keepRow(int row, const std::vector<QList<QVariant>>& now);

    // After a Conflict: the row as the server held it when the conflict was found.
    bool hasConflict(int row) const;
    QList<QVariant> conflictValues(int row) const;   // empty without a conflict
    // overwrite: writes the changes again, checked against those values (a further change
    // meanwhile is a new Conflict). Otherwise drops them: reread(row). Throws DataError;
    // UsageError when the row has no conflict.
    Outcome resolveConflict(int row, const QMap<int, QVariant>& changes, bool overwrite);

private:
    void requireOpen() const;
    void requireRow(int row) const;
    void requireLiveRow(int row) const;
    void requireWritableColumns(const QMap<int, QVariant>& values) const;
    QVariant decode(const CellRef& cell, int column) const;
    // A stored value as cellText gives it.
    CellRef textOf(const CellRef& cell, int column, char* buffer) const;
    void keepAsText(int column);
    void guardCutValues();
    // unitext read as the bytes of its UTF-16 becomes the text it holds (columntypes.h);
    // the columns where a value has an odd number of bytes go into `odd`.
    void decodeUniText(RowStore& rows, QList<int>* odd) const;
    std::string encode(const QList<QVariant>& values);
    RowWriter::Result writeChange(const RowChange& change, RowWriter::Sent* later) const;
    ActionResult attempt(const QList<RowChange>& changes, std::vector<RowWriter::Result>& results) const;
    ActionResult undone(const QList<RowChange>& changes, int failed, const UndoneByTrigger& e) const;
    static Outcome thrownIfFailed(const ActionResult& result);

    bool m_open = false;
    QString m_source;
    std::shared_ptr<Session> m_session;
    TableDescription m_table;
    RowWriter m_writer;
    RowStore m_rows;
    std::vector<bool> m_binary;   // per column: values are bytes
    std::vector<CellForm> m_forms;
    std::vector<qsizetype> m_widest;
    std::map<int, QList<QVariant>> m_conflicts;
    std::set<int> m_deleted;
};

} // namespace dataaccess
