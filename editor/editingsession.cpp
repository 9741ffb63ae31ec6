#include "editingsession.h"

#include "kernel/serverwords.h"
#include "kernel/services.h"
#include "style/lookandfeel.h"
#include "kernel/windowcontext.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/limits.h"
#include "editor/outcomewords.h"
#include "editor/recordsetmodel.h"
#include "editor/displaytext.h"

using dataaccess::ActionResult;
using dataaccess::Outcome;
using dataaccess::RowChange;

namespace {
const auto saying = &ServerWait::fixedWords;
}


EditingSession::EditingSession(std::unique_ptr<TableServer> server, const WindowContext& context, QWidget* window,
                               WaitView* waits, std::function<ConnectionDetails()> details, QString tableName)
    : m_server(std::move(server))
    , m_records(&m_server->records())
    , m_context(context)
    , m_window(window)
    , m_waits(waits)
    , m_details(std::move(details))
    , m_tableName(std::move(tableName))
    , m_model(new RecordSetModel(*m_records, m_edits, this))
{
    // A row left is written once the view is done with the change of row: no write, and
    // no question, runs inside the view's own handling of it.
    connect(m_model, &RecordSetModel::rowLeft, this, &EditingSession::rowLeft, Qt::QueuedConnection);
}

EditingSession::~EditingSession()
{
    delete m_model;   // before the record set it shows goes with the server
}

template <class Work>
auto EditingSession::onServer(std::function<QString(qint64 rows)> what, Work work, bool mayLeaveBehind)
    -> decltype(work())
{
    ServerWait wait(m_waits);
    wait.setWhat(std::move(what));
    if (mayLeaveBehind)
        wait.mayLeaveBehind();
    wait.setLockWatch({m_records->session(), [this] { return m_details().connectionString(); }});
    ++m_waiting;
    struct Done {
        int& waiting;
        ~Done() { --waiting; }
    } done{m_waiting};
    return wait.run(m_server->worker(), std::move(work));
}

void EditingSession::rowLeft(int record)
{
    // A row left while a write waits for the server (the rows are only moved through then)
    // is the one being written, or one marked not saved: it is written when left next.
    if (waiting())
        return;
    m_context.atBoundary([&] {
        if (writeRow(record))
            return;
        if (const int row = m_model->rowOf(record); row >= 0)
            emit showRow(row);
    });
}

QString EditingSession::rowName(int record) const
{
    const int row = m_model->rowOf(record);
    if (EditBuffer::isNewRow(record))   // nothing names it yet but its place
        return row < 0 ? tr("A new row the filter hides") : tr("The new row %1").arg(row + 1);
    const QString place = row < 0 ? tr("hidden by the filter") : tr("row %1").arg(row + 1);
    const QString key = keyOf(record);
    return key.isEmpty() ? tr("A row (%1)").arg(place) : tr("%1 (%2)").arg(key, place);
}

// The values that name a record whatever the grid's order: its key ("loan_id 5100"), or
// without one the columns that tell it apart, the first three of them.
QString EditingSession::keyOf(int record) const
{
    constexpr int kShown = 3;
    const QList<int> columns = m_records->identifyingColumns();
    QStringList parts;
    for (int c : columns.mid(0, kShown))
        parts << m_records->field(c).name + QLatin1Char(' ') + valueInMessage(m_records->value(record, c));
    if (columns.size() > kShown)
        parts << QStringLiteral("\u2026");
    return parts.join(QStringLiteral(", "));
}

void EditingSession::tell(const QString& text) const
{
    m_context.showMessage(m_window, text);
}

int EditingSession::ask(const QString& text, const QStringList& buttons) const
{
    return m_context.boxes.choose(m_window, QStringLiteral("Orvantis"), text, buttons, 0, 0);
}

ActionResult EditingSession::apply(const QList<RowChange>& changes, const QString& what)
{
    // A write the server does not let go of after a cancel is left to end on its own: it
    // can no longer commit (see Transaction::commit), and the edits stay, marked.
    try {
        return m_records->keep(onServer(writingWords(what, changes.size()), m_server->write(changes), true));
    } catch (const dataaccess::Cancelled& e) {
        ActionResult cancelled;
        cancelled.outcome = Outcome::Cancelled;
        cancelled.failed = 0;
        cancelled.message = e.description();
        return cancelled;
    }
}

void EditingSession::readAgain()
{
    m_records->adopt(onServer(readingWords(m_tableName), m_server->readAgain(), true));
}

