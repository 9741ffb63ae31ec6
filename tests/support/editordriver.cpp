#include "editordriver.h"

#include "editor/datagrid.h"
#include "editor/form3.h"
#include "editor/recordsetmodel.h"
#include "style/pushbutton.h"
#include "tables/form2.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

QLineEdit* openEditor(QWidget* grid)
{
    for (QLineEdit* line : grid->findChildren<QLineEdit*>())
        if (line->isVisible())
            return line;
    return nullptr;
}

Form2& EditorFixture::chooser()
{
    return app->form2();
}

Form3& EditorFixture::editor()
{
    return app->form3();
}

DataGrid* EditorFixture::grid()
{
    return editor().DataGrid1;
}

QAbstractItemModel* EditorFixture::model()
{
    return grid()->model();
}

void EditorFixture::open(const QString& table)
{
    const auto found = chooser().List1->findItems(table, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(table));
    chooser().List1->setCurrentItem(found.first());
    QTest::mouseClick(chooser().PushButton3, Qt::LeftButton);
    if (model())
        m_modelTester = std::make_unique<QAbstractItemModelTester>(
            model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void EditorFixture::type(int row, int column, const QString& text)
{
    grid()->setCurrentIndex(model()->index(row, column));
    QTest::keyClick(grid(), Qt::Key_F2);
    QLineEdit* line = openEditor(grid());
    QVERIFY(line);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    // The delegate hands the text over queued, and a refusal is told after that.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void EditorFixture::moveToRow(int row)
{
    grid()->setCurrentIndex(model()->index(row, 0));
    // The row left is written once the grid is done with the move.
    QCoreApplication::processEvents();
}

QString EditorFixture::cell(int row, int column)
{
    return model()->index(row, column).data().toString();
}

int EditorFixture::rowState(int row)
{
    return model()->headerData(row, Qt::Vertical, RecordSetModel::RowStateRole).toInt();
}
