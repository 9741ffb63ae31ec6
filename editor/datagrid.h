#pragma once

#include <QTableView>

class RecordSetModel;

// The editor's grid. A row is committed when the current row changes (and when the
// window asks, on "< Back" and before it closes); Esc drops the current row's edits;
// Ctrl+0 or the context menu sets a nullable cell to NULL.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    RecordSetModel* recordModel() const;
    // Hands the cell being edited, if any, to the model.
    void commitOpenEditor();
    void setCurrentCellToNull();

signals:
    // The user left a row that holds edits.
    void rowLeft(int row);
    // What the user typed does not fit the column; the editor stays open with the text.
    void inputRefused(const QString& reason);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void reopenEditor(const QModelIndex& index, const QString& text);
};
