#include "finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setWindowTitle(tr("Find"));
    textField = new QLineEdit(this);
    textField->setAccessibleName(tr("Text to find"));
    matchCase = new QCheckBox(tr("Match case"), this);
    onlyMatchingRows = new QCheckBox(tr("Show only rows holding it"), this);
    next = new QPushButton(tr("Find next"), this);
    previous = new QPushButton(tr("Find previous"), this);
    status = new QLabel(this);
    next->setDefault(true);

    connect(next, &QPushButton::clicked, this, [this] { emit findRequested(true); });
    connect(previous, &QPushButton::clicked, this, [this] { emit findRequested(false); });
    connect(textField, &QLineEdit::returnPressed, this, [this] { emit findRequested(true); });
    connect(onlyMatchingRows, &QCheckBox::toggled, this, &FindDialog::filterChanged);
    connect(matchCase, &QCheckBox::toggled, this, [this] {
        if (filtering())
            emit filterChanged();
    });
    // The filter follows the text as it is typed.
    connect(textField, &QLineEdit::textChanged, this, [this] {
        if (filtering())
            emit filterChanged();
    });

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Find:"), this), 0, 0);
    layout->addWidget(textField, 0, 1, 1, 2);
    layout->addWidget(matchCase, 1, 1, 1, 2);
    layout->addWidget(onlyMatchingRows, 2, 1, 1, 2);
    layout->addWidget(previous, 3, 1);
    layout->addWidget(next, 3, 2);
    layout->addWidget(status, 4, 0, 1, 3);
}

QString FindDialog::text() const
{
    return textField->text();
}

bool FindDialog::caseSensitive() const
{
    return matchCase->isChecked();
}

bool FindDialog::filtering() const
{
    return onlyMatchingRows->isChecked();
}

void FindDialog::setStatus(const QString& text)
{
    status->setText(text);
}

void FindDialog::reject()
{
    onlyMatchingRows->setChecked(false);
    QDialog::reject();
}
