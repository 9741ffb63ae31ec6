#pragma once

#include <QTimer>
#include <functional>

class QWidget;

// Acts on the next modal dialog from inside its own event loop: `act` gets the dialog once
// it is open, to note what it finds and press keys; the checks come after the call that
// opened it. Whatever `act` leaves open is rejected, so that no test waits on a dialog
// nobody closes.
class NextModalDialog {
public:
    explicit NextModalDialog(std::function<void(QWidget*)> act);
    // The dialog opened, and `act` closed it.
    bool handled() const { return m_handled; }

private:
    QTimer m_poll;
    std::function<void(QWidget*)> m_act;
    bool m_handled = false;
};
