#include "lookandfeel.h"

#include "../fileexists.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QMouseEvent>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

namespace {
const char* const pointerProperty = "MousePointer";
const char* const iconProperty = "MouseIcon";
const char* const savedCursorProperty = "orvantisSavedCursor";

// A window's pointer state covers the window and every control on it. The control's own
// cursor (the text boxes' I-beam) is kept aside and comes back with the default state.
void coverWith(QWidget* window, const std::optional<QCursor>& cursor)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const QVariant saved = w->property(savedCursorProperty);
        if (cursor) {
            if (!saved.isValid())
                w->setProperty(savedCursorProperty,
                               w->testAttribute(Qt::WA_SetCursor) ? QVariant(w->cursor()) : QVariant(false));
            w->setCursor(*cursor);
        } else if (saved.isValid()) {
            if (saved.typeId() == QMetaType::QCursor)
                w->setCursor(saved.value<QCursor>());
            else
                w->unsetCursor();
            w->setProperty(savedCursorProperty, QVariant());
        }
    }
}

// The window's mouse-move wiring. A move is handled once for the control under the
// pointer: a move that a child ignores reaches its parents too, and must not count as
// a move over them (a label without a rule sits on a frame that has one).
class HoverFilter final : public QObject {
public:
    enum Rule { Default, Button, NoRule };

    explicit HoverFilter(QWidget* window) : QObject(window), m_window(window) {}

    void add(QWidget* control, Rule rule)
    {
        m_rules.insert(control, rule);
        QList<QWidget*> widgets = control->findChildren<QWidget*>();
        widgets.prepend(control);
        for (QWidget* w : widgets) {
            w->setMouseTracking(true);
            w->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseMove || !watched->isWidgetType())
            return false;
        auto* receiver = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QWidget* under = receiver->childAt(at);
        for (QWidget* w = under ? under : receiver; w; w = w->parentWidget()) {
            const auto rule = m_rules.constFind(w);
            if (rule != m_rules.constEnd()) {
                if (*rule != NoRule)
                    UpdateHoverPointer(m_window, *rule == Button);
                break;
            }
            if (w == m_window)
                break;
        }
        return false;
    }

private:
    QWidget* m_window;
    QHash<QWidget*, Rule> m_rules;
};
}


int MousePointer(const QWidget* window)
{
    return window->property(pointerProperty).toInt();
}

void setMousePointer(QWidget* window, int state)
{
    window->setProperty(pointerProperty, state);
    switch (state) {
    case pointer::Hourglass:
        coverWith(window, QCursor(Qt::WaitCursor));
        break;
    case pointer::Custom:
        // Without a picture the custom state shows the standard pointer.
        coverWith(window, MouseIcon(window).value_or(QCursor(Qt::ArrowCursor)));
        break;
    default:
        coverWith(window, std::nullopt);
        break;
    }
}

std::optional<QCursor> MouseIcon(const QWidget* window)
{
    const QVariant v = window->property(iconProperty);
    if (!v.isValid())
        return std::nullopt;
    return v.value<QCursor>();
}

void setMouseIcon(QWidget* window, const QCursor& cursor)
{
    window->setProperty(iconProperty, QVariant::fromValue(cursor));
}

void CenterForm(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect screenRect = screen->geometry();
    const QRect frame = window->frameGeometry();
    // Left first, then top; no clamping, so a window larger than the screen goes negative.
    const int left = screenRect.x() + (screenRect.width() - frame.width()) / 2;
    window->move(left, window->frameGeometry().y());
    const int top = screenRect.y() + (screenRect.height() - window->frameGeometry().height()) / 2;
    window->move(left, top);
}

QColor faceColor()
{
    return QApplication::palette().color(QPalette::Button);
}

namespace {
void setBackground(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}
}

void setDesignBackground(QWidget* widget)
{
    setBackground(widget, Qt::white);
}

void SetFaceColors(QWidget* window)
{
    setBackground(window, faceColor());
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(control) || qobject_cast<QGroupBox*>(control)
            || qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))
            setBackground(control, faceColor());
    }
}

void SetAppIcon(QWidget* window)
{
    window->setWindowIcon(QIcon(QStringLiteral(":/orvantis/app.ico")));
}

void ApplySkin(QWidget* form1, const QString& programFolder)
{
    Q_UNUSED(form1);
    Q_UNUSED(programFolder);
}

std::optional<QCursor> loadCursorFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // ICONDIR: reserved 0, type 2 (cursor), count; then 16-byte entries whose
    // "planes" and "bit count" fields hold the hotspot.
    if (data.size() < 22 || qFromLittleEndian<quint16>(data.constData()) != 0
        || qFromLittleEndian<quint16>(data.constData() + 2) != 2
        || qFromLittleEndian<quint16>(data.constData() + 4) == 0)
        return std::nullopt;
    const int hotX = qFromLittleEndian<quint16>(data.constData() + 6 + 4);
    const int hotY = qFromLittleEndian<quint16>(data.constData() + 6 + 6);
    QPixmap picture;
    if (!picture.loadFromData(data, "CUR") && !picture.loadFromData(data, "ICO"))
        return std::nullopt;
    return QCursor(picture, hotX, hotY);
}

void LoadHandPointer(QWidget* window, const QString& programFolder)
{
    const QString path = programFolder + QLatin1String("/HAND-M.CUR");
    if (!FileExists(path))
        return;
    if (const auto cursor = loadCursorFile(path))   // an unreadable file is skipped
        setMouseIcon(window, *cursor);
}

void UpdateHoverPointer(QWidget* window, bool overPushButton)
{
    const int state = MousePointer(window);
    if (state == pointer::Hourglass)
        return;
    const int wanted = overPushButton ? pointer::Custom : pointer::Default;
    if (state != wanted)
        setMousePointer(window, wanted);
}

void wireHover(QWidget* window, const QList<QWidget*>& defaultControls,
               const QList<QWidget*>& pushButtons, const QList<QWidget*>& controlsWithoutRule)
{
    auto* filter = new HoverFilter(window);
    for (QWidget* w : defaultControls)
        filter->add(w, HoverFilter::Default);
    for (QWidget* w : pushButtons)
        filter->add(w, HoverFilter::Button);
    for (QWidget* w : controlsWithoutRule)
        filter->add(w, HoverFilter::NoRule);
}
