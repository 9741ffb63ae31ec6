#include "rowwriter.h"

#include "columntypes.h"
#include "dataerror.h"
#include "identityinsert.h"
#include "newrow.h"
#include "parameters.h"
#include "sessionsetting.h"
#include "statement.h"
#include "transactioncheck.h"
#include "valuetext.h"

#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace dataaccess {

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

namespace {
bool sameValues(const QList<QVariant>& a, const QList<QVariant>& b, const QList<int>& columns)
{
    for (int c : columns)
        if (!sameValue(a[c], b[c]))
            return false;
    return true;
}

// Rows found where one was wanted: all the same in every column, or some differing only
// where values cannot be compared in a WHERE clause.
Outcome ambiguity(const std::vector<QList<QVariant>>& found, const QList<int>& tableColumns)
{
    for (const QList<QVariant>& row : found)
        if (!sameValues(row, found.front(), tableColumns))
            return Outcome::Indistinct;
    return Outcome::Ambiguous;
}

// Every row a WHERE clause reaches, where no key keeps it to one.
constexpr size_t kEveryRow = std::numeric_limits<size_t>::max();

// `message` says what the statement would have done, %1 for the row count.
void requireOneRow(long long count, const QString& message)
{
    if (count != 1)
        throw DataError(QStringLiteral("HY000"), message.arg(count));
}

const QString kUpdatedRows = QStringLiteral("The update would have changed %1 rows instead of one; nothing was written.");
const QString kDeletedRows = QStringLiteral("The delete would have removed %1 rows instead of one; nothing was deleted.");
}

namespace {
// A floating-point value in the text the reader gives it (ServerDialect::readsOwnForms):
// the shortest that reads back as the same number, so that what is read again compares
// with what was read.
QVariant floatValue(const Statement& st, SQLUSMALLINT column, const Field& field)
{
    double value = 0;
    SQLLEN indicator = 0;
    st.check(SQLGetData(st.handle(), column, SQL_C_DOUBLE, &value, sizeof value, &indicator), "SQLGetData");
    if (indicator == SQL_NULL_DATA)
        return {};
    char text[kValueTextRoom];
    const int n = field.sqlType == SQL_REAL ? realText(float(value), text) : doubleText(value, text);
    return QString::fromLatin1(text, n);
}
}

QList<QVariant> readColumns(const Statement& st, const TableDescription& table, const QList<int>& columns,
                            QList<QVariant> row)
{
    const bool ownForms = table.dialect().readsOwnForms();
    for (int i = 0; i < columns.size(); ++i) {
        const int c = columns[i];
        const auto column = SQLUSMALLINT(i + 1);
        if (ownForms && typeClass(table.field(c)) == TypeClass::ApproxNumber) {
            row[c] = floatValue(st, column, table.field(c));
        } else if (isBinary(table.field(c))) {
            const std::optional<QByteArray> v = st.bytes(column);
            row[c] = v ? QVariant(*v) : QVariant();
        } else if (holdsUtf16Bytes(table.field(c))) {
            const std::optional<QByteArray> v = st.bytes(column);
            row[c] = v ? QVariant(utf16Text(v->constData(), v->size())) : QVariant();
        } else {
            const std::optional<QString> v = st.text(column);
            row[c] = v ? QVariant(*v) : QVariant();
        }
    }
    return row;
}

RowWriter::RowWriter(std::shared_ptr<Session> session, const TableDescription* table)
    : m_session(std::move(session))
    , m_table(table)
{
}

// "a = ? AND b IS NULL", binding the non-NULL values; empty for no columns. `exact`: each
// value compared as the dialect compares it byte for byte (ServerDialect::sameValueTerm),
// for a write that names its row; else by `=`, as the server finds rows by their values.
QString RowWriter::whereClause(const QList<int>& columns, const QList<QVariant>& values, Parameters& params,
                               bool exact) const
{
    QStringList terms;
    for (int c : columns) {
        const Field& f = m_table->field(c);
        const QString name = m_table->quote(f.baseColumn);
        if (values[c].isNull()) {
            terms << name + QLatin1String(" IS NULL");
        } else if (exact) {
            terms << m_table->dialect().sameValueTerm(name, f, values[c], params);
        } else {
            terms << name + QLatin1String(" = ?");
            params.add(f, values[c]);
        }
    }
    return terms.isEmpty() ? QString() : QLatin1String(" WHERE ") + terms.join(QLatin1String(" AND "));
}

