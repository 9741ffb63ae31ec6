#include "modaldialog.h"

#include <QApplication>
#include <QDialog>

NextModalDialog::NextModalDialog(std::function<void(QWidget*)> act)
    : m_act(std::move(act))
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        m_poll.stop();
        m_act(dialog);
        m_handled = !dialog->isVisible();
        if (auto* box = qobject_cast<QDialog*>(dialog); box && box->isVisible())
            box->reject();
        else if (dialog->isVisible())
            dialog->close();
    });
    m_poll.start(10);
}
