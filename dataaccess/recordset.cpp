#include "recordset.h"

#include "columntypes.h"
#include "connection.h"
#include "dataerror.h"
#include "dialects.h"
#include "resultreader.h"
#include "statement.h"
#include "transaction.h"
#include "transactioncheck.h"
#include "valuetext.h"
#include "writtenrows.h"

#include <QtDebug>

#include <algorithm>

namespace dataaccess {

RecordSet::RecordSet() = default;

RecordSet::~RecordSet() = default;

namespace {
// A read that met other sessions' locks past its lock wait: said so that the user knows
// what stops it and what to do, the server's own words kept below.
DataError lockedRead(const DataError& e)
{
    return explained(e, QStringLiteral("Another session holds changes to rows of this table that it has not committed "
                                       "(or locks them), and the wait for them ran out: the table was not read. Try "
                                       "again when that session is done."));
}
}

void RecordSet::open(const QString& source, Connection& connection)
{
    if (m_open)
        throw DataError(QStringLiteral("HY010"), QStringLiteral("Operation is not allowed when the object is open."));
    std::shared_ptr<const ServerDialect> dialect;
    try {
        m_session = connection.session();
        m_source = source;
        // Before the first read: a read may wait for another session's lock too.
        if (m_session && m_session->connected) {
            dialect = dialectOf(m_session->dbc.get());
            applySessionSettings(m_session, *dialect);
        }
        ResultReader reader(m_session, source);
        reader.readInto(m_rows);
        // The rows are in; what may wait now is the table's description.
        if (JobControl* job = JobControl::current())
            job->setRowsRead(-1);
        m_widest = reader.widest();
        m_forms = reader.forms();
        // A session that read rows is connected: its dialect is known.
        m_table = TableDescription::read(m_session, dialect, source, reader.fields(),
                                         [&reader](int column) { return reader.schema(column); });
        m_binary.clear();
        for (const Field& f : m_table.fields())
            m_binary.push_back(isBinary(f));
        guardCutValues();   // on the bytes as the server counts them, before unitext is decoded
        QList<int> odd;
        decodeUniText(m_rows, &odd);
        for (int c : odd)
            m_table.makeReadOnly(c, QStringLiteral("a value holds an odd number of bytes, which is no Unicode text, "
                                                   "so that it is never written back changed"));
        m_writer = RowWriter(m_session, &m_table);
        m_open = true;
    } catch (const DataError& e) {
        close();
        if (dialect && dialect->isLockContention(e))
            throw lockedRead(e);
        throw;
    } catch (...) {
        close();
        throw;
    }
}

// A long value as long as the server's text size may have been cut there: its column is
// not written, so that a cut value can never go back as the whole. (The size counts the
// server's bytes; what was read counts UTF-8 bytes, never fewer for the same text, or
// unitext's UTF-16 bytes as they came.) A server that cuts before a character the limit
// would split leaves up to three bytes fewer (a four-byte UTF-8 character, a UTF-16
// surrogate pair).
void RecordSet::guardCutValues()
{
    const std::optional<qint64> textSize = m_table.dialect().textSize(m_session);
    if (!textSize)
        return;
    for (int c = 0; c < fieldCount(); ++c) {
        if (!sqlTypeInfo(m_table.field(c).sqlType).isLong)
            continue;
        for (int r = 0; r < m_rows.rowCount(); ++r) {
            if (m_rows.cell(r, c).size >= *textSize - 3) {
                m_table.makeReadOnly(c, QStringLiteral("some of its values are as long as the server sends (%L1 bytes) "
                                                       "and may have been cut there, so that a cut value is never "
                                                       "written back")
                                            .arg(*textSize));
                break;
            }
        }
    }
}

namespace {
// The store again, each value of `columns` (not NULL) encoded anew by `remake(cell, column,
// row)`; the other cells as they are.
template <class Remake>
RowStore remade(const RowStore& rows, int fieldCount, const QList<int>& columns, Remake remake)
{
    RowStore out;
    RowEncoder row;
    for (int r = 0; r < rows.rowCount(); ++r) {
        row.clear();
        for (int c = 0; c < fieldCount; ++c) {
            const CellRef cell = rows.cell(r, c);
            if (cell.null)
                row.addNull();
            else if (columns.contains(c))
                remake(cell, c, row);
            else
                row.addBytes(cell.data, cell.size);
        }
        out.append(row.row());
    }
    return out;
}
} // namespace

void RecordSet::decodeUniText(RowStore& rows, QList<int>* odd) const
{
    QList<int> columns;
    for (int c = 0; c < fieldCount(); ++c)
        if (holdsUtf16Bytes(m_table.field(c)))
            columns << c;
    if (columns.isEmpty())
        return;
    rows = remade(rows, fieldCount(), columns, [odd](const CellRef& cell, int c, RowEncoder& row) {
        if (cell.size % 2 != 0 && odd && !odd->contains(c))
            *odd << c;
        const QString text = utf16Text(cell.data, cell.size);
        row.addUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    });
}

void RecordSet::close()
{
    m_open = false;
    m_rows.clear();
    m_table = TableDescription();
    m_writer = RowWriter();
    m_binary.clear();
    m_forms.clear();
    m_widest.clear();
    m_conflicts.clear();
    m_deleted.clear();
    m_source.clear();
    m_session.reset();   // the last holder closes the connection
}

bool RecordSet::connectionDead() const
{
    if (!m_session || !m_session->connected)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(m_session->dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;   // a driver that cannot tell
    return dead == SQL_CD_TRUE;
}

void RecordSet::reconnect(Connection& connection)
{
    requireOpen();
    if (!connection.isOpen())
        throw DataError(QStringLiteral("08003"), QStringLiteral("The connection is not open."));
    m_session = connection.session();
    applySessionSettings(m_session, m_table.dialect());
    m_writer = RowWriter(m_session, &m_table);
}

const Field& RecordSet::field(int column) const
{
    if (column < 0 || column >= fieldCount())
        throw UsageError(QStringLiteral("Field %1 does not exist.").arg(column));
    return m_table.field(column);
}

void RecordSet::requireOpen() const
{
    if (!m_open)
        throw UsageError(QStringLiteral("The record set is closed."));
}

void RecordSet::requireRow(int row) const
{
    requireOpen();
    if (row < 0 || row >= m_rows.rowCount())
        throw UsageError(QStringLiteral("Row %1 does not exist.").arg(row));
}

void RecordSet::requireLiveRow(int row) const
{
    requireRow(row);
    if (m_deleted.count(row) > 0)
        throw UsageError(QStringLiteral("Row %1 was deleted.").arg(row));
}

void RecordSet::requireWritableColumns(const QMap<int, QVariant>& values) const
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (field(it.key()).readOnly)
            throw UsageError(QStringLiteral("Field %1 cannot be changed.").arg(field(it.key()).name));
    }
}