// The rows whose `by` columns hold the values of `values` (at most `most`), read whole.
std::vector<QList<QVariant>> RowWriter::select(const QList<int>& by, const QList<QVariant>& values, bool locked,
                                               size_t most) const
{
    QStringList selected;
    const QList<int> columns = m_table->tableColumns();
    for (int c : columns)
        selected << m_table->quote(m_table->field(c).baseColumn);
    Parameters params(m_table->dialect());
    const QString where = whereClause(by, values, params);
    const QString names = selected.join(QLatin1String(", "));
    const QString sql = locked ? m_table->dialect().lockedSelect(names, m_table->target(), where)
                               : QLatin1String("SELECT ") + names + QLatin1String(" FROM ") + m_table->target() + where;
    Statement st(m_session);
    run(st, sql, params);
    std::vector<QList<QVariant>> rows;
    while (rows.size() < most && st.fetch())
        rows.push_back(readColumns(st, *m_table, columns, values));
    return rows;
}

std::vector<QList<QVariant>> RowWriter::reread(const QList<QVariant>& values) const
{
    return select(m_table->identifyingColumns(), values, false);
}

// What must still hold what was read for the write to go ahead: the row version where
// the table has one, else every changed column; the identifying columns always.
QList<int> RowWriter::comparedColumns(const QMap<int, QVariant>& changes) const
{
    QList<int> columns = m_table->identifyingColumns();
    const auto add = [&columns](int c) {
        if (!columns.contains(c))
            columns << c;
    };
    if (m_table->rowVersion() >= 0)
        add(m_table->rowVersion());
    else
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            add(it.key());
    return columns;
}

// What an UPDATE or DELETE names its row by once it was checked: the identifying values
// and the row version.
QList<int> RowWriter::writtenByColumns() const
{
    QList<int> where = m_table->identifyingColumns();
    if (m_table->rowVersion() >= 0 && !where.contains(m_table->rowVersion()))
        where << m_table->rowVersion();
    return where;
}

// Runs `sql` on `st` with its parameters, bounded by the statement time-out.
void RowWriter::run(Statement& st, const QString& sql, Parameters& params) const
{
    st.setQueryTimeout(st.session()->limits.statementSeconds);
    params.bind(st);
    st.execDirect(sql);
}

// Runs one statement; returns its row count (-1 when the driver gives none). A trigger
// may have ended the transaction meanwhile, without an error: asked in the statement's
// own batch, so before anything else is sent, since what follows would be committed on
// its own.
long long RowWriter::execute(const QString& sql, Parameters& params) const
{
    SQLLEN count = -1;
    Statement st(m_session);
    run(st, askingForOpenTransaction(sql, m_table->dialect()), params);   // SQL_NO_DATA when no row matched
    st.check(SQLRowCount(st.handle(), &count), "SQLRowCount");
    requireOpenTransaction(st, m_table->dialect());
    return count;
}

// No row changed by a statement that names a row found just before, as it was read, by
// the same values: a trigger undid it ("rollback trigger").
void RowWriter::requireNotUndone(long long count) const
{
    if (count == 0)
        throw UndoneByTrigger(UndoneByTrigger::How::Statement);
}

// execute() kept to one row by the dialect's limit, which is lifted again however the
// statement ended.
long long RowWriter::executeLimited(const QString& sql, Parameters& params, const AroundStatement& limit) const
{
    return thenUndo(m_session, limit.after, [&] {
        runSetting(m_session, limit.before);
        return execute(sql, params);
    });
}

QString RowWriter::updateStatement(const QMap<int, QVariant>& changes, const QList<int>& by,
                                   const QList<QVariant>& originals, Parameters& params, bool exact) const
{
    QStringList assignments;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const Field& f = m_table->field(it.key());
        assignments << m_table->quote(f.baseColumn) + QLatin1String(" = ?");
        params.add(f, it.value());
    }
    return QLatin1String("UPDATE ") + m_table->target() + QLatin1String(" SET ")
         + assignments.join(QLatin1String(", ")) + whereClause(by, originals, params, exact);
}

