#include "gridmenus.h"

#include "dataaccess/recordset.h"
#include "editor/datagrid.h"
#include "editor/recordsetmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace gridmenus {

namespace {
QString tr(const char* text)
{
    return QApplication::translate("DataGrid", text);
}

// An entry with the key that does the same, enabled or not.
QAction* add(QMenu& menu, const QString& text, const QString& key, bool enabled, std::function<void()> action)
{
    QAction* a = menu.addAction(key.isEmpty() ? text : text + QLatin1Char('\t') + key);
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, &menu, std::move(action));
    return a;
}

bool holdsEdits(const RecordSetModel& m, int row)
{
    return m.edits().hasEdits(m.recordOf(row));
}

bool clipboardHoldsText()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasText();
}

// What the cell's menu and the row header's end with, in the same places: the rows'
// actions (`deleteRows` deletes), the history and the CSV file.
void addRowsHistoryAndFile(DataGrid& grid, QMenu& menu, std::function<void()> deleteRows)
{
    const RecordSetModel& m = *grid.recordModel();
    const bool writable = m.records().whyNotWritable().isEmpty() && !grid.waiting();
    menu.addSeparator();
    add(menu, tr("Insert row"), QStringLiteral("Insert"), writable, [&grid] { emit grid.insertAsked(); });
    add(menu, tr("Delete rows"), QStringLiteral("Delete"), writable, std::move(deleteRows));
    menu.addSeparator();
    const UndoHistory& history = m.edits().history();
    add(menu, tr("Undo"), QStringLiteral("Ctrl+Z"), history.canUndo() && !grid.waiting(), [&grid] { emit grid.undoAsked(); });
    add(menu, tr("Redo"), QStringLiteral("Ctrl+Y"), history.canRedo() && !grid.waiting(), [&grid] { emit grid.redoAsked(); });
    menu.addSeparator();
    add(menu, tr("Save rows as CSV\u2026"), QString(), !grid.waiting(), [&grid] { emit grid.saveCsvAsked(); });
}
}

void fillCellMenu(DataGrid& grid, const QModelIndex& cell, QMenu& menu)
{
    const RecordSetModel& m = *grid.recordModel();
    const bool editable = m.flags(cell) & Qt::ItemIsEditable;   // never while the table waits
    const bool isNull = cell.data(RecordSetModel::IsNullRole).toBool();
    add(menu, tr("Copy"), QStringLiteral("Ctrl+C"), true, [&grid] { grid.copySelection(false); });
    add(menu, tr("Copy with column names"), QStringLiteral("Ctrl+Shift+C"), true, [&grid] { grid.copySelection(true); });
    add(menu, tr("Paste"), QStringLiteral("Ctrl+V"), !grid.waiting() && clipboardHoldsText(), [&grid] { emit grid.pasteAsked(); });
    menu.addSeparator();
    add(menu, tr("Set to NULL"), QStringLiteral("Ctrl+0"), editable && !isNull, [&grid] { grid.setCurrentCellToNull(); });
    add(menu, tr("Set to empty text"), QString(), editable && (isNull || !cell.data(Qt::EditRole).toString().isEmpty()),
        [&grid] { grid.setCurrentCellToEmptyText(); });
    add(menu, tr("Open the value in its window"), QStringLiteral("Shift+Enter"), !grid.waiting(),
        [&grid] { emit grid.longValueAsked(); });
    ColumnFilter byValue;   // the cell as it holds it now, its edits included
    byValue.column = cell.column();
    byValue.kind = isNull ? ColumnFilter::IsNull : ColumnFilter::Equals;
    byValue.text = isNull ? QString() : cell.data(Qt::EditRole).toString();
    add(menu, tr("Filter by this value"), QString(), true, [&grid, byValue] { emit grid.columnFilterAsked(byValue); });
    add(menu, tr("Drop the changes of this row"), QStringLiteral("Esc"), holdsEdits(m, cell.row()) && !grid.waiting(),
        [&grid, row = cell.row()] { emit grid.dropAsked(row); });
    addRowsHistoryAndFile(grid, menu, [&grid] { emit grid.deleteAsked(); });
}

void fillRowMenu(DataGrid& grid, int row, QMenu& menu)
{
    const RecordSetModel& m = *grid.recordModel();
    add(menu, tr("Drop the changes of this row"), QStringLiteral("Esc"), holdsEdits(m, row) && !grid.waiting(),
        [&grid, row] { emit grid.dropAsked(row); });
    add(menu, tr("Copy the row"), QStringLiteral("Ctrl+C"), true, [&grid, row] {
        grid.selectRow(row);
        grid.copySelection(false);
    });
    // Delete from here deletes this row when it is not among those selected.
    addRowsHistoryAndFile(grid, menu, [&grid, row] {
        if (!grid.selectionModel()->isRowSelected(row, {}))
            grid.selectRow(row);
        emit grid.deleteAsked();
    });
}

void fillHeadingMenu(DataGrid& grid, int column, QMenu& menu)
{
    add(menu, tr("Sort ascending"), QString(), true, [&grid, column] { grid.sortBy(column, Qt::AscendingOrder); });
    add(menu, tr("Sort descending"), QString(), true, [&grid, column] { grid.sortBy(column, Qt::DescendingOrder); });
    add(menu, tr("Filter this column\u2026"), QString(), true, [&grid, column] { emit grid.filterDialogAsked(column); });
    menu.addSeparator();
    add(menu, tr("Column information"), QString(), true,
        [&grid, column] { emit grid.informationAsked(columnInformation(grid, column)); });
}

QString columnInformation(const DataGrid& grid, int column)
{
    // What the heading's tooltip says, with the table it belongs to.
    const RecordSetModel& m = *grid.recordModel();
    return tr("Column \"%1\" of %2").arg(m.records().field(column).name, m.records().tableName()) + QLatin1Char('\r')
         + m.headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

} // namespace gridmenus
