#include "recordsetmodel.h"

#include "dataaccess/columntypes.h"
#include "dataaccess/recordset.h"
#include "editor/cellinput.h"
#include "editor/outcomewords.h"
#include "editor/displaytext.h"

#include <QColor>
#include <QFont>
#include <algorithm>

using dataaccess::Field;
using dataaccess::RecordSet;
using RowState = EditBuffer::RowState;

RecordSetModel::RecordSetModel(RecordSet& records, EditBuffer& edits, QObject* parent)
    : QAbstractTableModel(parent)
    , m_records(records)
    , m_edits(edits)
    , m_rowView(records, [this](int record) { return m_edits.hasEdits(record); })
{
    for (int c = 0; c < m_records.fieldCount(); ++c) {
        switch (dataaccess::typeClass(m_records.field(c))) {
        case dataaccess::TypeClass::Integer:
        case dataaccess::TypeClass::ExactNumber:
        case dataaccess::TypeClass::ApproxNumber:
            m_kinds.push_back(Kind::Number);
            break;
        case dataaccess::TypeClass::Boolean:
            m_kinds.push_back(Kind::Bit);
            break;
        default:
            m_kinds.push_back(Kind::Other);
            break;
        }
    }
    keepEmptyRow();
}

// The empty row at the end takes a new row's values, where rows can be added.
void RecordSetModel::keepEmptyRow()
{
    if (m_edits.newRows().empty() && m_records.whyNotWritable().isEmpty())
        m_edits.addNewRow();
}

int RecordSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowView.size() + int(m_edits.newRows().size());
}

int RecordSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_records.fieldCount();
}

int RecordSetModel::recordOf(int row) const
{
    const int shown = m_rowView.size();
    if (row < shown)
        return m_rowView.recordOf(row);
    const size_t newRow = size_t(row - shown);
    return newRow < m_edits.newRows().size() ? m_edits.newRows()[newRow] : -1;
}

int RecordSetModel::rowOf(int record) const
{
    if (!EditBuffer::isNewRow(record))
        return m_rowView.rowOf(record);
    const auto& newRows = m_edits.newRows();
    const auto at = std::find(newRows.begin(), newRows.end(), record);
    return at == newRows.end() ? -1 : m_rowView.size() + int(at - newRows.begin());
}

bool RecordSetModel::isNewRow(int row) const
{
    return row >= m_rowView.size() && row < rowCount();
}

// The empty row at the end: a new row nothing was given to yet.
bool RecordSetModel::isEmptyRow(int record) const
{
    return EditBuffer::isNewRow(record) && !m_edits.hasEdits(record);
}

// The edit where there is one, else the value read (a new row: NULL).
QVariant RecordSetModel::valueOf(int record, int column, bool* edited) const
{
    const EditBuffer::RowEdit* edit = m_edits.edit(record);
    *edited = edit && edit->changes.contains(column);
    if (*edited)
        return edit->changes.value(column);
    return record < 0 ? QVariant() : m_records.value(record, column);
}

QVariant RecordSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Kind kind = m_kinds[size_t(index.column())];
    // The view asks for a dozen roles per cell it draws or measures; only these depend
    // on the value, which is not worth reading for the others.
    switch (role) {
    case Qt::TextAlignmentRole:
        return kind == Kind::Number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::BackgroundRole:
        // Columns the user cannot change look it.
        return m_records.field(index.column()).readOnly ? QVariant(QColor(236, 236, 236)) : QVariant();
    case Qt::CheckStateRole:
        if (kind != Kind::Bit)
            return {};
        break;
    case Qt::DisplayRole:
    case Qt::EditRole:
    case IsNullRole:
    case ValueRole:
    case Qt::ForegroundRole:
    case Qt::FontRole:
    case Qt::ToolTipRole:
        break;
    default:
        return {};
    }
    bool edited = false;
    const QVariant value = valueOf(recordOf(index.row()), index.column(), &edited);
    return roleData(index, role, value, edited);
}

