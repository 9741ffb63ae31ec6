// The shared look and feel, looked at as a user sees it: where windows land, which
// colours the connection window shows with and without a skin file, the pointer over
// each control, the hand pointer file, the icon and the push buttons.
#include "appfixture.h"
#include "odbcredirect.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "style/skinframework.h"
#include "style/twips.h"
#include "connection/form1.h"
#include "tables/form2.h"

#include <QDialog>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QtEndian>
#include "connection/connectiondetails.h"

#include <QtTest>
#include <sys/stat.h>

namespace {
const QString resources = QStringLiteral(ORVANTIS_RESOURCES);

// Details that do not connect, so that start-up ends on the connection window.
struct Form1Fixture : AppFixture {
    Form1Fixture() { store("Database", "/missing-folder/none.db"); }
    QString folder() const { return fake.programFolder.path(); }
    QString path(const QString& relative) const { return folder() + QLatin1Char('/') + relative; }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// What the window shows at a point of one of its controls.
QColor pixelAt(const QImage& shot, const QWidget* window, const QWidget* control, QPoint at)
{
    const QPoint p = control->mapTo(window, at) * shot.devicePixelRatio();
    return shot.pixelColor(p);
}

QColor white() { return QColor(Qt::white); }

void sendMove(QWidget* target, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

// A well-formed skin that changes no background the colour checks look at.
const QByteArray quietSkin = "/* quiet */ QLabel { color: #000000; }\n";

enum class SkinFile { None, Plain, Unparsable, Folder, DanglingLink, LinkToFile, Pipe, HiddenSibling, UpperCase };
}
Q_DECLARE_METATYPE(SkinFile)

class TestLookAndFeel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void centerForm_data();
    void centerForm();
    void connectionWindowColours_data();
    void connectionWindowColours();
    void skinReachesWindowsButKeepsFontsAndButtons();
    void skinFileChecks_data();
    void skinFileChecks();
    void hover_data();
    void hover();
    void handPointerFile_data();
    void handPointerFile();
    void appIconImages();
    void pushButtonIsWhite_data();
    void pushButtonIsWhite();

private:
    std::unique_ptr<OdbcRedirect> m_redirect;
};

void TestLookAndFeel::initTestCase()
{
    m_redirect = std::make_unique<OdbcRedirect>(OdbcRedirect::Sqlite);
    QCOMPARE(twips::toPixels(15), 1);   // the pixel facts below are at 96 DPI
}

void TestLookAndFeel::centerForm_data()
{
    QTest::addColumn<QSize>("size");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QTest::newRow("smaller than the screen") << QSize(400, 300);
    QTest::newRow("wider than the screen") << QSize(screen.width() + 200, 300);
    QTest::newRow("larger both ways") << screen + QSize(60, 40);
}

void TestLookAndFeel::centerForm()
{
    QFETCH(QSize, size);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.setFixedSize(size);
    window.move(17, 23);
    CenterForm(&window);
    const QRect frame = window.frameGeometry();
    QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
    QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    if (size.width() > screen.width())
        QVERIFY(frame.x() < 0);
    if (size.height() > screen.height())
        QVERIFY(frame.y() < 0);
}

void TestLookAndFeel::connectionWindowColours_data()
{
    QTest::addColumn<SkinFile>("skin");
    QTest::addColumn<bool>("faceColoured");
    QTest::newRow("no skin file") << SkinFile::None << false;
    QTest::newRow("skin file") << SkinFile::Plain << true;
    // Its presence switches the colours on; the engine skips what it cannot parse.
    QTest::newRow("skin file that does not parse") << SkinFile::Unparsable << true;
    QTest::newRow("folder named o.cjs") << SkinFile::Folder << false;
    QTest::newRow("link to nowhere") << SkinFile::DanglingLink << false;
    QTest::newRow("link to a skin file") << SkinFile::LinkToFile << true;
    QTest::newRow("pipe named o.cjs") << SkinFile::Pipe << false;
    QTest::newRow("only a hidden .o.cjs") << SkinFile::HiddenSibling << false;
    QTest::newRow("O.CJS in capitals") << SkinFile::UpperCase << false;
}

void TestLookAndFeel::connectionWindowColours()
{
    QFETCH(SkinFile, skin);
    QFETCH(bool, faceColoured);
    Form1Fixture fx;
    const QString skinPath = fx.path("x/o.cjs");
    QDir().mkpath(fx.path("x"));
    switch (skin) {
    case SkinFile::None: break;
    case SkinFile::Plain: fx.write("x/o.cjs", quietSkin); break;
    case SkinFile::Unparsable: fx.write("x/o.cjs", "QLabel { color: red; "); break;
    case SkinFile::Folder: QDir().mkpath(skinPath); break;
    case SkinFile::DanglingLink: QVERIFY(QFile::link(fx.path("x/gone.cjs"), skinPath)); break;
    case SkinFile::LinkToFile:
        fx.write("skins/blue.cjs", quietSkin);
        QVERIFY(QFile::link(fx.path("skins/blue.cjs"), skinPath));
        break;
    case SkinFile::Pipe: QCOMPARE(mkfifo(QFile::encodeName(skinPath).constData(), 0600), 0); break;
    case SkinFile::HiddenSibling: fx.write("x/.o.cjs", quietSkin); break;
    case SkinFile::UpperCase: fx.write("x/O.CJS", quietSkin); break;
    }

    fx.app->start();   // the start-up sequence applies the skin first
    Form1& f = fx.app->form1();
    QVERIFY(f.isVisible());
    const QImage shot = f.grab().toImage();
    const QColor expected = faceColoured ? faceColor() : white();
    QCOMPARE(pixelAt(shot, &f, &f, {3, f.height() - 3}), expected);          // the window
    QCOMPARE(pixelAt(shot, &f, f.Frame1, {f.Frame1->width() - 3, 1}), expected);   // beside the title
    QCOMPARE(pixelAt(shot, &f, f.Label2, {f.Label2->width() - 2, 2}), expected);
    QCOMPARE(pixelAt(shot, &f, f.Label6, {f.Label6->width() - 2, f.Label6->height() - 2}), expected);
    // Never the face colour: the text boxes and the push buttons.
    QCOMPARE(pixelAt(shot, &f, f.Text1, {f.Text1->width() - 6, f.Text1->height() / 2}), white());
    QCOMPARE(pixelAt(shot, &f, f.Text5, {f.Text5->width() - 6, f.Text5->height() / 2}), white());
    QCOMPARE(pixelAt(shot, &f, f.PushButton7, {4, f.PushButton7->height() / 2}), white());
    QCOMPARE(pixelAt(shot, &f, f.PushButton3, {4, f.PushButton3->height() / 2}), white());
    QVERIFY(fx.fake.boxes.isEmpty());
}

void TestLookAndFeel::skinReachesWindowsButKeepsFontsAndButtons()
{
    Form1Fixture fx;
    fx.write("x/o.cjs",
             "QLineEdit, QListWidget { background-color: rgb(255, 255, 200); }\n"
             "QLabel { font-size: 30pt; font-family: \"Courier New\"; }\n"
             "QPushButton { background-color: red; }\n");
    fx.app->start();
    Form1& f = fx.app->form1();
    const QColor skinned(255, 255, 200);
    QImage shot = f.grab().toImage();
    QCOMPARE(pixelAt(shot, &f, f.Text1, {f.Text1->width() - 6, f.Text1->height() / 2}), skinned);
    QCOMPARE(pixelAt(shot, &f, f.PushButton6, {4, f.PushButton6->height() / 2}), white());
    QCOMPARE(pixelAt(shot, &f, f.Label2, {f.Label2->width() - 2, 2}), faceColor());
    QCOMPARE(f.Label2->font().pointSizeF(), 9.0);
    QCOMPARE(f.Label2->font().family(), QStringLiteral("Arial"));

    // A window shown later takes the skin; so does a dialog of its own.
    Form2 chooser(fx.app->windowContext(), [] { return ConnectionDetails(); });
    chooser.show();
    shot = chooser.grab().toImage();
    QCOMPARE(pixelAt(shot, &chooser, chooser.List1->viewport(), {chooser.List1->viewport()->width() - 4, 4}),
             skinned);
    QDialog dialog;
    auto* field = new QLineEdit(&dialog);
    field->resize(100, 24);
    dialog.show();
    shot = dialog.grab().toImage();
    QCOMPARE(pixelAt(shot, &dialog, field, {94, 12}), skinned);
}

void TestLookAndFeel::skinFileChecks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::newRow("rules and comments")
        << QByteArray("/* a skin */\nQGroupBox::title { left: 8px; }\nQLabel, QCheckBox { color: #1f3f73; }") << true;
    QFile sample(resources + QLatin1String("/samples/o.cjs"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QTest::newRow("the shipped sample skin") << sample.readAll() << true;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("braces and semicolons in a string")
        << QByteArray("QLabel { qproperty-text: \"a { b; } c\"; }") << true;
    QTest::newRow("block left open") << QByteArray("QLabel { color: red;") << false;
    QTest::newRow("closing brace alone") << QByteArray("QLabel { color: red; } }") << false;
    QTest::newRow("nested block") << QByteArray("QLabel { QLineEdit { color: red; } }") << false;
    QTest::newRow("declaration without a colon") << QByteArray("QLabel { color red; }") << false;
    QTest::newRow("declarations without selector") << QByteArray("color: red;") << false;
    QTest::newRow("empty selector in a list") << QByteArray("QLabel, { color: red; }") << false;
    QTest::newRow("string left open") << QByteArray("QLabel { qproperty-text: \"open; }") << false;
    QTest::newRow("not utf-8") << QByteArray("QLabel { color: r\xE9\xFF; }") << false;
    QTest::newRow("binary bytes") << QByteArray("QLabel\0\x01\x02 { }", 16) << false;
    QTest::newRow("larger than a skin can be") << QByteArray(2 * 1024 * 1024, ' ') << false;
}

void TestLookAndFeel::skinFileChecks()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("o.cjs"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    SkinFramework engine;
    QCOMPARE(engine.LoadSkin(path, QString()), loads);
    QCOMPARE(engine.skinLoaded(), loads);
    if (!loads) {
        QVERIFY(engine.styleSheet().isEmpty());
        return;
    }
    // What the engine accepts, Qt's own style sheet parser accepts too.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("parse")));
    QWidget probe;
    probe.setStyleSheet(engine.styleSheet());
    new QLabel(QStringLiteral("x"), &probe);
    probe.grab();
}

void TestLookAndFeel::hover_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("handFile");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("shape");   // the pointer over the control afterwards

    const int arrow = Qt::ArrowCursor, hand = Qt::BitmapCursor, wait = Qt::WaitCursor;
    QTest::newRow("Test Connection shows the hand") << "Form1" << "PushButton7" << 0 << true << 99 << hand;
    QTest::newRow("Help shows the hand") << "Form1" << "PushButton6" << 0 << true << 99 << hand;
    QTest::newRow("Next shows the hand") << "Form1" << "PushButton3" << 0 << true << 99 << hand;
    QTest::newRow("text box brings its I-beam back") << "Form1" << "Text1" << 99 << true << 0 << int(Qt::IBeamCursor);
    QTest::newRow("frame brings the arrow back") << "Form1" << "Frame1" << 99 << true << 0 << arrow;
    QTest::newRow("window brings the arrow back") << "Form1" << "Form1" << 99 << true << 0 << arrow;
    QTest::newRow("label of Form1 leaves the hand") << "Form1" << "Label1" << 99 << true << 99 << hand;
    QTest::newRow("hourglass stays over a button") << "Form1" << "PushButton7" << 11 << true << 11 << wait;
    QTest::newRow("hourglass stays over a text box") << "Form1" << "Text2" << 11 << true << 11 << wait;
    QTest::newRow("no hand file: state 99, standard pointer")
        << "Form1" << "PushButton3" << 0 << false << 99 << arrow;
    QTest::newRow("label of the chooser brings the arrow back") << "Form2" << "Label1" << 99 << true << 0 << arrow;
    QTest::newRow("chooser list brings the arrow back") << "Form2" << "List1" << 99 << true << 0 << arrow;
    QTest::newRow("Back shows the hand") << "Form2" << "PushButton2" << 0 << true << 99 << hand;
    QTest::newRow("hourglass stays over the chooser list") << "Form2" << "List1" << 11 << true << 11 << wait;
}

void TestLookAndFeel::hover()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, before);
    QFETCH(bool, handFile);
    QFETCH(int, after);
    QFETCH(int, shape);
    Form1Fixture fx;
    if (handFile)
        QVERIFY(QFile::copy(resources + QLatin1String("/HAND-M.CUR"), fx.path("HAND-M.CUR")));
    std::unique_ptr<Form2> chooser;
    QWidget* w = &fx.app->form1();
    if (window == QLatin1String("Form2")) {
        chooser = std::make_unique<Form2>(fx.app->windowContext(), [] { return ConnectionDetails(); });   // its wiring, without its load
        w = chooser.get();
    }
    LoadHandPointer(w, fx.folder());
    QCOMPARE(MouseIcon(w).has_value(), handFile);
    w->show();
    setMousePointer(w, pointer::State(before));

    QHash<QString, QWidget*> controls;
    if (chooser) {
        controls = {{"Form2", w}, {"Label1", chooser->Label1}, {"List1", chooser->List1},
                    {"PushButton2", chooser->PushButton2}};
    } else {
        Form1& f = fx.app->form1();
        controls = {{"Form1", w}, {"Frame1", f.Frame1}, {"Label1", f.Label1}, {"Text1", f.Text1},
                    {"Text2", f.Text2}, {"PushButton7", f.PushButton7}, {"PushButton6", f.PushButton6},
                    {"PushButton3", f.PushButton3}};
    }
    QWidget* target = controls.value(control);
    QVERIFY(target);
    QPoint at(target->width() - 3, target->height() - 3);
    if (auto* list = qobject_cast<QListWidget*>(target)) {
        target = list->viewport();
        at = QPoint(4, 4);
    } else if (target == w) {
        at = QPoint(3, w->height() - 3);   // the window's own background
    }
    sendMove(target, at);

    QCOMPARE(MousePointer(w), after);
    QCOMPARE(int(target->cursor().shape()), shape);
    if (shape == Qt::BitmapCursor)
        QCOMPARE(target->cursor().hotSpot(), QPoint(6, 0));
}

