#include "app/application.h"
#include "kernel/settingsstore.h"
#include "app/programidentity.h"

#include <QApplication>

namespace {
// An error that no handler ended ends the program through the run-time error path of the
// windows: the box, then the end.
class GuardedQApplication final : public QApplication {
public:
    using QApplication::QApplication;
    void setProgram(const Application* program) { m_program = program; }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_program)
            return QApplication::notify(receiver, event);
        bool handled = false;
        m_program->windowContext().atBoundary([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }

private:
    const Application* m_program = nullptr;
};
}

int main(int argc, char* argv[])
{
    GuardedQApplication qapp(argc, argv);
    setProgramIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    Application program(Services::real(), std::make_unique<SettingsStore>());
    qapp.setProgram(&program);
    program.windowContext().atBoundary([&] { program.start(); });
    return qapp.exec();
}
