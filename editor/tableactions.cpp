#include "tableactions.h"

#include "kernel/serverwords.h"
#include "dataaccess/dataerror.h"
#include "editor/editingsession.h"
#include "editor/recordsetmodel.h"
#include "editor/displaytext.h"

#include <QSet>

using dataaccess::ActionResult;
using dataaccess::Outcome;
using dataaccess::RowChange;

TableActions::TableActions(EditingSession& session)
    : m_session(session)
{
}

namespace {
QString emptyFieldsNote(int asNull, int asEmptyText)
{
    const auto fields = [](int n) {
        return n == 1 ? TableActions::tr("1 empty field") : TableActions::tr("%L1 empty fields").arg(n);
    };
    if (asNull > 0 && asEmptyText > 0)
        return TableActions::tr("Pasted: %1 as NULL, %L2 as empty text (where the column takes no NULL)")
            .arg(fields(asNull))
            .arg(asEmptyText);
    if (asNull > 0)
        return TableActions::tr("Pasted: %1 as NULL").arg(fields(asNull));
    if (asEmptyText > 0)
        return TableActions::tr("Pasted: %1 as empty text (where the column takes no NULL)").arg(fields(asEmptyText));
    return {};
}
}

QVariant TableActions::pastedValue(const QModelIndex& cell, const std::optional<QString>& given, bool fromText) const
{
    if (given)
        return *given;
    if (fromText && !m_session.records().field(cell.column()).nullable)
        return QString(QLatin1String(""));
    return QVariant();
}

// Every cell checked first: a block goes in whole or not at all. False, said, when a cell
// refuses its value; else the empty fields of text are counted as they go in.
bool TableActions::checkPaste(const QModelIndex& at, const PastedCells& pasted, int* asNull, int* asEmptyText) const
{
    const RecordSetModel* model = m_session.model();
    const CellBlock& block = pasted.cells;
    const int lastRow = model->rowCount() - 1;
    for (int r = 0; r < block.size(); ++r) {
        for (int c = 0; c < block[r].size(); ++c) {
            const QModelIndex cell = model->index(std::min(at.row() + r, lastRow), at.column() + c);
            const QVariant value = pastedValue(cell, block[r][c], pasted.fromText);
            const bool emptyField = pasted.fromText && !block[r][c];
            if (const QString why = model->check(cell, value); !why.isEmpty()) {
                const int row = at.row() + r;
                const QString name = row < lastRow ? m_session.rowName(model->recordOf(row))
                                                   : tr("The new row %1").arg(row + 1);
                m_session.tell(tr("%1: %2%3 Nothing was pasted.")
                                   .arg(name, why, emptyField ? tr(" (The pasted text has an empty field there: an empty "
                                                             "field is NULL where the column takes NULL, else empty "
                                                             "text.)")
                                                        : QString()));
                return false;
            }
            if (emptyField && value.isValid())
                ++*asEmptyText;
            else if (emptyField)
                ++*asNull;
        }
    }
    return true;
}

QString TableActions::paste(const QModelIndex& at, const PastedCells& pasted)
{
    RecordSetModel* model = m_session.model();
    const CellBlock& block = pasted.cells;
    if (!at.isValid() || block.isEmpty())
        return {};
    int width = 0;
    for (const auto& line : block)
        width = std::max(width, int(line.size()));
    // Past the last row (the empty one, where rows can be added) the block grows new rows.
    const bool grows = m_session.records().whyNotWritable().isEmpty();
    if (at.column() + width > model->columnCount() || (!grows && at.row() + block.size() > model->rowCount())) {
        m_session.tell(tr("The %1 x %2 cells do not fit in the grid from row %3, column \"%4\": nothing was pasted.")
                           .arg(block.size())
                           .arg(width)
                           .arg(at.row() + 1)
                           .arg(model->headerData(at.column(), Qt::Horizontal).toString()));
        return {};
    }
    int asNull = 0, asEmptyText = 0;
    if (!checkPaste(at, pasted, &asNull, &asEmptyText))
        return {};
    QList<int> records;
    QSet<int> listed;   // a block of ten thousand rows: no search of the list per row
    for (int r = 0; r < block.size(); ++r) {
        for (int c = 0; c < block[r].size(); ++c) {
            const QModelIndex cell = model->index(at.row() + r, at.column() + c);
            model->setData(cell, pastedValue(cell, block[r][c], pasted.fromText));
        }
        const int record = model->recordOf(at.row() + r);
        if (m_session.edits().hasEdits(record) && !listed.contains(record)) {
            listed.insert(record);
            records << record;
        }
    }
    QList<EditingSession::Change> changes;
    for (int record : records)
        changes << m_session.changeOf(record);
    if (!changes.isEmpty()
        && !m_session.write(changes, changes.size() == 1 ? tr("the paste into a row")
                                                         : tr("the paste into %L1 rows").arg(changes.size())))
        return {};
    return emptyFieldsNote(asNull, asEmptyText);
}