void TestLookAndFeel::handPointerFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("the shipped cursor") << "shipped" << true;
    QTest::newRow("no file") << "none" << false;
    QTest::newRow("text, not a cursor") << "text" << false;
    QTest::newRow("an icon, not a cursor") << "icon" << false;
    QTest::newRow("cursor cut short") << "truncated" << false;
    QTest::newRow("folder of that name") << "folder" << false;
    QTest::newRow("pipe of that name") << "pipe" << false;
}

void TestLookAndFeel::handPointerFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, loaded);
    Form1Fixture fx;
    const QString path = fx.path("HAND-M.CUR");
    QFile shipped(resources + QLatin1String("/HAND-M.CUR"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray cursor = shipped.readAll();
    if (kind == QLatin1String("shipped"))
        fx.write("HAND-M.CUR", cursor);
    else if (kind == QLatin1String("text"))
        fx.write("HAND-M.CUR", "not a cursor at all, just some text\n");
    else if (kind == QLatin1String("icon"))
        QVERIFY(QFile::copy(resources + QLatin1String("/app.ico"), path));
    else if (kind == QLatin1String("truncated"))
        fx.write("HAND-M.CUR", cursor.left(200));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QWidget window;
    LoadHandPointer(&window, fx.folder());
    QCOMPARE(MousePointer(&window), 0);   // loading the picture changes no state
    QCOMPARE(MouseIcon(&window).has_value(), loaded);
    if (loaded) {
        const QCursor hand = *MouseIcon(&window);
        QCOMPARE(hand.pixmap().size(), QSize(32, 32));
        QCOMPARE(hand.hotSpot(), QPoint(6, 0));
        // The hotspot is on the fingertip: an opaque pixel.
        QVERIFY(qAlpha(hand.pixmap().toImage().pixel(hand.hotSpot())) == 255);
    }
}

void TestLookAndFeel::appIconImages()
{
    QFile file(QStringLiteral(":/orvantis/app.ico"));
    QWidget window;
    SetAppIcon(&window);   // makes the built-in resources available, too
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QCOMPARE(qFromLittleEndian<quint16>(ico.constData() + 2), quint16(1));   // an icon
    QCOMPARE(qFromLittleEndian<quint16>(ico.constData() + 4), quint16(4));
    const QList<QPair<int, int>> expected{{32, 24}, {256, 32}, {128, 32}, {48, 32}};
    for (int i = 0; i < 4; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        QCOMPARE(quint8(entry[0]) == 0 ? 256 : quint8(entry[0]), expected[i].first);
        QCOMPARE(int(qFromLittleEndian<quint16>(entry + 6)), expected[i].second);
    }

    // Each size as the window shows it: drawn, with see-through corners (the 24-bit
    // image through its mask).
    const QIcon icon = window.windowIcon();
    for (const auto& [size, bits] : expected) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

void TestLookAndFeel::pushButtonIsWhite_data()
{
    QTest::addColumn<QString>("container");
    QTest::newRow("on a white window") << "white";
    QTest::newRow("on a face-coloured window") << "face";
    QTest::newRow("on a skinned window") << "skin";
}

void TestLookAndFeel::pushButtonIsWhite()
{
    QFETCH(QString, container);
    QWidget window;
    window.resize(300, 100);
    setDesignBackground(&window);
    auto* frame = new QGroupBox(QStringLiteral("Frame"), &window);
    frame->setGeometry(0, 0, 300, 100);
    auto* button = new PushButton(QStringLiteral("Next >"), frame);
    twips::place(button, 120, 450, 3600, 405);
    if (container == QLatin1String("face"))
        SetFaceColors(&window);
    if (container == QLatin1String("skin"))
        window.setStyleSheet(QStringLiteral("QWidget { background-color: green; color: yellow; }"));
    window.show();
    const QImage shot = window.grab().toImage();
    QCOMPARE(button->height(), 27);
    QCOMPARE(button->font().family(), QStringLiteral("Arial"));
    QCOMPARE(button->font().pointSizeF(), 11.25);
    QVERIFY(button->font().bold());
    // White inside the border, top to bottom, and the caption in the button-text colour.
    for (int y = 2; y < button->height() - 2; ++y)
        QCOMPARE(pixelAt(shot, &window, button, {4, y}), white());
    const QColor text = QApplication::palette().color(QPalette::ButtonText);
    bool captionSeen = false;
    for (int x = 0; x < button->width() && !captionSeen; ++x)
        for (int y = 0; y < button->height() && !captionSeen; ++y)
            captionSeen = pixelAt(shot, &window, button, {x, y}) == text;
    QVERIFY(captionSeen);
}

QTEST_MAIN(TestLookAndFeel)
#include "tst_lookandfeel.moc"