// What a role shows of the cell's value (the edit where there is one).
QVariant RecordSetModel::roleData(const QModelIndex& index, int role, const QVariant& value, bool edited) const
{
    const bool isNull = !value.isValid();
    const bool newRowCell = isNull && !edited && isNewRow(index.row());
    switch (role) {
    case Qt::CheckStateRole:
        // A new row's NOT NULL bit without a default starts at 0.
        if (newRowCell && startsAtZero(index.column()))
            return Qt::Unchecked;
        return isNull ? QVariant() : QVariant(value.toString() == QLatin1String("0") ? Qt::Unchecked : Qt::Checked);
    case Qt::DisplayRole:
        // A bit shows as its check box alone; a new row's cell not given shows nothing
        // (the server's default goes in).
        if (newRowCell)
            return QString();
        return isNull ? QStringLiteral("NULL") : m_kinds[size_t(index.column())] == Kind::Bit ? QString() : shownValue(value);
    case Qt::EditRole:
        return isNull ? QString() : shownValue(value);
    case IsNullRole:
        return isNull;
    case ValueRole:
        return value;
    case Qt::ForegroundRole:
        return isNull ? QVariant(QColor(Qt::gray)) : QVariant();
    case Qt::FontRole:
        if (isNull || edited) {
            QFont f;
            f.setItalic(isNull);
            f.setBold(edited);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        return isNull && !newRowCell ? QVariant(tr("NULL: no value (not the same as empty text)")) : QVariant();
    default:
        return {};
    }
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columnCount() ? columnHeader(section, role) : QVariant();
    return section >= 0 && section < rowCount() ? rowHeader(section, role) : QVariant();
}

QVariant RecordSetModel::columnHeader(int column, int role) const
{
    const Field& f = m_records.field(column);
    if (role == Qt::DisplayRole)
        return f.name;
    if (role != Qt::ToolTipRole)
        return {};
    // What a database person asks of a column before typing into it.
    QString type = f.typeName.isEmpty() ? tr("unknown type") : f.typeName;
    const auto typeClass = dataaccess::typeClass(f);
    if (typeClass == dataaccess::TypeClass::ExactNumber && f.size > 0)
        type += QStringLiteral("(%1,%2)").arg(f.size).arg(f.scale);
    else if ((typeClass == dataaccess::TypeClass::Text || typeClass == dataaccess::TypeClass::Binary)
             && !dataaccess::sqlTypeInfo(f.sqlType).isLong && f.size > 0)
        type += QStringLiteral("(%1)").arg(f.size);
    QStringList notes{type, f.nullable ? tr("NULL") : tr("NOT NULL")};
    if (f.key)
        notes << tr("key");
    if (f.autoIncrement)
        notes << tr("identity: the server sets it");
    if (f.rowVersion)
        notes << tr("timestamp: the row's version, which the server sets at every change");
    QString tip = f.name + QStringLiteral(": ") + notes.join(QStringLiteral(", "));
    if (f.readOnly)
        tip += QLatin1Char('\n') + whyReadOnly(column);
    return tip;
}

QVariant RecordSetModel::rowHeader(int row, int role) const
{
    const int record = recordOf(row);
    const RowState state = m_edits.state(record);
    if (role == RowStateRole)
        return int(state);
    if (role == Qt::DisplayRole) {
        // The current row, and the rows whose edits are not yet in the database.
        QString mark = record == m_current ? QStringLiteral("\u25B6") : QString();
        if (state == RowState::Edited)
            mark += QStringLiteral("\u270E");
        else if (state == RowState::NotSaved)
            mark += notSavedMark();
        // A new row is a star: it has no place in the table yet.
        const QString number = isNewRow(row) ? QStringLiteral("*") : QString::number(row + 1);
        return mark.isEmpty() ? number : mark + QLatin1Char(' ') + number;
    }
    if (role == Qt::ToolTipRole) {
        switch (state) {
        case RowState::Edited: return tr("Edited: saved when you leave the row (Esc drops the change)");
        case RowState::NotSaved: return tr("Not saved: leave the row to try again, or press Esc to drop the change");
        case RowState::Clean: return {};
        }
    }
    if (role == Qt::ForegroundRole && state == RowState::NotSaved)
        return QColor(192, 0, 0);
    return {};
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!m_records.field(index.column()).readOnly && !m_waiting) {
        f |= Qt::ItemIsEditable;
        if (m_kinds[size_t(index.column())] == Kind::Bit)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QString RecordSetModel::whyReadOnly(int column) const
{
    const Field& f = m_records.field(column);
    QString why;
    if (!m_records.whyNotWritable().isEmpty())
        why = m_records.whyNotWritable();
    else if (!f.whyReadOnly.isEmpty())
        why = f.whyReadOnly;
    else if (f.autoIncrement)
        why = tr("the server sets its values (an identity or serial column)");
    else if (f.rowVersion)
        why = tr("it is the row's version (timestamp), which the server sets at every change");
    else
        why = tr("it is not a column of the table being edited");
    return tr("Column \"%1\" cannot be changed: %2.").arg(f.name, why);
}

QString RecordSetModel::check(const QModelIndex& index, const QVariant& typed, QVariant* value) const
{
    if (!index.isValid())
        return tr("There is no cell here.");
    const Field& f = m_records.field(index.column());
    if (f.readOnly)
        return whyReadOnly(index.column());
    if (m_waiting)
        return tr("The table waits for the server: change it once the wait is over (or cancel the wait).");
    if (!typed.isValid()) {
        if (!f.nullable)
            return tr("Column \"%1\" does not allow NULL (it is NOT NULL).").arg(f.name);
        if (value)
            *value = QVariant();
        return {};
    }
    const CellInput parsed = parseCellInput(f, typed.toString());
    if (parsed.error.isEmpty() && value)
        *value = parsed.value;
    return parsed.error;
}

void RecordSetModel::setWaiting(bool waiting)
{
    m_waiting = waiting;
}

bool RecordSetModel::setData(const QModelIndex& index, const QVariant& given, int role)
{
    QVariant typed = given;
    // A click on a bit's box sets it, through the same check as typing 1 or 0.
    if (role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable)) {
        typed = given.toInt() == Qt::Unchecked ? QStringLiteral("0") : QStringLiteral("1");
        role = Qt::EditRole;
    }
    if (role != Qt::EditRole)
        return false;
    QVariant value;
    m_refusal = check(index, typed, &value);
    if (!m_refusal.isEmpty())
        return false;
    const int record = recordOf(index.row());
    const bool wasEmptyRow = isEmptyRow(record);
    const std::optional<QVariant> original =
        EditBuffer::isNewRow(record) ? std::nullopt : std::optional<QVariant>(m_records.value(record, index.column()));
    if (!m_edits.set(record, index.column(), value, original))
        return true;
    if (wasEmptyRow) {
        // The empty row became a new row: a NOT NULL bit without a default is 0 (the rest
        // is left out, so that the server's defaults apply), and a fresh empty row follows.
        for (int c = 0; c < columnCount(); ++c)
            if (c != index.column() && startsAtZero(c))
                m_edits.set(record, c, QStringLiteral("0"), std::nullopt);
        addEmptyRow();
    }
    recordsChanged({record});
    return true;
}

// A bit that a new row cannot leave to the server: NOT NULL, with no default.
bool RecordSetModel::startsAtZero(int column) const
{
    const Field& f = m_records.field(column);
    return m_kinds[size_t(column)] == Kind::Bit && !f.nullable && !f.hasDefault && !f.readOnly;
}

void RecordSetModel::addEmptyRow()
{
    beginInsertRows({}, rowCount(), rowCount());
    m_edits.addNewRow();
    endInsertRows();
}

bool RecordSetModel::submit()
{
    const int left = std::exchange(m_left, -1);
    if (left != -1 && left != m_current && m_edits.hasEdits(left))
        emit rowLeft(left);
    return true;
}

void RecordSetModel::setCurrentRow(int row)
{
    const int record = row >= 0 && row < rowCount() ? recordOf(row) : -1;
    if (record == m_current)
        return;
    const int old = m_current;
    m_current = record;
    if (old != -1)
        m_left = old;
    if (const int oldRow = rowOf(old); oldRow >= 0)
        emit headerDataChanged(Qt::Vertical, oldRow, oldRow);
    if (row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
}

void RecordSetModel::recordsChanged(const QList<int>& records)
{
    // One notice for the rows from the first to the last of them: a write of thousands of
    // rows tells the view, and the status line behind it, once.
    int first = -1, last = -1;
    for (int record : records) {
        const int row = rowOf(record);
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first < 0)
        return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, first, last);
}

void RecordSetModel::recordsRemoved(const QList<int>& records)
{
    if (records.isEmpty())
        return;
    // The rows shown of those records: one block goes as one removal; rows scattered go
    // in one change of layout. A removal each would cost the view (its header, the
    // selection, every persistent index) a pass over its rows per row: tens of seconds
    // for thousands of rows out of a million.
    std::vector<int> rows;
    for (int record : records)
        if (const int row = rowOf(record); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const bool oneBlock = !rows.empty() && rows.back() - rows.front() + 1 == int(rows.size());
    if (oneBlock)
        beginRemoveRows({}, rows.front(), rows.back());
    const auto remove = [&] {
        std::vector<int> read;
        for (int record : records) {
            if (EditBuffer::isNewRow(record)) {
                m_edits.removeNewRow(record);
            } else {
                read.push_back(record);
                m_edits.drop(record);
            }
            if (m_current == record)
                m_current = -1;
        }
        m_rowView.remove(read);
    };
    if (oneBlock) {
        remove();
        endRemoveRows();
    } else if (rows.empty()) {
        remove();   // none shown: the grid's rows stay as they are
    } else {
        relayout(remove);
    }
}

void RecordSetModel::recordsAdded(const QList<int>& records)
{
    for (int record : records) {
        const int row = m_rowView.size();
        beginInsertRows({}, row, row);
        m_rowView.append(record);
        endInsertRows();
    }
}

void RecordSetModel::newRowWritten(int newRow, int record)
{
    relayout([&] {
        m_edits.removeNewRow(newRow);
        m_rowView.append(record);
    });
    if (m_current == newRow)
        m_current = record;
    recordsChanged({record});
}

void RecordSetModel::reload()
{
    beginResetModel();
    m_edits.clear();
    m_current = -1;
    m_left = -1;
    m_rowView.reset();
    keepEmptyRow();
    endResetModel();
}

// Puts the grid's rows in a new order; selections and the current cell follow their rows.
void RecordSetModel::relayout(const std::function<void()>& change)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> records;
    for (const QModelIndex& i : before)
        records << recordOf(i.row());
    change();
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        const int row = rowOf(records[i]);
        after << (row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordSetModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    relayout([&] { m_rowView.sort(column, order); });
}

void RecordSetModel::setFilter(const QString& text, bool caseSensitive)
{
    RowFilter filter = m_rowView.filter();
    filter.text = text;
    filter.caseSensitive = caseSensitive;
    if (filter == m_rowView.filter())
        return;
    relayout([&] { m_rowView.setFilter(filter); });
}

void RecordSetModel::addColumnFilter(const ColumnFilter& added)
{
    if (added.column < 0 || added.column >= columnCount())
        return;
    RowFilter filter = m_rowView.filter();
    filter.columns.removeIf([&](const ColumnFilter& f) { return f.column == added.column && f.kind == added.kind; });
    filter.columns << added;
    relayout([&] { m_rowView.setFilter(filter); });
}

void RecordSetModel::clearColumnFilters()
{
    RowFilter filter = m_rowView.filter();
    if (filter.columns.isEmpty())
        return;
    filter.columns.clear();
    relayout([&] { m_rowView.setFilter(filter); });
}

QModelIndex RecordSetModel::find(const QModelIndex& from, const QString& text, bool forward, bool caseSensitive) const
{
    // New rows hold nothing read: the row view's rows are those searched.
    const RowView::Cell start = from.isValid() ? RowView::Cell{from.row(), from.column()} : RowView::Cell{};
    const std::optional<RowView::Cell> found = m_rowView.find(start, text, forward, caseSensitive);
    return found ? index(found->row, found->column) : QModelIndex();
}

RecordSetModel::Summary RecordSetModel::summary() const
{
    Summary s;
    s.shown = m_rowView.size();
    s.total = m_records.liveRowCount();
    s.filter = m_rowView.filter().text;
    for (const ColumnFilter& f : m_rowView.filter().columns)
        s.columnFilters << f.described(m_records.field(f.column).name);
    s.sortColumn = m_rowView.sortColumn();
    s.sortOrder = m_rowView.sortOrder();
    s.edited = m_edits.editedCount();
    s.notSaved = m_edits.notSavedCount();
    return s;
}