void TableActions::deleteRecords(const QList<int>& chosen)
{
    QList<int> records;
    for (int record : chosen)
        // The empty row at the end is nothing to delete.
        if (record >= 0 || m_session.edits().hasEdits(record))
            records << record;
    if (records.isEmpty())
        return;
    if (const QString why = m_session.records().whyNotWritable(); !why.isEmpty()) {
        m_session.tell(tr("Rows of this table cannot be deleted: %1.").arg(why));
        return;
    }
    const QString question = records.size() == 1
                                 ? tr("Delete 1 row from %1?").arg(m_session.tableName())
                                 : tr("Delete %1 rows from %2?").arg(records.size()).arg(m_session.tableName());
    if (m_session.ask(question, {tr("Keep them"), tr("Delete them")}) != 1)
        return;
    QList<EditingSession::Change> changes;
    for (int record : records) {
        if (EditBuffer::isNewRow(record)) {
            m_session.dropEdits(record);   // a row never written is just dropped
            continue;
        }
        EditingSession::Change c;
        c.record = record;
        c.change.kind = RowChange::Delete;
        c.change.row = record;
        changes << c;
    }
    if (!changes.isEmpty())
        m_session.write(changes, changes.size() == 1 ? tr("deleting a row") : tr("deleting %L1 rows").arg(changes.size()));
}

void TableActions::undo()
{
    replay(true);
}

void TableActions::redo()
{
    replay(false);
}

// Takes the last step back (undo) or does the step taken back again, as one checked
// transaction: every row must be as the step's last write left it, or the user is asked.
bool TableActions::replay(bool undo)
{
    UndoHistory& history = m_session.edits().history();
    if (undo ? !history.canUndo() : !history.canRedo()) {
        m_session.tell(undo ? tr("There is nothing to take back.") : tr("There is nothing to do again."));
        return false;
    }
    const Step step = undo ? history.toUndo() : history.toRedo();
    const QString what = undo ? tr("Taking back %1").arg(step.what) : tr("Doing %1 again").arg(step.what);
    std::optional<QList<RowChange>> action = stepAction(step, undo, what);
    if (!action)
        return false;
    for (;;) {
        const ActionResult result = m_session.apply(*action, what);
        if (result.outcome == Outcome::Cancelled)
            return false;   // the user's own cancel: nothing written, nothing to say
        if (result.written()) {
            stepWritten(step, undo, *action, result, what);
            return true;
        }
        RowChange& failed = (*action)[result.failed];
        if (result.outcome == Outcome::Conflict) {
            if (!overTheirChange(failed, undo, what))
                return false;
            continue;
        }
        if (result.outcome == Outcome::Failed && result.connectionLost && m_session.reconnect())
            continue;
        const QString row = failed.row >= 0 ? m_session.rowName(failed.row) : tr("A row");
        m_session.tell(tr("%1: %2 was refused: %3. Nothing was written.")
                           .arg(what, row, m_session.whyNotDone(failed, result)));
        return false;
    }
}