QList<QVariant> RowWriter::readBack(const QList<QVariant>& written) const
{
    try {
        std::vector<QList<QVariant>> now = reread(written);
        // Without a key others may hold the same identifying values: the row written is
        // the one that holds what was sent, else the only one found.
        for (QList<QVariant>& row : now)
            if (sameValues(row, written, m_table->tableColumns()))
                return std::move(row);
        if (now.size() == 1)
            return std::move(now.front());
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        qWarning("ODBC: the written row could not be read back: %s", qPrintable(e.description()));
    }
    return written;
}

void RowWriter::requireWritable() const
{
    if (!m_table->whyNotWritable().isEmpty())
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("Nothing was sent: %1.").arg(m_table->whyNotWritable()));
}

// The row read by its identifying values (under the lock where `locked`) and compared
// where `compared` says. The outcome when the write cannot go ahead (gone, changed, not
// one row); nullopt when the row is there, once, as it was read.
std::optional<RowWriter::Result> RowWriter::foundAsRead(const QList<QVariant>& originals, const QList<int>& compared,
                                                        bool locked) const
{
    // Without a key every row the WHERE clause reaches is read, to say how many.
    std::vector<QList<QVariant>> found =
        select(m_table->identifyingColumns(), originals, locked, m_table->hasKey() ? 2 : kEveryRow);
    if (found.empty())
        return Result{Outcome::Gone, {}};
    if (found.size() > 1)
        return Result{ambiguity(found, m_table->tableColumns()), {}, int(found.size())};
    if (!sameValues(found.front(), originals, compared))
        return Result{Outcome::Conflict, std::move(found.front())};
    return std::nullopt;
}

// Whether the WHERE clause can name the row by these columns as it was read.
bool RowWriter::comparedByServer(const QList<int>& columns) const
{
    if (m_table->rowVersion() >= 0 && columns.contains(m_table->rowVersion()))
        return true;   // the row version changes with any change of the row
    for (int c : columns)
        if (!m_table->dialect().comparesExactly(m_table->field(c)))
            return false;
    return true;
}

// A column a statement can set to what it holds, to lock the row without changing it: an
// identifying one where it can, else any other the table writes. Not a long value, which
// would be copied, nor one the server makes (identity, row version), which it refuses.
std::optional<int> RowWriter::touchableColumn() const
{
    QList<int> candidates = m_table->identifyingColumns();
    candidates << m_table->tableColumns();
    for (int c : candidates) {
        const Field& f = m_table->field(c);
        if (!f.readOnly && !f.autoIncrement && !f.rowVersion && !sqlTypeInfo(f.sqlType).isLong)
            return c;
    }
    return std::nullopt;
}

// The row named by `compared` exactly as read, written by one statement that takes its
// exclusive lock at once. nullopt when the row is there as it was read, yet the server's
// comparison missed it: it holds a value otherwise than it shows it (a binary value's
// trailing zeros, digits past what it keeps).
std::optional<RowWriter::Result> RowWriter::writeComparedByServer(const StatementFor& statement,
                                                                  const QList<QVariant>& originals,
                                                                  const QList<int>& compared, const QString& notOne) const
{
    Parameters params(m_table->dialect());
    const long long count = execute(statement(compared, params, true), params);
    if (count == 1)
        return Result{Outcome::Written, {}};
    if (count > 1)
        requireOneRow(count, notOne);
    if (std::optional<Result> why = foundAsRead(originals, compared, false))
        return why;
    // Named by exactly what names it below: the same statement would change no row again.
    const QList<int> by = writtenByColumns();
    if (std::all_of(compared.cbegin(), compared.cend(), [&by](int c) { return by.contains(c); }))
        requireNotUndone(count);
    // The row is there as it was read, yet the server's comparison missed it: it holds a
    // value otherwise than it shows it (a binary value's trailing zeros, digits past what
    // it keeps). It is written as below, compared here.
    return std::nullopt;
}

