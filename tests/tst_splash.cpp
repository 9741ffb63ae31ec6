// The splash screen: when it shows, what it looks like to the pixel, and the
// "Hide this at next startup" tick stored while it waits.
#include "appfixture.h"

#include "kernel/settingsstore.h"
#include "style/line.h"
#include "style/twips.h"
#include "splash/splash.h"

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
struct SplashFixture : AppFixture {
    QString folder() const { return fake.programFolder.path() + QLatin1String("/Splash"); }
    void picture(const QString& name, QSize size, QColor colour = QColor(200, 30, 30)) const
    {
        QDir().mkpath(folder());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(folder() + QLatin1Char('/') + name, "PNG"));
    }
    void file(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile f(folder() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Runs SplashShow; reports whether the window was on screen during the wait.
    bool show()
    {
        Splash& splash = app->splash();
        bool seen = false;
        fake.duringWait = [&] { seen = splash.isVisible(); };
        splash.SplashShow();
        fake.duringWait = nullptr;
        return seen;
    }
};

QColor lineColour() { return QApplication::palette().color(QPalette::WindowText); }

// CPU time this thread has used, in milliseconds.
qint64 threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
         + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}
}

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureWindowToThePixel_data();
    void pictureWindowToThePixel();
    void showAgainSetting_data();
    void showAgainSetting();
    void pictureFolder_data();
    void pictureFolder();
    void onlyTheFirstListedFileCounts();
    void tickingDuringTheWait();
    void realWaitSleeps();
};

void TestSplash::initTestCase()
{
    QCOMPARE(twips::toPixels(15), 1);   // the twip figures below are at 96 DPI
}

void TestSplash::pictureWindowToThePixel_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("window");   // twips
    QTest::addColumn<int>("checkTop");
    QTest::addColumn<int>("line3x");
    QTest::addColumn<int>("line4y");
    QTest::newRow("300 x 200 picture") << QSize(300, 200) << QSize(4500, 3300) << 2905 << 4490 << 3290;
    QTest::newRow("12000 twips wide") << QSize(800, 120) << QSize(12000, 2100) << 1705 << 11990 << 2090;
    QTest::newRow("taller than 10000 twips") << QSize(200, 700) << QSize(3000, 10800) << 10405 << 2990 << 10790;
}

void TestSplash::pictureWindowToThePixel()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, window);
    QFETCH(int, checkTop);
    QFETCH(int, line3x);
    QFETCH(int, line4y);
    SplashFixture fx;
    const QColor red(200, 30, 30);
    fx.picture(QStringLiteral("welcome.png"), picture, red);
    Splash& splash = fx.app->splash();
    QImage shot;
    QRect frame;
    fx.fake.duringWait = [&] {
        QVERIFY(splash.isVisible());
        shot = splash.grab().toImage();
        frame = splash.frameGeometry();
    };
    splash.SplashShow();
    QCOMPARE(fx.fake.waits, QList<double>{4});
    QVERIFY(!splash.isVisible());
    QVERIFY(!shot.isNull());

    QCOMPARE(twips::fromPixels(splash.width()), double(window.width()));
    QCOMPARE(twips::fromPixels(splash.height()), double(window.height()));
    QCOMPARE(splash.Check1->geometry(), QRect(twips::toPixels(120), twips::toPixels(checkTop),
                                              twips::toPixels(4215), twips::toPixels(375)));
    QCOMPARE(splash.Line3->X1(), double(line3x));
    QCOMPARE(splash.Line4->Y1(), double(line4y));
    QCOMPARE(splash.windowTitle(), QStringLiteral("Orvantis"));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash.windowType(), Qt::SplashScreen);   // no task bar entry
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(frame.topLeft(), screen.topLeft() + QPoint((screen.width() - frame.width()) / 2,
                                                        (screen.height() - frame.height()) / 2));

    // The picture at its natural size, the frame on all four edges, the white band.
    const int w = shot.width(), h = shot.height();
    QCOMPARE(QSize(w, h), QSize(picture.width(), picture.height() + 20));
    QCOMPARE(shot.pixelColor(w / 2, picture.height() / 3), red);
    QCOMPARE(shot.pixelColor(0, h / 3), lineColour());                      // Line1
    QCOMPARE(shot.pixelColor(w / 3, 0), lineColour());                      // Line2
    QCOMPARE(shot.pixelColor(twips::toPixels(line3x), h / 3), lineColour()); // Line3, the last column
    QCOMPARE(twips::toPixels(line3x), w - 1);
    QCOMPARE(shot.pixelColor(w / 3, twips::toPixels(line4y)), lineColour()); // Line4, the last row
    QCOMPARE(twips::toPixels(line4y), h - 1);
    QCOMPARE(shot.pixelColor(w - 5, h - 10), QColor(Qt::white));           // the band
    // The check box reaches 95 twips up into the picture, on its own white.
    const QRect check = splash.Check1->geometry();
    if (check.right() < w)
        QCOMPARE(shot.pixelColor(check.right() - 2, picture.height() - 2), QColor(Qt::white));
    // Lines stop at 10000 twips: past that the window's edge shows what lies under it.
    const auto underneath = [&](int, int y) { return y < picture.height() ? red : QColor(Qt::white); };
    const int end = twips::toPixels(10000);
    if (w > end + 5) {
        QCOMPARE(shot.pixelColor(end - 5, 0), lineColour());
        QCOMPARE(shot.pixelColor(end + 5, 0), underneath(end + 5, 0));
        QCOMPARE(shot.pixelColor(end + 5, h - 1), underneath(end + 5, h - 1));
    }
    if (h > end + 5) {
        QCOMPARE(shot.pixelColor(0, end - 5), lineColour());
        QCOMPARE(shot.pixelColor(0, end + 5), underneath(0, end + 5));
        QCOMPARE(shot.pixelColor(w - 1, end + 5), underneath(w - 1, end + 5));
    }
}

