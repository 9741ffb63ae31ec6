#include "columnfilterdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

ColumnFilterDialog::ColumnFilterDialog(const QString& columnName, int column, QWidget* parent)
    : QDialog(parent)
    , kind(new QComboBox(this))
    , text(new QLineEdit(this))
    , negated(new QCheckBox(tr("Not: the rows where it does not hold"), this))
    , caseSensitive(new QCheckBox(tr("Match case"), this))
    , m_column(column)
{
    setWindowTitle(tr("Filter %1").arg(columnName));
    kind->addItem(tr("equals"), ColumnFilter::Equals);
    kind->addItem(tr("contains"), ColumnFilter::Contains);
    kind->addItem(tr("starts with"), ColumnFilter::StartsWith);
    kind->addItem(tr("is empty or NULL"), ColumnFilter::EmptyOrNull);
    kind->addItem(tr("is NULL"), ColumnFilter::IsNull);
    caseSensitive->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Show the rows where %1").arg(columnName), kind);
    form->addRow(tr("Value:"), text);
    form->addRow(negated);
    form->addRow(caseSensitive);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The text counts only where the condition takes one.
    const auto follow = [this] {
        const bool takesText = kind->currentData().toInt() <= ColumnFilter::StartsWith;
        text->setEnabled(takesText);
        caseSensitive->setEnabled(takesText);
    };
    connect(kind, &QComboBox::currentIndexChanged, this, follow);
    follow();
}

ColumnFilter ColumnFilterDialog::filter() const
{
    ColumnFilter f;
    f.column = m_column;
    f.kind = ColumnFilter::Kind(kind->currentData().toInt());
    if (f.kind <= ColumnFilter::StartsWith) {
        f.text = text->text();
        f.caseSensitive = caseSensitive->isChecked();
    }
    f.negated = negated->isChecked();
    return f;
}
