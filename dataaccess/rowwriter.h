#pragma once

#include "outcome.h"
#include "tabledescription.h"

#include <QList>
#include <QMap>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dataaccess {

class DataError;
class Parameters;
class Statement;
struct Session;

// Writes rows of one described table, each change inside the caller's transaction (see
// RecordSet::apply). A row is found by its identifying values and must still hold what
// was read where it matters: its row version where the table has one, else every
// identifying and changed column (a delete: every column), compared byte for byte. A
// change someone made meanwhile is reported, never overwritten; nothing is sent for a
// table whose rows cannot be found again.
//
// Where a key or the row version names the row and the server compares every such column
// exactly (the row version where the table has one, else numbers, bits, dates, bytes, and on
// ASE text and floating point too: see ServerDialect::comparesExactly, sameValueTerm), the
// UPDATE or DELETE names the row by them and takes its exclusive lock at once; a count of 0
// is then explained by reading the row. Two editors saving one row at the same moment so
// wait for each other instead of deadlocking, as they do when each first reads the row
// under a shared lock and then needs to convert it (the conversion deadlock of ASE's
// locking guide). Where a compared column cannot be compared by the server (long text,
// images), the row's exclusive lock is taken first by a statement that changes nothing
// (ServerDialect::touchRows), and the row is read and compared here under it. Otherwise
// the row is read under a shared lock first and compared here, byte for byte: without a
// key a WHERE clause may reach other rows too. A deadlock there is the caller's to retry.
//
// A row that other rows match in every column is written only when the caller says to
// change one of them (`oneOfIdentical`), and the server can keep the statement to one row
// (ServerDialect::oneRowLimit).
class RowWriter {
public:
    RowWriter() = default;
    RowWriter(std::shared_ptr<Session> session, const TableDescription* table);

    struct Result {
        Outcome outcome = Outcome::Written;
        // Written: the row as the server now holds it. Conflict: as it was found.
        QList<QVariant> row;
        // Ambiguous, Indistinct: how many rows the change would have reached (0: not
        // counted).
        int reached = 0;
        // insert() given identity values: why the server did not take them (the row then
        // got new ones); null when it did.
        std::shared_ptr<const DataError> identityRefused = {};
    };
    // A written row left for the caller to read back with others (see WrittenRows): the
    // columns that find it and the row as sent, the values the server made learnt.
    struct Sent {
        QList<int> by;
        QList<QVariant> row;
    };
    // `changes`: column -> new value; `originals`: the whole row as read. Throws DataError
    // when the server refuses or cannot be reached, and before anything is sent when the
    // table's rows cannot be written. `oneOfIdentical`: the row may be one of several that
    // hold the same values in every column, and one of them is to change. With `later`,
    // a written row is not read back here: `later` says how to find it, readBack(row) or
    // a WrittenRows does.
    Result update(const QMap<int, QVariant>& changes, const QList<QVariant>& originals,
                  bool oneOfIdentical = false, Sent* later = nullptr) const;
    // Adds one row of the columns given; the others get the server's defaults. The values
    // the server makes for identifying columns are learnt (see NewRow) and the row is read
    // back by them. Written: `row` is the new row. Ambiguous or Indistinct: another row
    // cannot be told from it. With `later` the row is not looked for here (see update):
    // `row` is the row as sent, and findNew() looks for it.
    // `identity`: values for the identity column, kept where the server lets an INSERT
    // give them (ServerDialect::identityInsert), else left to the server as without them.
    Result insert(const QMap<int, QVariant>& values, const QMap<int, QVariant>& identity = {},
                  Sent* later = nullptr) const;
    // What the server made of a written row (defaults, triggers, row versions), read by
    // its identifying values inside the write's transaction: `written` is the row as sent.
    // The write stands even if this read fails; the row then shows the values sent.
    QList<QVariant> readBack(const QList<QVariant>& written) const;
    // A new row looked for by the columns `by` of `row` (insert()'s last step): Written
    // with the row found, Ambiguous or Indistinct; throws DataError when it is not found.
    Result findNew(const QList<int>& by, const QList<QVariant>& row) const;
    // Deletes the row read as `originals`, once it is found as it was read.
    Result remove(const QList<QVariant>& originals, bool oneOfIdentical = false) const;
    // The rows the server holds now with the identifying values of `values` (at most two);
    // columns outside the table keep what `values` holds.
    std::vector<QList<QVariant>> reread(const QList<QVariant>& values) const;

private:
    void requireWritable() const;
    Result insertRow(const QMap<int, QVariant>& values, Sent* later) const;
    std::vector<QList<QVariant>> select(const QList<int>& by, const QList<QVariant>& values, bool locked,
                                        size_t most = 2) const;
    QList<int> comparedColumns(const QMap<int, QVariant>& changes) const;
    QList<int> writtenByColumns() const;
    std::optional<Result> foundAsRead(const QList<QVariant>& originals, const QList<int>& compared, bool locked) const;
    bool comparedByServer(const QList<int>& columns) const;
    // The UPDATE or DELETE naming its row by `by`, compared exactly where `exact`.
    using StatementFor = std::function<QString(const QList<int>& by, Parameters& params, bool exact)>;
    std::optional<int> touchableColumn() const;
    std::optional<Result> writeComparedByServer(const StatementFor& statement, const QList<QVariant>& originals,
                                                const QList<int>& compared, const QString& notOne) const;
    std::optional<Result> writeUnderRowLock(const StatementFor& statement, const QList<QVariant>& originals,
                                            const QList<int>& compared, const QString& notOne) const;
    Result writeRow(const StatementFor& statement, const QList<QVariant>& originals, const QList<int>& compared,
                    const QString& notOne, bool oneOfIdentical) const;
    Result writeOneOfIdentical(const StatementFor& statement, const QList<QVariant>& originals, const QString& notOne,
                               const AroundStatement& limit) const;
    QString updateStatement(const QMap<int, QVariant>& changes, const QList<int>& by,
                            const QList<QVariant>& originals, Parameters& params, bool exact) const;
    QString whereClause(const QList<int>& columns, const QList<QVariant>& values, Parameters& params,
                        bool exact = false) const;
    void run(Statement& st, const QString& sql, Parameters& params) const;
    long long execute(const QString& sql, Parameters& params) const;
    void requireNotUndone(long long count) const;
    long long executeLimited(const QString& sql, Parameters& params, const AroundStatement& limit) const;
    long long insertReturning(const QString& sql, Parameters& params, const QList<int>& columns,
                              QList<QVariant>& row) const;

    std::shared_ptr<Session> m_session;
    const TableDescription* m_table = nullptr;
};

// Values compare as the driver gave them: text by its UTF-16 units, bytes by bytes, NULL
// only with NULL. A type's own equality (numbers, case-blind collations) plays no part.
bool sameValue(const QVariant& a, const QVariant& b);

// The columns of the current row of `st` (1, 2, ... in order) into `row` at `columns`:
// bytes for binary columns, text for the rest, QVariant() for NULL.
QList<QVariant> readColumns(const Statement& st, const TableDescription& table, const QList<int>& columns,
                            QList<QVariant> row);

} // namespace dataaccess