// Where the server cannot compare every column (long text, images): the row's exclusive
// lock taken first by a statement that changes nothing (ServerDialect::touchRows), then the
// row read and compared under it, then written. Two writers of one row so wait for each
// other at the first statement instead of both holding a shared lock that neither can
// convert. nullopt where the dialect has no such statement or the row is there as read
// but the server's comparison of its key missed it: it is then read under a shared lock.
std::optional<RowWriter::Result> RowWriter::writeUnderRowLock(const StatementFor& statement,
                                                              const QList<QVariant>& originals,
                                                              const QList<int>& compared, const QString& notOne) const
{
    const std::optional<int> touched = touchableColumn();
    const QList<int> by = writtenByColumns();
    if (!touched || !comparedByServer(by))
        return std::nullopt;
    Parameters params(m_table->dialect());
    const QString where = whereClause(by, originals, params, true);
    const QString sql = m_table->dialect().touchRows(m_table->target(),
                                                     m_table->quote(m_table->field(*touched).baseColumn), where);
    if (sql.isEmpty())
        return std::nullopt;
    const long long count = execute(sql, params);
    if (count > 1)
        requireOneRow(count, notOne);
    // The row is ours now, or not there as it was named: either way a plain read tells.
    if (std::optional<Result> why = foundAsRead(originals, compared, false); why || count == 0)
        return why;
    Parameters write(m_table->dialect());
    const long long written = execute(statement(by, write, true), write);
    requireNotUndone(written);
    requireOneRow(written, notOne);
    return Result{Outcome::Written, {}};
}

// Writes the row read as `originals` by the UPDATE or DELETE that `statement` makes when
// it names the row by the columns `by`; `compared` must still hold what was read.
RowWriter::Result RowWriter::writeRow(const StatementFor& statement, const QList<QVariant>& originals,
                                      const QList<int>& compared, const QString& notOne, bool oneOfIdentical) const
{
    if (const std::optional<AroundStatement> limit = m_table->dialect().oneRowLimit(); oneOfIdentical && limit)
        return writeOneOfIdentical(statement, originals, notOne, *limit);
    // Only a key or the row version keeps the WHERE clause to one row. Without one the rows
    // it reaches are read first: rows a statement changed can no longer be read by the
    // values they had, to tell the user what it met.
    if (m_table->hasKey() || m_table->rowVersion() >= 0) {
        const std::optional<Result> done = comparedByServer(compared)
                                               ? writeComparedByServer(statement, originals, compared, notOne)
                                               : writeUnderRowLock(statement, originals, compared, notOne);
        if (done)
            return *done;
    }
    if (std::optional<Result> stop = foundAsRead(originals, compared, true))
        return std::move(*stop);
    Parameters params(m_table->dialect());
    const long long count = execute(statement(writtenByColumns(), params, false), params);
    requireNotUndone(count);
    requireOneRow(count, notOne);
    return {Outcome::Written, {}};
}

// One of several rows that hold the same values in every column, as the user chose: every
// row the WHERE clause reaches must hold every value as read, byte for byte, so that
// whichever the server takes is the row read; how many there are may have changed.
RowWriter::Result RowWriter::writeOneOfIdentical(const StatementFor& statement, const QList<QVariant>& originals,
                                                 const QString& notOne, const AroundStatement& limit) const
{
    const QList<int> by = m_table->identifyingColumns();
    std::vector<QList<QVariant>> found = select(by, originals, true, kEveryRow);
    if (found.empty())
        return {Outcome::Gone, {}};
    const QList<int> columns = m_table->tableColumns();
    const auto asRead = std::count_if(found.cbegin(), found.cend(),
                                      [&](const QList<QVariant>& row) { return sameValues(row, originals, columns); });
    if (asRead == 0)
        return {Outcome::Conflict, std::move(found.front())};
    if (size_t(asRead) < found.size())
        return {Outcome::Indistinct, {}, int(found.size())};
    Parameters params(m_table->dialect());
    const long long count = executeLimited(statement(by, params, false), params, limit);
    requireNotUndone(count);
    requireOneRow(count, notOne);
    return {Outcome::Written, {}};
}

