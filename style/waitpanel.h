#pragma once

#include "kernel/serverwait.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QShortcut;

// What a window without a status line shows while it waits for the server: a strip over
// the window's own buttons (which take no clicks then anyway) with what it waits for and
// a Cancel button, from half a second on. The controls given are disabled meanwhile; Esc
// in the window cancels.
class WaitPanel : public QFrame, public WaitView {
    Q_OBJECT
public:
    // Lies over `area` (a rectangle of the window's) while shown; `blocked` are disabled
    // while a wait lasts.
    WaitPanel(QWidget* window, QList<QWidget*> blocked);
    void setArea(const QRect& area);

    void waitBegins(const QString& words, const std::function<void()>& cancel) override;
    void waitSays(const QString& words) override;
    void waitEnds() override;

    QLabel* words() const { return m_words; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool waiting() const { return m_waits.waiting(); }

private:
    QLabel* m_words;
    QPushButton* m_cancel;
    QShortcut* m_escape;
    QList<QPointer<QWidget>> m_blocked;
    QList<QPointer<QWidget>> m_disabledHere;   // those this wait disabled (not already disabled)
    WaitStack m_waits;
};