bool RecordSet::isDeleted(int row) const
{
    requireRow(row);
    return m_deleted.count(row) > 0;
}

QVariant RecordSet::decode(const CellRef& cell, int column) const
{
    if (cell.null)
        return {};
    if (m_binary[size_t(column)])
        return QByteArray(cell.data, cell.size);
    char buffer[kValueTextRoom];
    const CellRef text = textOf(cell, column, buffer);
    return QString::fromUtf8(text.data, text.size);
}

CellRef RecordSet::textOf(const CellRef& cell, int column, char* buffer) const
{
    const CellForm& form = m_forms[size_t(column)];
    if (cell.null || !form.packed())
        return cell;
    return {buffer, packedText(form, cell.data, cell.size, buffer), false};
}

// A value that comes back from the server as no text a packed value makes (none that
// FreeTDS writes for these types is known to): its column is kept as text from then on,
// so that the value is kept as it came.
void RecordSet::keepAsText(int column)
{
    m_rows = remade(m_rows, fieldCount(), {column}, [this](const CellRef& cell, int c, RowEncoder& row) {
        char buffer[kValueTextRoom];
        const CellRef text = textOf(cell, c, buffer);
        row.addBytes(text.data, text.size);
    });
    m_forms[size_t(column)] = CellForm{CellForm::Form::Ascii, 0};
}