// The changes that take the step back or do it again, each row found as the step left it;
// nullopt, said, when a row is gone or holds edits not saved.
std::optional<QList<RowChange>> TableActions::stepAction(const Step& step, bool undo, const QString& what)
{
    dataaccess::RecordSet& records = m_session.records();
    QList<RowChange> action;
    for (const StepChange& s : step.changes) {
        RowChange c;
        c.kind = !undo || s.kind == RowChange::Update ? s.kind
               : s.kind == RowChange::Insert          ? RowChange::Delete
                                                      : RowChange::Insert;
        if (c.kind == RowChange::Insert) {
            // The row as it was, its identity too where the server lets it be given: rows of
            // other tables may point at it. The row version is the server's to make anew.
            for (int col = 0; col < records.fieldCount(); ++col) {
                if (!records.field(col).readOnly)
                    c.values.insert(col, s.now.value(col));
                else if (records.field(col).autoIncrement && !s.now.value(col).isNull())
                    c.identity.insert(col, s.now.value(col));
            }
            action << c;
            continue;
        }
        c.row = records.findRow(s.now);
        c.expected = s.now;
        if (c.kind == RowChange::Update)
            c.values = undo ? s.before : s.after;
        if (c.row < 0) {
            m_session.tell(tr("%1: a row it wrote is no longer in the table (someone else deleted it, or it is "
                              "not among the rows read). Nothing was written.").arg(what));
            return std::nullopt;
        }
        if (m_session.edits().hasEdits(c.row)) {
            m_session.tell(tr("%1: %2 holds changes that are not saved. Save them (leave the row) or drop them "
                              "(Esc) first. Nothing was written.").arg(what, m_session.rowName(c.row)));
            return std::nullopt;
        }
        action << c;
    }
    return action;
}

// The step went in: the history and the grid learn the rows as the server holds them now,
// and values the server made anew (identity) are said.
void TableActions::stepWritten(const Step& step, bool undo, const QList<RowChange>& action, const ActionResult& result,
                               const QString& what)
{
    dataaccess::RecordSet& records = m_session.records();
    QList<QList<QVariant>> now;
    QList<int> changed, removed, added;
    QStringList madeAnew;
    for (int i = 0; i < action.size(); ++i) {
        const int row = result.rows[i];
        now << records.rowValues(row);
        switch (action[i].kind) {
        case RowChange::Update: changed << row; break;
        case RowChange::Delete: removed << row; break;
        case RowChange::Insert:
            added << row;
            for (int c = 0; c < records.fieldCount(); ++c)
                if (records.field(c).autoIncrement && !dataaccess::sameValue(step.changes[i].now.value(c), now.last().value(c)))
                    madeAnew << tr("%1 was %2, is now %3")
                                    .arg(records.field(c).name, valueInMessage(step.changes[i].now.value(c)),
                                         valueInMessage(now.last().value(c)));
            break;
        }
    }
    UndoHistory& history = m_session.edits().history();
    undo ? history.undone(now) : history.redone(now);
    m_session.model()->recordsChanged(changed);
    m_session.model()->recordsRemoved(removed);
    m_session.model()->recordsAdded(added);
    if (madeAnew.isEmpty())
        return;
    QString text = tr("%1 added rows back; the server gave them new values: %2.").arg(what, madeAnew.join(QStringLiteral("; ")));
    if (!result.identityRefused.isEmpty())
        text += tr("\r\rThe server did not let them keep their values.\r%1").arg(serverSaid(*result.identityRefused.front()));
    m_session.tell(text);
}

// Someone else changed a row of the step meanwhile: true when the user says to write over
// their change (the row is then expected as they left it); else it shows what the table holds.
bool TableActions::overTheirChange(RowChange& failed, bool undo, const QString& what)
{
    const QList<QVariant> theirs = m_session.records().conflictValues(failed.row);
    const QString text = tr("%1: %2 was changed by someone else after it was written.\r")
                             .arg(what, m_session.rowName(failed.row))
                       + m_session.changedColumns(*failed.expected, tr("written"), theirs);
    const QString over = undo ? tr("Take it back over their change") : tr("Do it again over their change");
    if (m_session.ask(text + tr("\r\rNothing was written."), {tr("Leave it as it is"), over}) != 1) {
        m_session.showAsInTable(failed.row);
        return false;
    }
    failed.expected = theirs;
    return true;
}

std::optional<int> TableActions::refresh(int current)
{
    dataaccess::RecordSet& records = m_session.records();
    // The current row is found again by the values that identify it.
    const QList<QVariant> identity = current >= 0 ? records.rowValues(current) : QList<QVariant>();
    try {
        m_session.readAgain();
    } catch (const dataaccess::Cancelled&) {
        return std::nullopt;   // the user's own cancel: the rows stay as they were
    } catch (const dataaccess::DataError& e) {
        m_session.tell(tr("The table could not be read again; the rows shown are as they were.\r%1").arg(serverSaid(e)));
        return std::nullopt;
    }
    m_session.model()->reload();
    return identity.isEmpty() ? -1 : m_session.model()->rowOf(records.findRow(identity));
}
