#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// A line to find a text in the window it sits in: Return (or "Next") finds the next
// place, Shift+Return (or "Previous") the one before; Esc closes the line, not the
// window. The window does the finding and says here how it went.
class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // Shows the line, its text selected to type over.
    void open();
    QString text() const;
    bool matchCase() const;
    void setStatus(const QString& words);

signals:
    void findAsked(bool forward);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectControls();
    void layOut();

    QLineEdit* m_text;
    QToolButton* m_previous;
    QToolButton* m_next;
    QCheckBox* m_matchCase;
    QLabel* m_status;
    QToolButton* m_close;
};
