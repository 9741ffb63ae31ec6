#pragma once

#include <QModelIndex>

class DataGrid;
class QMenu;

// The grid's three menus, each holding every action that belongs where it opens, with the
// key that does the same (the grid has no menu bar: these are where actions are found). An
// action that cannot run now is shown disabled, never hidden.
namespace gridmenus {

// On a cell: copying, pasting, the cell's value, the rows, the history, the CSV file.
void fillCellMenu(DataGrid& grid, const QModelIndex& cell, QMenu& menu);
// On a row's header: that row's actions.
void fillRowMenu(DataGrid& grid, int row, QMenu& menu);
// On a column's heading: its order and what the column is.
void fillHeadingMenu(DataGrid& grid, int column, QMenu& menu);

// What a column is, as "Column information" says it.
QString columnInformation(const DataGrid& grid, int column);

} // namespace gridmenus
