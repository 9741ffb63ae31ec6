#pragma once

#include "editor/columnfilter.h"

#include <QTableView>
#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class RecordSetModel;

// The editor's grid. When the current row changes, the model hears which row the user is
// on and is asked to submit the row left (it is written then); Esc, or the row header's
// menu, asks for a row's edits to be dropped; Ctrl+0 or the cell menu sets a nullable
// cell to NULL, "Set to empty text" a cell to empty text. What the user types goes to the
// model as typed, which checks it; a refusal is told and the text given back to correct.
// An attempt to edit a cell that cannot change says why. A click on a heading sorts by it
// and selects nothing.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    using QTableView::edit;

    RecordSetModel* recordModel() const;
    // Hands the cell being edited, if any, to the model. False when what was typed is
    // refused: the user is about to be told, and gets the text back to correct.
    bool commitOpenEditor();
    void setCurrentCellToNull();
    void setCurrentCellToEmptyText();
    // Column widths from the widest value of the whole table (capped) and the heading.
    void fitColumnsToValues();
    // Makes the row current, keeping the column, with the focus in the grid.
    void goToRow(int row);
    // Where an error that no handler of the grid can deal with goes (the window's
    // run-time error path); errors never leave the grid's event handlers.
    void setErrorHandler(std::function<void(const std::exception&)> handler) { m_errorHandler = std::move(handler); }

    // Puts the selected cells on the clipboard (Ctrl+C; Ctrl+Shift+C with the columns'
    // names as the first line).
    void copySelection(bool headings = false);
    // The line at the grid's foot, beside the horizontal scroll bar: what the grid shows of
    // the table, or how far a read got. Rich text; a link in it asks for its action.
    void setStatus(const QString& text);
    QString status() const;
    // While the table waits for the server: no cell takes input and no key or menu starts
    // other work; moving around, scrolling, sorting, finding and copying still work, and
    // Esc cancels the wait.
    void setWaiting(bool waiting);
    bool waiting() const { return m_waiting; }
    // What the table waits for, in the status line, with a Cancel button beside it.
    void showWait(const QString& words);
    QPushButton* cancelButton() const { return m_cancel; }
    // Sorts by the column: a first click ascending, the next on the same column reverses.
    void sortByClicked(int column);
    void sortBy(int column, Qt::SortOrder order);
    // The records of the rows the user selected (by the row header, or the rows of the
    // selected cells), in the grid's order; the current row's when nothing is selected.
    QList<int> selectedRecords() const;

    void setModel(QAbstractItemModel* model) override;

signals:
    // Keys whose work belongs to the window: Ctrl+F, Ctrl+V, Ctrl+Z, Ctrl+Y and F5.
    void findAsked();
    void pasteAsked();
    void undoAsked();
    void redoAsked();
    void refreshAsked();
    // Esc, or the row header's menu: the row's edits are to go.
    void dropAsked(int row);
    // The grid's menus: the rows shown to a CSV file.
    void saveCsvAsked();
    void statusChanged(const QString& text);
    // Cancel beside the status line, or Esc, while the table waits for the server.
    void cancelAsked();
    void statusLinkActivated(const QString& link);
    // Shift+Enter, or the cell menu: the cell's value in a window of its own.
    void longValueAsked();
    // Insert, or the row header's menu: a new row; Delete: the selected rows deleted.
    void insertAsked();
    void deleteAsked();
    // What the user typed or asked for does not fit the column; the editor stays open
    // with the text.
    void inputRefused(const QString& reason);
    // Something to tell the user as it is (a heading's "Column information").
    void informationAsked(const QString& text);
    // A menu asked for at `at` (global): on a cell, a row's header, a column's heading.
    void cellMenuAsked(const QModelIndex& cell, const QPoint& at);
    void rowMenuAsked(int row, const QPoint& at);
    void headingMenuAsked(int column, const QPoint& at);
    // The rows to show by one column: at once (a cell's value), or asked in a box.
    void columnFilterAsked(const ColumnFilter& filter);
    void filterDialogAsked(int column);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void reopenEditor(const QModelIndex& index, const QString& text);
    bool waitingKey(QKeyEvent* event);
    void setUpStatusLine();
    void rowHeaderMenu(const QPoint& at);
    void headingMenu(const QPoint& at);
    template <class Body>
    void guarded(Body&& body);

    std::function<void(const std::exception&)> m_errorHandler;
    QLabel* m_status;
    QPushButton* m_cancel;
    bool m_waiting = false;
    bool m_refusalPending = false;   // typed text refused, the user not yet told
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