// What a write says while it runs; the data layer tells how many rows are done when
// they are more than one.
std::function<QString(qint64)> EditingSession::writingWords(const QString& what, qsizetype rows)
{
    return [what, rows](qint64 done) {
        return done < 0 ? tr("Writing: %1\u2026").arg(what)
                        : tr("Writing: %1\u2026 %L2 of %L3 rows").arg(what).arg(done).arg(rows);
    };
}

std::function<QString(qint64)> readingWords(const QString& table)
{
    return [table](qint64 rows) {
        return rows < 0 ? EditingSession::tr("Reading %1\u2026").arg(table)
                        : EditingSession::tr("Reading %1: %L2 rows").arg(table).arg(rows);
    };
}

EditingSession::Change EditingSession::changeOf(int record) const
{
    Change c;
    c.record = record;
    c.change.values = m_edits.edit(record)->changes;
    const bool added = EditBuffer::isNewRow(record);
    c.change.kind = added ? RowChange::Insert : RowChange::Update;
    c.change.row = added ? -1 : record;
    return c;
}

bool EditingSession::writeRow(int record)
{
    if (!m_edits.hasEdits(record))
        return true;
    return write({changeOf(record)}, EditBuffer::isNewRow(record) ? tr("adding a row") : tr("your change to a row"));
}

bool EditingSession::write(QList<Change> changes, const QString& what)
{
    while (!changes.isEmpty()) {
        QList<RowChange> action;
        QList<QMap<int, QVariant>> before;   // per change, what it writes over
        for (const Change& c : changes) {
            action << c.change;
            QMap<int, QVariant> was;
            if (c.change.kind == RowChange::Update)
                for (auto it = c.change.values.cbegin(); it != c.change.values.cend(); ++it)
                    was.insert(it.key(), c.change.expected ? c.change.expected->value(it.key())
                                                           : m_records->value(c.change.row, it.key()));
            before << was;
        }
        const ActionResult result = apply(action, what);
        if (result.written()) {
            Step step{what, {}};
            for (int i = 0; i < changes.size(); ++i) {
                const RowChange& c = changes[i].change;
                StepChange s;
                s.kind = c.kind;
                s.now = m_records->rowValues(result.rows[i]);
                if (c.kind == RowChange::Update) {
                    s.before = before[i];
                    s.after = c.values;
                }
                step.changes << s;
            }
            written(changes, result);
            m_edits.history().add(std::move(step));
            return true;
        }
        if (decide(changes, result) == Decision::Keep) {
            markNotSaved(changes);
            return false;
        }
    }
    return true;
}

// Puts what the server now holds in place of the edits written.
void EditingSession::written(const QList<Change>& changes, const ActionResult& result)
{
    QList<int> changed;
    QList<int> removed;
    for (int i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const int row = result.rows[i];
        switch (c.change.kind) {
        case RowChange::Update:
            m_edits.drop(c.record);
            changed << c.record;
            break;
        case RowChange::Insert:
            if (EditBuffer::isNewRow(c.record))
                m_model->newRowWritten(c.record, row);
            else
                m_model->recordsAdded({row});
            break;
        case RowChange::Delete:
            removed << c.change.row;
            break;
        }
    }
    m_model->recordsChanged(changed);
    m_model->recordsRemoved(removed);
}

void EditingSession::markNotSaved(const QList<Change>& changes)
{
    QList<int> marked;
    for (const Change& c : changes) {
        if (m_edits.hasEdits(c.record)) {
            m_edits.markNotSaved(c.record);
            marked << c.record;
        }
    }
    m_model->recordsChanged(marked);
}

