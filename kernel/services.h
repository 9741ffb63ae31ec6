#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QWidget;

// The platform services that tests must control, one small seam each. Production uses
// the real Qt service; a test hands in its own.

enum class MessageIcon { None, Warning, Question };

// A box's text as a Qt label shows it: each CR LF, and each lone CR, breaks the line.
QString boxText(const QString& text);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A modal box with one OK button. The text is the program's own, CRs included;
    // the box breaks the line at each of them.
    virtual void show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) = 0;
    // A modal box with the given buttons; returns the index of the one pressed. Return
    // presses `defaultButton`; Esc and the close button give `escapeButton`.
    virtual int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                       int defaultButton, int escapeButton) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;   // does not wait for the browser
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seed(unsigned int seed) = 0;
    virtual double next() = 0;   // 0 <= r < 1
};

class Waiter {
public:
    virtual ~Waiter() = default;
    // Returns after the given seconds on a monotonic clock, running pending window
    // events meanwhile.
    virtual void wait(double seconds) = 0;
};

class ProgramFolder {
public:
    virtual ~ProgramFolder() = default;
    virtual QString path() const = 0;   // the executable's folder, no trailing separator
};

class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;
    // Production: the process ends here with `status` and this never returns.
    virtual void end(int status) = 0;
};

// A choice a save offers beside the file's name: its label, the options as shown, and
// the one taken (given: the default; after the save: the user's).
struct SaveChoice {
    QString label;
    QStringList options;
    int chosen = 0;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Asks where to save a file; empty when the user cancels. `choice`, where given, is
    // offered in the same dialog and holds what the user took.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter, SaveChoice* choice) = 0;
};

struct Services {
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<FileChooser> files;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<RandomSource> random;
    std::unique_ptr<Waiter> waiter;
    std::unique_ptr<ProgramFolder> programFolder;
    std::unique_ptr<ProgramEnd> programEnd;

    static Services real();   // the Qt services
};