QVariant RecordSet::value(int row, int column) const
{
    requireRow(row);
    field(column);
    return decode(m_rows.cell(row, column), column);
}

QList<QVariant> RecordSet::rowValues(int row) const
{
    requireRow(row);
    QList<QVariant> values;
    values.reserve(fieldCount());
    for (int c = 0; c < fieldCount(); ++c)
        values << decode(m_rows.cell(row, c), c);
    return values;
}

int RecordSet::findRow(const QList<QVariant>& values) const
{
    const QList<int> identifying = identifyingColumns();
    if (identifying.isEmpty())
        return -1;
    for (int r = 0; r < rowCount(); ++r) {
        if (m_deleted.count(r) > 0)
            continue;
        bool same = true;
        for (int c : identifying)
            same = same && sameValue(decode(m_rows.cell(r, c), c), values.value(c));
        if (same)
            return r;
    }
    return -1;
}

std::string RecordSet::encode(const QList<QVariant>& values)
{
    RowEncoder row;
    for (int c = 0; c < fieldCount(); ++c) {
        const QVariant& v = values[c];
        // A number or date goes in packed, as the read keeps it.
        char packed[kPackedRoom];
        int n = -1;
        if (!v.isNull() && m_forms[size_t(c)].packed() && (n = packText(m_forms[size_t(c)], v.toString(), packed)) < 0)
            keepAsText(c);
        if (v.isNull()) {
            row.addNull();
        } else if (n >= 0) {
            row.addBytes(packed, n);
        } else if (m_binary[size_t(c)]) {
            const QByteArray bytes = v.toByteArray();
            row.addBytes(bytes.constData(), bytes.size());
        } else {
            const QString text = v.toString();
            row.addUtf16(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        }
    }
    return std::string(row.row());
}

bool RecordSet::hasConflict(int row) const
{
    return m_conflicts.count(row) > 0;
}

QList<QVariant> RecordSet::conflictValues(int row) const
{
    const auto it = m_conflicts.find(row);
    return it == m_conflicts.end() ? QList<QVariant>() : it->second;
}

ActionResult RecordSet::apply(const QList<RowChange>& changes)
{
    return keep(write(changes));
}

RecordSet::PendingAction RecordSet::write(const QList<RowChange>& changes) const
{
    requireOpen();
    for (const RowChange& c : changes) {
        if (c.kind != RowChange::Insert)
            requireLiveRow(c.row);
        if (c.kind != RowChange::Delete)
            requireWritableColumns(c.values);
        if (c.expected && c.expected->size() != fieldCount())
            throw UsageError(QStringLiteral("The row expected for row %1 has not every column.").arg(c.row));
    }
    PendingAction action;
    action.changes = changes;
    action.result = attempt(changes, action.results);
    // The server chose this session as a deadlock's victim, or a lock wait ran out, and
    // rolled the transaction back; ASE says to run the command again. A job says so, so
    // that a second wait is told as one.
    if (action.result.error && m_table.dialect().isLockContention(*action.result.error)) {
        if (JobControl* job = JobControl::current())
            job->setRunningAgain();
        action.results.clear();
        action.result = attempt(changes, action.results);
        action.result.retried = true;
    }
    return action;
}

// One change written as apply() writes it; with `later` a written row is left to the
// caller to read back (RowWriter::Sent).
RowWriter::Result RecordSet::writeChange(const RowChange& c, RowWriter::Sent* later) const
{
    switch (c.kind) {
    case RowChange::Update:
        return m_writer.update(c.values, c.expected.value_or(rowValues(c.row)), c.oneOfIdentical, later);
    case RowChange::Insert:
        return m_writer.insert(c.values, c.identity, later);
    case RowChange::Delete:
        break;
    }
    return m_writer.remove(c.expected.value_or(rowValues(c.row)), c.oneOfIdentical);
}

// The changes in one transaction, stopping at the first that does not go (the transaction
// then rolls back). `results` gets what the writer found for each change tried. The rows
// written are read back together where the table allows (WrittenRows), before the commit.
ActionResult RecordSet::attempt(const QList<RowChange>& changes, std::vector<RowWriter::Result>& results) const
{
    ActionResult result;
    const auto stopAt = [&](int i) {
        result.outcome = results[size_t(i)].outcome;
        result.failed = i;
        result.reached = results[size_t(i)].reached;
        return result;
    };
    try {
        const Statement first(m_session);   // a closed connection fails before autocommit is touched
        Transaction transaction(m_session->dbc.get());
        WrittenRows written(m_writer, m_table, m_session);
        // How far an action of many rows got, for the window to say.
        JobControl* const job = changes.size() > 1 ? JobControl::current() : nullptr;
        for (int i = 0; i < changes.size(); ++i) {
            if (job)
                job->setRowsRead(i);
            const RowChange& c = changes[i];
            const bool waits = written.canWait(c);
            if (!waits)
                if (const std::optional<int> stop = written.read(results))
                    return stopAt(*stop);
            RowWriter::Sent sent;
            results.push_back(writeChange(c, waits ? &sent : nullptr));
            const Outcome outcome = results.back().outcome;
            // A row someone else deleted already is as gone as the user wants it.
            const bool done = outcome == Outcome::Written || (c.kind == RowChange::Delete && outcome == Outcome::Gone);
            if (!done)
                return stopAt(i);
            if (waits)
                written.add(i, c, std::move(sent));
            if (written.full())
                if (const std::optional<int> stop = written.read(results))
                    return stopAt(*stop);
        }
        if (const std::optional<int> stop = written.read(results))
            return stopAt(*stop);
        transaction.commit();
    } catch (const UndoneByTrigger& e) {
        result = undone(changes, int(results.size()), e);
    } catch (const Cancelled& e) {
        result.outcome = Outcome::Cancelled;
        result.failed = std::min(int(results.size()), int(changes.size()) - 1);
        result.message = e.description();
    } catch (const DataError& e) {
        result.outcome = Outcome::Failed;
        result.failed = std::min(int(results.size()), int(changes.size()) - 1);
        result.message = e.description();
        result.error = std::make_shared<DataError>(e);
        // FreeTDS first says "Unexpected EOF from the server" (01000) and names the lost
        // connection (08S01) only at the next call: the driver is asked as well.
        result.connectionLost = e.sqlState().startsWith(QLatin1String("08")) || connectionDead();
    }
    return result;
}

// Keeps what the action found: the rows as the server now holds them when it went, the
// conflict when it did not.
ActionResult RecordSet::keep(PendingAction action)
{
    requireOpen();
    const QList<RowChange>& changes = action.changes;
    std::vector<RowWriter::Result>& results = action.results;
    ActionResult& result = action.result;
    if (!result.written()) {
        if (result.outcome == Outcome::Conflict)
            m_conflicts[changes[result.failed].row] = std::move(results[size_t(result.failed)].row);
        return result;
    }
    for (int i = 0; i < changes.size(); ++i) {
        const RowChange& c = changes[i];
        RowWriter::Result& r = results[size_t(i)];
        result.each << r.outcome;
        if (r.identityRefused)
            result.identityRefused << r.identityRefused;
        switch (c.kind) {
        case RowChange::Update:
            m_rows.replace(c.row, encode(r.row));
            result.rows << c.row;
            break;
        case RowChange::Insert:
            m_rows.append(encode(r.row));
            result.rows << m_rows.rowCount() - 1;
            break;
        case RowChange::Delete:
            m_deleted.insert(c.row);
            result.rows << c.row;
            break;
        }
        if (c.row >= 0)
            m_conflicts.erase(c.row);
    }
    return result;
}

// A trigger undid the change (the transaction rolled back, or the statement undone),
// without an error: the row is read again to show what the table holds now. Nothing is
// run again: the action is the user's to send again.
ActionResult RecordSet::undone(const QList<RowChange>& changes, int failed, const UndoneByTrigger& e) const
{
    ActionResult result;
    result.outcome = Outcome::UndoneByTrigger;
    result.failed = std::min(failed, int(changes.size()) - 1);
    result.message = e.description();
    result.error = std::make_shared<UndoneByTrigger>(e);
    const RowChange& c = changes[result.failed];
    if (c.kind == RowChange::Insert)
        return result;
    try {
        const std::vector<QList<QVariant>> now = m_writer.reread(c.expected.value_or(rowValues(c.row)));
        if (now.size() == 1)
            result.now = now.front();
    } catch (const Cancelled&) {
    } catch (const DataError& error) {
        qWarning("ODBC: the row could not be read again: %s", qPrintable(error.description()));
    }
    return result;
}

Outcome RecordSet::thrownIfFailed(const ActionResult& result)
{
    if (result.outcome == Outcome::Failed)
        throw DataError(result.error->diagnostics());
    return result.outcome;
}

Outcome RecordSet::updateRow(int row, const QMap<int, QVariant>& changes)
{
    if (changes.isEmpty()) {
        requireLiveRow(row);
        return Outcome::Written;
    }
    return thrownIfFailed(apply({{RowChange::Update, row, changes, std::nullopt}}));
}

RecordSet::Inserted RecordSet::insertRow(const QMap<int, QVariant>& values)
{
    const ActionResult result = apply({{RowChange::Insert, -1, values, std::nullopt}});
    const Outcome outcome = thrownIfFailed(result);
    return {outcome, result.written() ? result.rows.front() : -1};
}

Outcome RecordSet::deleteRow(int row)
{
    const ActionResult result = apply({{RowChange::Delete, row, {}, std::nullopt}});
    const Outcome outcome = thrownIfFailed(result);
    return result.written() ? result.each.front() : outcome;
}

Outcome RecordSet::resolveConflict(int row, const QMap<int, QVariant>& changes, bool overwrite)
{
    requireRow(row);
    if (!hasConflict(row))
        throw UsageError(QStringLiteral("Row %1 has no conflict to resolve.").arg(row));
    if (overwrite) {
        if (changes.isEmpty())
            throw UsageError(QStringLiteral("Row %1 has no change to write over the conflict.").arg(row));
        return thrownIfFailed(apply({{RowChange::Update, row, changes, conflictValues(row)}}));
    }
    return reread(row);
}

Outcome RecordSet::reread(int row)
{
    return keepRow(row, readRow(row));
}

std::vector<QList<QVariant>> RecordSet::readRow(int row) const
{
    requireLiveRow(row);
    return m_writer.reread(rowValues(row));
}

Outcome RecordSet::keepRow(int row, const std::vector<QList<QVariant>>& now)
{
    requireLiveRow(row);
    m_conflicts.erase(row);
    if (now.empty()) {
        m_deleted.insert(row);
        return Outcome::Gone;
    }
    m_rows.replace(row, encode(now.front()));
    return Outcome::Written;
}

void RecordSet::requery()
{
    adopt(readAgain());
}

RecordSet::FreshRows RecordSet::readAgain() const
{
    requireOpen();
    m_table.dialect().beforeReread(m_session, m_source);
    FreshRows fresh;   // the rows held stay until every row is read
    ResultReader reader(m_session, m_source);
    try {
        reader.readInto(fresh.rows);
    } catch (const DataError& e) {
        if (m_table.dialect().isLockContention(e))
            throw lockedRead(e);
        throw;
    }
    // The description, the row writer and the decoding all go by the columns as opened.
    bool sameColumns = int(reader.fields().size()) == fieldCount();
    for (int c = 0; sameColumns && c < fieldCount(); ++c) {
        const Field& now = reader.fields()[size_t(c)];
        sameColumns = now.name == field(c).name && now.sqlType == field(c).sqlType
                   && reader.isBinary(c) == (m_binary[size_t(c)] || holdsUtf16Bytes(field(c)));
    }
    if (!sameColumns)
        throw DataError(QStringLiteral("HY000"),
                        QStringLiteral("The table's columns have changed since it was opened; open it again."));
    fresh.widest = reader.widest();
    fresh.forms = reader.forms();
    decodeUniText(fresh.rows, nullptr);
    return fresh;
}

void RecordSet::adopt(FreshRows fresh)
{
    requireOpen();
    m_rows = std::move(fresh.rows);
    m_widest = std::move(fresh.widest);
    m_forms = std::move(fresh.forms);
    m_deleted.clear();
    m_conflicts.clear();
}

} // namespace dataaccess
