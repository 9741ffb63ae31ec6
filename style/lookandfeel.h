#pragma once

#include <QCursor>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

// The pointer state of a window: what the whole window shows. The numbers are the
// states' numbers in the window designs.
namespace pointer {
enum State : int {
    Default = 0,     // each control shows its own standard pointer
    Hourglass = 11,  // the window is busy
    Custom = 99,     // the window's hand pointer picture
};
}

pointer::State MousePointer(const QWidget* window);
void setMousePointer(QWidget* window, pointer::State state);

// The hourglass on a window while work waits on the server; the pointer state it had
// comes back after.
class BusyPointer {
public:
    explicit BusyPointer(QWidget* window);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    QWidget* m_window;
    pointer::State m_before;
};

// The window's custom pointer picture, when one was loaded.
std::optional<QCursor> MouseIcon(const QWidget* window);
void setMouseIcon(QWidget* window, const QCursor& cursor);

// Places the window's outer frame in the middle of the screen (a window larger than the
// screen gets a negative position).
void CenterForm(QWidget* window);

// The system button-face colour, and the white every window is designed with.
QColor faceColor();
void setDesignBackground(QWidget* widget);   // white, filled
// Gives the window and its labels, frames, check boxes and option buttons the face colour.
void SetFaceColors(QWidget* window);

void SetAppIcon(QWidget* window);

// The skin, switched on by nothing but a normal file at the program folder + "/x/o.cjs":
// the face colours on the connection window, then the skin engine (SkinFramework1, made
// on first use as a child of the window) loads the file and skins the window and the
// windows shown after it. A file that cannot be read or parsed gives no skin.
void ApplySkin(QWidget* form1, const QString& programFolder);

// Reads a Windows cursor file (.CUR) with its hotspot; nullopt when it cannot be read.
std::optional<QCursor> loadCursorFile(const QString& path);
// The program folder's "HAND-M.CUR" as the window's pointer picture, when it is there.
void LoadHandPointer(QWidget* window, const QString& programFolder);

// The hover rule: unless the window shows the hourglass, the hand over a push button
// and the default pointer elsewhere.
void UpdateHoverPointer(QWidget* window, bool overPushButton);

// Calls UpdateHoverPointer on the window when the mouse moves over one of the controls
// (the window itself may be one of the default controls). Moves over a control without
// a rule leave the pointer as it is.
void wireHover(QWidget* window, const QList<QWidget*>& defaultControls,
               const QList<QWidget*>& pushButtons, const QList<QWidget*>& controlsWithoutRule = {});