// What the user decides about an action that did not go: keep its edits unsaved, or go
// again (written over someone else's change, without a row the user dropped, or to one
// of rows that nothing tells apart).
EditingSession::Decision EditingSession::decide(QList<Change>& changes, const ActionResult& result)
{
    Change& failed = changes[result.failed];
    const bool deleting = failed.change.kind == RowChange::Delete;
    const QString row = rowName(failed.record);
    const QString why = whyNotDone(failed.change, result);
    const QString whole = changes.size() > 1 ? tr("Nothing of it was written. ") : QString();
    switch (result.outcome) {
    case Outcome::Conflict:
        if (!deleting) {
            const Decision d = askAboutConflict(failed);
            if (d == Decision::Dropped)
                changes.removeAt(result.failed);
            return d;
        }
        // A row to delete that someone changed: it stays, showing what the table holds.
        showAsInTable(failed.change.row);
        tell(tr("%1 was not deleted: %2; it now shows what the table holds. %3")
                 .arg(row, why, whole.isEmpty() ? tr("Nothing was deleted.") : whole));
        return Decision::Keep;
    case Outcome::Gone:
        return askAboutGone(changes, result.failed);
    case Outcome::Ambiguous:
        if (mayChangeOneOfIdentical(failed.change))
            return askAboutIdentical(failed, result.reached);
        break;
    case Outcome::Failed:
        if (result.connectionLost && reconnect())
            return Decision::Retry;
        break;
    case Outcome::Cancelled:
        return Decision::Keep;   // the user's own cancel: the edits stay, marked, nothing said
    case Outcome::UndoneByTrigger:
        tellUndone(failed, result, why, whole);
        return Decision::Keep;   // sent again only when the user leaves the row again
    default:
        break;
    }
    // Nothing for the user to decide: what stopped the row is said, the edits are kept.
    if (deleting)
        tell(tr("%1 was not deleted: %2; nothing was deleted.").arg(row, why));
    else
        tell(tr("%1 was not saved: %2.\r\r%3Your change is kept, marked \"%4\": leave the row to try again, or press "
                "Esc on the row to drop it.")
                 .arg(row, why, whole, notSavedMark()));
    return Decision::Keep;
}

QString EditingSession::whyNotDone(const RowChange& change, const ActionResult& result) const
{
    NotWritten told;
    told.deleting = change.kind == RowChange::Delete;
    told.reached = result.reached;
    told.table = m_tableName;
    const dataaccess::TableDescription& table = m_records->table();
    for (int c : table.tableColumns())
        if (!table.field(c).comparable)
            told.inexact << table.field(c).name;
    return whyNotWritten(result.outcome, result.error.get(), told);
}

// Whether a change that met rows holding the same values in every column may go to one of
// them, once the user says so: an edit or a delete not yet let go so, on a server that
// can keep it to one row.
bool EditingSession::mayChangeOneOfIdentical(const RowChange& change) const
{
    return change.kind != RowChange::Insert && !change.oneOfIdentical && m_records->canChangeOneOfIdentical();
}

EditingSession::Decision EditingSession::askAboutIdentical(Change& change, int rows)
{
    const bool deleting = change.change.kind == RowChange::Delete;
    const QString others = rows > 2 ? tr("%L1 other rows").arg(rows - 1) : tr("another row");
    const QString rest = rows > 2 ? tr("the others stay as they are") : tr("the other stays as it is");
    const QString text =
        tr("%1 holds exactly the same values in every column as %2, and the table has no key, so the rows cannot be "
           "told apart.\r\r")
            .arg(rowName(change.record), others)
        + (deleting ? tr("Delete one of them? One of these rows will be deleted, whichever the server takes; %1.")
                          .arg(rest)
                    : tr("Save your change to one of them? One of these rows will change, whichever the server takes; "
                         "%1. Until then your change stays in the row, marked \"%2\".")
                          .arg(rest, notSavedMark()));
    const int choice = ask(text, deleting ? QStringList{tr("Keep them"), tr("Delete one of them")}
                                          : QStringList{tr("Keep my change, unsaved"), tr("Change one of them")});
    if (choice != 1)
        return Decision::Keep;
    change.change.oneOfIdentical = true;
    return Decision::Retry;
}

EditingSession::Decision EditingSession::askAboutConflict(Change& change)
{
    const int record = change.change.row;
    const QList<QVariant> read = change.change.expected.value_or(m_records->rowValues(record));
    const QList<QVariant> now = m_records->conflictValues(record);
    const QString text = tr("%1 was changed by someone else after you read it, so your change was not saved.\r")
                             .arg(rowName(change.record))
                       + changedColumns(read, tr("you read"), now, change.change.values);
    const int choice = ask(text + tr("\r\rYour change stays in the row, marked \"%1\", until you decide.").arg(notSavedMark()),
                           {tr("Keep my change, unsaved"), tr("Write my change over theirs"), tr("Drop my change")});
    if (choice == 1) {
        change.change.expected = now;
        return Decision::Retry;
    }
    if (choice == 2) {
        forgetRow(change.record);
        return Decision::Dropped;
    }
    return Decision::Keep;
}

