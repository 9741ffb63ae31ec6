#include "services.h"

#include "errorreport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

class QtMessageBoxes final : public MessageBoxes {
public:
    void show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override
    {
        QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        title, errorreport::forDisplay(text), QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons) override
    {
        QMessageBox box(QMessageBox::Question, title, errorreport::forDisplay(text), QMessageBox::NoButton,
                        parent);
        box.setWindowModality(Qt::ApplicationModal);
        QList<QAbstractButton*> added;
        for (const QString& caption : buttons)
            added << box.addButton(caption, QMessageBox::AcceptRole);
        box.exec();
        return int(added.indexOf(box.clickedButton()));
    }
};

class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

class StdRandom final : public RandomSource {
public:
    void seed(unsigned int s) override { m_engine.seed(s); }
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }

private:
    std::mt19937 m_engine;
};

class EventLoopWaiter final : public Waiter {
public:
    void wait(double seconds) override
    {
        QElapsedTimer clock;   // monotonic: midnight and clock changes do not matter
        clock.start();
        while (clock.elapsed() < qint64(seconds * 1000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

class ExecutableFolder final : public ProgramFolder {
public:
    QString path() const override { return QCoreApplication::applicationDirPath(); }
};

class ImmediateEnd final : public ProgramEnd {
public:
    void end() override
    {
        // Settings and table edits are already written: nothing to save, nothing to ask.
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

} // namespace

Services Services::real()
{
    Services s;
    s.messageBoxes = std::make_unique<QtMessageBoxes>();
    s.urlOpener = std::make_unique<DesktopUrlOpener>();
    s.random = std::make_unique<StdRandom>();
    s.waiter = std::make_unique<EventLoopWaiter>();
    s.programFolder = std::make_unique<ExecutableFolder>();
    s.programEnd = std::make_unique<ImmediateEnd>();
    return s;
}
