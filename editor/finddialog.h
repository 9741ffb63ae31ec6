#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The table editor's Find window (Ctrl+F): a text to find in the grid, next and previous,
// case-blind unless asked, and a filter showing only the rows that hold the text. It
// stays open beside the editor; the editor carries out what it asks.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent);

    QString text() const;
    bool caseSensitive() const;
    bool filtering() const;
    // Says what the last step found (or not).
    void setStatus(const QString& status);
    // Esc: the window goes, and a filter it set goes with it.
    void reject() override;

    QLineEdit* textField;
    QCheckBox* matchCase;
    QCheckBox* onlyMatchingRows;
    QPushButton* next;
    QPushButton* previous;
    QLabel* status;

signals:
    void findRequested(bool forward);
    void filterChanged();
};
