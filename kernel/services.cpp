#include "services.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

QString boxText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

class QtMessageBoxes final : public MessageBoxes {
public:
    void show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) override
    {
        QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                        title, boxText(text), QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int defaultButton, int escapeButton) override
    {
        QMessageBox box(QMessageBox::Question, title, boxText(text), QMessageBox::NoButton,
                        parent);
        box.setWindowModality(Qt::ApplicationModal);
        QList<QPushButton*> added;
        for (const QString& caption : buttons)
            added << box.addButton(caption, QMessageBox::AcceptRole);
        box.setDefaultButton(added.value(defaultButton));
        box.setEscapeButton(added.value(escapeButton));
        box.exec();
        const int pressed = int(added.indexOf(static_cast<QPushButton*>(box.clickedButton())));
        return pressed < 0 ? escapeButton : pressed;
    }
};

class DialogFileChooser final : public FileChooser {
public:
    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                         SaveChoice* choice) override
    {
        if (!choice)
            return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
        // A platform's own dialog takes no control of ours: Qt's own, with the choice in
        // its grid under the file's name and type.
        QFileDialog dialog(parent, caption, suggested, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* options = new QComboBox(&dialog);
        options->setObjectName(QStringLiteral("saveChoice"));
        options->addItems(choice->options);
        options->setCurrentIndex(choice->chosen);
        auto* label = new QLabel(choice->label, &dialog);
        label->setBuddy(options);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(options, row, 1);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        choice->chosen = options->currentIndex();
        return dialog.selectedFiles().constFirst();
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

// Sleeps in an event loop: window events (a click on the splash's check box) still run,
// and no CPU is spent between them.
class EventLoopWaiter final : public Waiter {
public:
    void wait(double seconds) override
    {
        QElapsedTimer clock;   // monotonic: midnight and clock changes do not matter
        clock.start();
        const qint64 total = qint64(seconds * 1000);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);   // a coarse timer may fire up to 5% early
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        for (qint64 left = total; left > 0; left = total - clock.elapsed()) {
            timer.start(std::chrono::milliseconds(left));
            loop.exec();
            // Ended before its time by QCoreApplication::exit, which ends every loop and
            // keeps new ones from running: the program is going, and looping on would spin.
            if (timer.isActive())
                return;
        }
    }
};

class ExecutableFolder final : public ProgramFolder {
public:
    QString path() const override { return QCoreApplication::applicationDirPath(); }
};

class ImmediateEnd final : public ProgramEnd {
public:
    void end(int status) override
    {
        // Settings and table edits are already written: nothing to save, nothing to ask.
        std::fflush(nullptr);
        std::_Exit(status);
    }
};

} // namespace

Services Services::real()
{
    Services s;
    s.messageBoxes = std::make_unique<QtMessageBoxes>();
    s.files = std::make_unique<DialogFileChooser>();
    s.urlOpener = std::make_unique<DesktopUrlOpener>();
    s.random = std::make_unique<StdRandom>();
    s.waiter = std::make_unique<EventLoopWaiter>();
    s.programFolder = std::make_unique<ExecutableFolder>();
    s.programEnd = std::make_unique<ImmediateEnd>();
    return s;
}
