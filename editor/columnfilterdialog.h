#pragma once

#include "editor/columnfilter.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Filter this column…": which rows of one column to show, asked in a small box. The
// kind of condition, its text (where it takes one), "not", and the case.
class ColumnFilterDialog : public QDialog {
    Q_OBJECT
public:
    ColumnFilterDialog(const QString& columnName, int column, QWidget* parent = nullptr);

    ColumnFilter filter() const;

    QComboBox* kind;
    QLineEdit* text;
    QCheckBox* negated;
    QCheckBox* caseSensitive;

private:
    int m_column;
};