void TestSplash::showAgainSetting_data()
{
    QTest::addColumn<QString>("stored");   // null: never stored
    QTest::addColumn<bool>("shown");
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("2") << "2" << false;
    QTest::newRow("0.5") << "0.5" << false;
    QTest::newRow("text") << "yes" << true;
}

void TestSplash::showAgainSetting()
{
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    SplashFixture fx;
    if (!stored.isNull())
        fx.store(QStringLiteral("ShowAgain"), stored);
    fx.picture(QStringLiteral("a.png"), QSize(300, 200));
    QCOMPARE(fx.show(), shown);
    QCOMPARE(fx.fake.waits.size(), shown ? 1 : 0);
    QVERIFY(!fx.app->splash().isVisible());
    QVERIFY(fx.fake.boxes.isEmpty());
    QCOMPARE(fx.stored(QStringLiteral("ShowAgain")).toString(), stored);   // reading writes nothing
}

void TestSplash::pictureFolder_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no Splash folder") << "none" << false;
    QTest::newRow("empty folder") << "empty" << false;
    QTest::newRow("only a hidden picture") << "hidden" << false;
    QTest::newRow("only a sub-folder") << "subfolder" << false;
    QTest::newRow("only a pipe") << "pipe" << false;
    QTest::newRow("a file that is not a picture") << "text" << false;
    QTest::newRow("a picture without extension") << "noext" << true;
}

void TestSplash::pictureFolder()
{
    QFETCH(QString, content);
    QFETCH(bool, shown);
    SplashFixture fx;
    if (content == QLatin1String("empty"))
        QDir().mkpath(fx.folder());
    else if (content == QLatin1String("hidden"))
        fx.picture(QStringLiteral(".hidden.png"), QSize(300, 200));
    else if (content == QLatin1String("subfolder"))
        QDir().mkpath(fx.folder() + QLatin1String("/inner.png"));
    else if (content == QLatin1String("pipe")) {
        QDir().mkpath(fx.folder());
        QCOMPARE(mkfifo(QFile::encodeName(fx.folder() + QLatin1String("/p.png")).constData(), 0600), 0);
    } else if (content == QLatin1String("text"))
        fx.file(QStringLiteral("b.png"), "this is not a picture");
    else if (content == QLatin1String("noext"))
        fx.picture(QStringLiteral("welcome"), QSize(300, 200));
    QCOMPARE(fx.show(), shown);
    QCOMPARE(fx.fake.waits.size(), shown ? 1 : 0);
    QVERIFY(fx.fake.boxes.isEmpty());   // never a message
}

void TestSplash::onlyTheFirstListedFileCounts()
{
    SplashFixture fx;
    fx.picture(QStringLiteral("a.png"), QSize(300, 200));
    fx.picture(QStringLiteral("b.png"), QSize(150, 100));
    fx.file(QStringLiteral("c.png"), "not a picture");
    const QString first =
        QDir(fx.folder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted).first();
    const bool shown = fx.show();
    if (first == QLatin1String("c.png")) {
        QVERIFY(!shown);   // no looking further
        return;
    }
    QVERIFY(shown);
    QCOMPARE(fx.app->splash().Image1->pixmap().width(), first == QLatin1String("a.png") ? 300 : 150);
}

void TestSplash::tickingDuringTheWait()
{
    SplashFixture fx;
    fx.picture(QStringLiteral("a.png"), QSize(300, 200));
    Splash& splash = fx.app->splash();
    QStringList storedAfterEachClick;
    fx.fake.duringWait = [&] {
        QVERIFY(splash.isVisible());
        QVERIFY(!splash.Check1->isChecked());
        const QPoint box(twips::toPixels(120), splash.Check1->height() / 2);
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(splash.Check1, Qt::LeftButton, {}, box);
            storedAfterEachClick << fx.stored(QStringLiteral("ShowAgain")).toString();
        }
        QVERIFY(splash.isVisible());   // the tick does not cut the wait short
    };
    splash.SplashShow();
    QCOMPARE(storedAfterEachClick, (QStringList{"1", "0", "1"}));
    QCOMPARE(fx.fake.waits, QList<double>{4});
    QVERIFY(!splash.isVisible());

    Application& next = fx.restart();
    fx.fake.duringWait = [&] { QFAIL("shown although hidden by the user"); };
    next.splash().SplashShow();
    QVERIFY(fx.fake.waits.size() == 1);
}

// The program's own wait: the full time on the clock, events run meanwhile, and the CPU
// left alone.
void TestSplash::realWaitSleeps()
{
    Services real = Services::real();
    bool ranDuringTheWait = false;
    QTimer::singleShot(100, [&] { ranDuringTheWait = true; });
    QElapsedTimer wall;
    const qint64 cpuBefore = threadCpuMs();
    wall.start();
    real.waiter->wait(0.5);
    const qint64 took = wall.elapsed();
    const qint64 cpu = threadCpuMs() - cpuBefore;
    QVERIFY2(took >= 500, qPrintable(QString::number(took)));
    QVERIFY(ranDuringTheWait);
    QVERIFY2(cpu * 10 < took, qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(took)));
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