RowWriter::Result RowWriter::update(const QMap<int, QVariant>& changes, const QList<QVariant>& originals,
                                    bool oneOfIdentical, Sent* later) const
{
    requireWritable();
    Result result = writeRow(
        [&](const QList<int>& by, Parameters& params, bool exact) {
            return updateStatement(changes, by, originals, params, exact);
        },
        originals, comparedColumns(changes), kUpdatedRows, oneOfIdentical);
    if (result.outcome != Outcome::Written)
        return result;
    QList<QVariant> written = originals;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        written[it.key()] = it.value();
    if (later) {
        *later = {m_table->identifyingColumns(), written};
        result.row = std::move(written);
    } else {
        result.row = readBack(written);
    }
    return result;
}

RowWriter::Result RowWriter::remove(const QList<QVariant>& originals, bool oneOfIdentical) const
{
    requireWritable();
    // The row version where there is one; else the whole row, also where a WHERE clause
    // cannot compare (long text, floating point, binary).
    const QList<int> compared = m_table->rowVersion() >= 0 ? writtenByColumns() : m_table->tableColumns();
    return writeRow(
        [&](const QList<int>& by, Parameters& params, bool exact) {
            return QLatin1String("DELETE FROM ") + m_table->target() + whereClause(by, originals, params, exact);
        },
        originals, compared, kDeletedRows, oneOfIdentical);
}

// Runs an INSERT that returns rows; returns how many it returned (up to two), the last of
// them read into `row`.
long long RowWriter::insertReturning(const QString& sql, Parameters& params, const QList<int>& columns,
                                     QList<QVariant>& row) const
{
    long long rows = 0;
    Statement st(m_session);
    run(st, askingForOpenTransaction(sql, m_table->dialect()), params);
    while (rows < 2 && st.fetch()) {
        row = readColumns(st, *m_table, columns, row);
        ++rows;
    }
    requireOpenTransaction(st, m_table->dialect());
    return rows;
}

RowWriter::Result RowWriter::insert(const QMap<int, QVariant>& values, const QMap<int, QVariant>& identity,
                                    Sent* later) const
{
    std::shared_ptr<const DataError> refused;
    if (!identity.isEmpty()) {
        QMap<int, QVariant> whole = values;
        whole.insert(identity);
        std::optional<Result> kept =
            withIdentityInsert(m_session, *m_table, [&] { return insertRow(whole, later); }, refused);
        if (kept)
            return std::move(*kept);
    }
    Result result = insertRow(values, later);
    result.identityRefused = refused;
    return result;
}

RowWriter::Result RowWriter::insertRow(const QMap<int, QVariant>& values, Sent* later) const
{
    const NewRow plan(*m_table, values);
    if (!plan.whyNotInsertable().isEmpty())
        throw DataError(QStringLiteral("HY000"), QStringLiteral("Nothing was sent: %1.").arg(plan.whyNotInsertable()));
    QList<QVariant> row = plan.values();
    Parameters params(m_table->dialect());
    const QString sql = plan.statement(params);
    const QString added = QStringLiteral("The insert would have added %1 rows instead of one; nothing was added.");
    const MadeValues& made = plan.made();
    if (made.how == MadeValues::Returning) {
        requireOneRow(insertReturning(sql, params, made.columns, row), added);
    } else {
        const long long count = execute(sql, params);
        requireNotUndone(count);
        requireOneRow(count, added);
        if (made.how == MadeValues::Query)
            m_table->dialect().readMadeValues(m_session, *m_table, made, row);
    }
    if (later) {
        *later = {plan.lookupColumns(), row};
        return {Outcome::Written, std::move(row)};
    }
    return findNew(plan.lookupColumns(), row);
}

RowWriter::Result RowWriter::findNew(const QList<int>& by, const QList<QVariant>& row) const
{
    // Our own new row is ours to read: the lookup needs no lock of its own.
    std::vector<QList<QVariant>> found = select(by, row, false);
    if (found.empty())
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("The new row could not be found again by its values; nothing was added."));
    if (found.size() > 1)
        return {ambiguity(found, m_table->tableColumns()), {}};
    return {Outcome::Written, std::move(found.front())};
}

} // namespace dataaccess