QString EditingSession::changedColumns(const QList<QVariant>& was, const QString& wasLabel, const QList<QVariant>& now,
                                       const QMap<int, QVariant>& mine) const
{
    QString text;
    for (int c = 0; c < m_records->fieldCount(); ++c) {
        const bool changed = mine.contains(c);
        if (!changed && dataaccess::sameValue(was.value(c), now.value(c)))
            continue;
        text += tr("\r%1%2\r    %3: %4\r    in the table now: %5")
                    .arg(m_records->field(c).name, changed || mine.isEmpty() ? QString() : tr(" (not changed by you)"),
                         wasLabel, valueInMessage(was.value(c)), valueInMessage(now.value(c)));
        if (changed)
            text += tr("\r    your change: %1").arg(valueInMessage(mine.value(c)));
    }
    return text;
}

// What a trigger left: the row as the table holds it now, beside what the user changed.
void EditingSession::tellUndone(const Change& failed, const ActionResult& result, const QString& why,
                                const QString& whole) const
{
    const RowChange& c = failed.change;
    QString rows;
    if (c.kind != RowChange::Insert && !result.now.isEmpty())
        rows = tr("\r\rThe row as the table holds it now:")
             + changedColumns(c.expected.value_or(m_records->rowValues(c.row)), tr("you read"), result.now, c.values);
    if (c.kind == RowChange::Delete)
        tell(tr("%1 was not deleted: %2.%3").arg(rowName(failed.record), why, rows));
    else
        tell(tr("%1 was not saved: %2.%3\r\r%4Your change is kept, marked \"%5\": leave the row to send it again, or "
                "press Esc on the row to drop it.")
                 .arg(rowName(failed.record), why, rows, whole, notSavedMark()));
}

EditingSession::Decision EditingSession::askAboutGone(QList<Change>& changes, int failed)
{
    const Change& change = changes[failed];
    const int choice = ask(tr("%1 is no longer in the table: someone else deleted it, so your change was not saved.\r\r"
                              "Keep your change in the row (marked \"%2\") to copy it elsewhere, or drop it?")
                               .arg(rowName(change.record), notSavedMark()),
                           {tr("Keep my change"), tr("Drop my change")});
    if (choice != 1)
        return Decision::Keep;
    forgetRow(change.record);
    changes.removeAt(failed);
    return Decision::Dropped;
}

// The row's edits dropped and the row read again.
void EditingSession::forgetRow(int record)
{
    m_edits.drop(record);
    showAsInTable(record);
}

void EditingSession::showAsInTable(int record)
{
    if (record < 0) {
        m_model->recordsRemoved({record});
        return;
    }
    const std::vector<QList<QVariant>> now =
        onServer(saying(tr("Reading the row again\u2026")), m_server->readRow(record), true);
    if (m_records->keepRow(record, now) == Outcome::Gone)
        m_model->recordsRemoved({record});
    else
        m_model->recordsChanged({record});
}

bool EditingSession::writeAll()
{
    for (int record : m_edits.records())
        writeRow(record);
    return m_edits.isEmpty();
}

bool EditingSession::mayLeave(const QString& question, const QString& stay, const QString& leave)
{
    // The rows edited so far are written before the table goes: the window promises it.
    if (writeAll())
        return true;
    if (ask(tr("Some rows hold changes that are not saved (marked \"%1\"). %2").arg(notSavedMark(), question),
            {stay, leave})
        != 1)
        return false;
    for (int record : m_edits.records())
        dropEdits(record);
    return true;
}

void EditingSession::dropEdits(int record)
{
    if (!m_edits.hasEdits(record))
        return;
    if (EditBuffer::isNewRow(record)) {
        m_model->recordsRemoved({record});   // a new row dropped is gone; the empty row stays
        return;
    }
    m_edits.drop(record);
    // Someone else changed the row since it was read: without the edits it shows what the
    // table holds now, not what was read before their change.
    if (m_records->hasConflict(record)) {
        showAsInTable(record);
        return;
    }
    m_model->recordsChanged({record});
}

// The connection is gone: asks to connect again with the details as they stand now.
bool EditingSession::reconnect()
{
    const int choice = ask(tr("The connection to the database was lost, so the row was not saved. Every change "
                              "you made is kept.\r\rConnect again with the details in the connection window and "
                              "save the row?"),
                           {tr("Keep my changes unsaved"), tr("Connect again and save")});
    if (choice != 1)
        return false;
    try {
        onServer(saying(tr("Connecting again\u2026")), m_server->reconnect(m_details().connectionString()), false);
        return true;
    } catch (const dataaccess::Cancelled&) {
        return false;
    } catch (const dataaccess::DataError& e) {
        tell(tr("Could not connect again; your changes are kept.\r%1").arg(serverSaid(e)));
        return false;
    }
}
