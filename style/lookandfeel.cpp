#include "lookandfeel.h"

#include "kernel/fileexists.h"
#include "skinframework.h"
#include "twips.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QImageReader>
#include <QMouseEvent>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

// Outside any namespace, as the resource initialiser must be.
static void initResources()
{
    Q_INIT_RESOURCE(orvantis);
}

namespace {
// Cursor files are a few kilobytes; 256x256 at 32 bits stays well under this.
constexpr qint64 maxCursorFileSize = 1024 * 1024;

// A window's pointer: its state, its custom picture, and the controls' own cursors put
// aside while the state covers them. Kept on the window as a child object.
class WindowPointer final : public QObject {
    Q_OBJECT
public:
    explicit WindowPointer(QWidget* window) : QObject(window) {}

    static WindowPointer* find(const QWidget* window)
    {
        return window->findChild<WindowPointer*>(QString(), Qt::FindDirectChildrenOnly);
    }
    static WindowPointer& of(QWidget* window)
    {
        WindowPointer* p = find(window);
        return p ? *p : *new WindowPointer(window);
    }

    pointer::State state = pointer::Default;
    std::optional<QCursor> icon;
    // Per control: the cursor it had set itself (nullopt: none) before the cover.
    QHash<QWidget*, std::optional<QCursor>> saved;
};

// A window's pointer state covers the window and every control on it. The control's own
// cursor (the text boxes' I-beam) is kept aside and comes back with the default state.
void coverWith(QWidget* window, const std::optional<QCursor>& cursor)
{
    QHash<QWidget*, std::optional<QCursor>>& saved = WindowPointer::of(window).saved;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const auto own = saved.constFind(w);
        if (cursor) {
            if (own == saved.constEnd())
                saved.insert(w, w->testAttribute(Qt::WA_SetCursor) ? std::optional<QCursor>(w->cursor()) : std::nullopt);
            w->setCursor(*cursor);
        } else if (own != saved.constEnd()) {
            if (*own)
                w->setCursor(**own);
            else
                w->unsetCursor();
            saved.erase(own);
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


pointer::State MousePointer(const QWidget* window)
{
    const WindowPointer* p = WindowPointer::find(window);
    return p ? p->state : pointer::Default;
}

void setMousePointer(QWidget* window, pointer::State state)
{
    WindowPointer::of(window).state = state;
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

BusyPointer::BusyPointer(QWidget* window)
    : m_window(window)
    , m_before(MousePointer(window))
{
    setMousePointer(window, pointer::Hourglass);
}

BusyPointer::~BusyPointer()
{
    setMousePointer(m_window, m_before);
}

std::optional<QCursor> MouseIcon(const QWidget* window)
{
    const WindowPointer* p = WindowPointer::find(window);
    return p ? p->icon : std::nullopt;
}

void setMouseIcon(QWidget* window, const QCursor& cursor)
{
    WindowPointer::of(window).icon = cursor;
}

void CenterForm(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect screenRect = screen->geometry();
    // The arithmetic of the window's Left and Top: twips in single precision on the
    // outer size, no clamping, so a window larger than the screen goes negative.
    const float left = (float(twips::fromPixels(screenRect.width()))
                        - float(twips::fromPixels(window->frameGeometry().width()))) / 2;
    const float top = (float(twips::fromPixels(screenRect.height()))
                       - float(twips::fromPixels(window->frameGeometry().height()))) / 2;
    window->move(screenRect.x() + twips::toPixels(left), screenRect.y() + twips::toPixels(top));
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
    // Check boxes and option buttons fill with the button role.
    p.setColor(widget->backgroundRole(), color);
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

namespace {
quint32 readLE(const QByteArray& data, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > data.size())
        return 0;
    return bytes == 2 ? qFromLittleEndian<quint16>(data.constData() + at)
                      : qFromLittleEndian<quint32>(data.constData() + at);
}

// Makes the pixels that the AND mask of the icon image at `dib` marks see-through.
void applyIconMask(QImage& image, const QByteArray& data, qsizetype dib)
{
    const int bits = int(readLE(data, dib + 14, 2));
    if (readLE(data, dib, 4) != 40 || bits <= 0 || bits >= 32)   // 32 bits carry alpha
        return;
    const int w = image.width(), h = image.height();
    const quint32 used = readLE(data, dib + 32, 4);
    const qsizetype colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
    const qsizetype mask = dib + 40 + 4 * colours + qsizetype((w * bits + 31) / 32 * 4) * h;
    const int stride = (w + 31) / 32 * 4;
    if (mask + qsizetype(stride) * h > data.size())
        return;
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const char* row = data.constData() + mask + qsizetype(h - 1 - y) * stride;   // bottom-up
        for (int x = 0; x < w; ++x)
            if (uchar(row[x / 8]) & (0x80 >> (x % 8)))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
}

// Every image of an icon file. Qt's reader leaves out the transparency mask of images
// below 32 bits (the 32x32 image of the application icon), so it is applied here.
QIcon iconFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QByteArray data = file.readAll();
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    const int count = int(readLE(data, 4, 2));
    for (int i = 0; i < count && reader.jumpToImage(i); ++i) {
        QImage image = reader.read();
        if (image.isNull())
            continue;
        applyIconMask(image, data, readLE(data, 6 + 16 * i + 12, 4));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
}

void SetAppIcon(QWidget* window)
{
    // The icon lives in the static library's resources, which the linker keeps only
    // when something refers to them.
    // Decoded once: every load of a window sets it, the chooser's at each refresh. Kept
    // to the end of the process, past the application object.
    static const QIcon* const icon = [] {
        initResources();
        return new QIcon(iconFromFile(QStringLiteral(":/orvantis/app.ico")));
    }();
    window->setWindowIcon(*icon);
}

void ApplySkin(QWidget* form1, const QString& programFolder)
{
    // Looked up as a normal file in a listing: a folder, a pipe or a dangling link by
    // that name, or a hidden file, counts as absent.
    const QDir folder(programFolder + QLatin1String("/x"));
    const QFileInfoList found = folder.entryInfoList({QStringLiteral("o.cjs")},
                                                     QDir::Files | QDir::CaseSensitive);
    if (found.isEmpty())
        return;
    SetFaceColors(form1);
    auto* engine = form1->findChild<SkinFramework*>(QStringLiteral("SkinFramework1"),
                                                    Qt::FindDirectChildrenOnly);
    if (!engine) {
        engine = new SkinFramework(form1);
        engine->setObjectName(QStringLiteral("SkinFramework1"));
    }
    // A skin that cannot be read or parsed leaves the engine without one: the calls
    // below then change nothing, and start-up goes on.
    engine->LoadSkin(found.first().filePath(), QString());
    engine->setOptions(engine->Options() | SkinFramework::KeepDesignFonts);
    engine->setApplyToDialogs(true);
    engine->setApplyToNewWindows(true);
    engine->ApplyWindow(form1);
}

std::optional<QCursor> loadCursorFile(const QString& path)
{
    // Only a regular file of a cursor's size: reading a pipe would hold the program.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxCursorFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(maxCursorFileSize);
    // ICONDIR: reserved 0, type 2 (cursor), count; then 16-byte entries whose
    // "planes" and "bit count" fields hold the hotspot.
    if (data.size() < 22 || readLE(data, 0, 2) != 0 || readLE(data, 2, 2) != 2 || readLE(data, 4, 2) == 0)
        return std::nullopt;
    const int hotX = int(readLE(data, 6 + 4, 2));
    const int hotY = int(readLE(data, 6 + 6, 2));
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
    const pointer::State state = MousePointer(window);
    if (state == pointer::Hourglass)
        return;
    const pointer::State wanted = overPushButton ? pointer::Custom : pointer::Default;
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

#include "lookandfeel.moc"
