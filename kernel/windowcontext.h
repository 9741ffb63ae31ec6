#pragma once

#include "errorreport.h"

#include "dataaccess/limits.h"

#include <QString>
#include <exception>

class FileChooser;
class Form3;
class MessageBoxes;
class QWidget;
class SettingsStore;

// The moves between the main windows and the end of the program: what a window asks of
// the application that owns them all. Each window is made the first time it is needed.
class WindowFlow {
public:
    virtual ~WindowFlow() = default;
    virtual void showConnectionWindow() = 0;
    virtual void showChooser() = 0;        // loads it (its list fills) the first time
    virtual void refreshChooser() = 0;     // runs its load once more: a new list
    virtual void showChooserAgain() = 0;   // from the editor: the list as it was
    virtual void showEditor() = 0;
    virtual Form3& editor() = 0;           // loads it the first time
    // Ends the program at once: every window goes, no further handler runs. A status
    // other than 0 says it ended on an error.
    virtual void endProgram(int status = 0) = 0;
    virtual bool ended() const = 0;
};

// What the application hands each window: the flow, the message boxes, the file chooser,
// the settings, the program folder and the limits of the connections the windows make.
// Windows take this, never another window.
struct WindowContext {
    WindowFlow& flow;
    MessageBoxes& boxes;
    FileChooser& files;
    SettingsStore& settings;
    QString programFolder;
    dataaccess::Limits limits;   // the program's own unless a test gives others

    // A box with no icon, one OK button and the title "Orvantis".
    void showMessage(QWidget* parent, const QString& text) const;
    // The steps of one guarded handler, reporting over `parent`; they stop once the
    // program has ended. The user's cancel of a wait is not reported.
    GuardedProcedure guard(const QString& location, QWidget* parent) const;
    // What an unguarded handler does with an error it cannot handle: the run-time error
    // box, then the end of the program. Called at the handler's own boundary, so that no
    // exception unwinds through Qt's event handling; the one path for such errors, the
    // start-up sequence's included.
    void runTimeError(const std::exception& error) const;
    // Runs a handler's body, sending any error to runTimeError.
    template <class Body>
    void atBoundary(Body&& body) const
    {
        try {
            body();
        } catch (const std::exception& e) {
            runTimeError(e);
        }
    }
};
