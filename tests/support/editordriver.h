#pragma once

#include "appfixture.h"
#include "modelcolumns.h"

#include <QAbstractItemModelTester>
#include <QString>
#include <memory>

class DataGrid;
class Form2;
class Form3;
class QAbstractItemModel;
class QLineEdit;
class QWidget;

// The cell editor now open in the grid (closed ones linger until deleted later).
QLineEdit* openEditor(QWidget* grid);

// A program run driven as a user drives it: from the chooser into the table editor, and
// typing into the grid with the keys a user presses. The grid's model is checked against
// the rules of Qt's item models from the moment a table opens: a breach fails the test.
struct EditorFixture : AppFixture {
    EditorFixture() = default;
    // Remembers details that open the SQLite database at `path` and starts in the chooser.
    explicit EditorFixture(const QString& path) { startConnectedTo(path); }

    Form2& chooser();
    Form3& editor();
    DataGrid* grid();
    QAbstractItemModel* model();

    // Picks the table in the chooser and presses "Next >".
    void open(const QString& table);
    // F2, the text in place of the cell's, Return.
    void type(int row, int column, const QString& text);
    void moveToRow(int row);
    QString cell(int row, int column);
    int rowState(int row);

private:
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;
};
