#include "splash.h"

#include "kernel/fileexists.h"
#include "kernel/services.h"
#include "kernel/settingsstore.h"
#include "style/line.h"
#include "style/lookandfeel.h"
#include "style/twips.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <cmath>

namespace {
// "ShowAgain" as a number; text that is not a number counts as 0.
double showAgainNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && !std::isnan(value) ? value : 0.0;
}
}

Splash::Splash(SettingsStore& settings, Waiter& waiter, QString programFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_settings(settings)
    , m_waiter(waiter)
    , m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("Splash"));
    createControls();
    connectControls();
    layOut();
}

void Splash::createControls()
{
    // White throughout: the face colours are not applied to this window.
    setDesignBackground(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setDesignBackground(Image1);
    // The frame lies over the picture where they meet.
    Line1 = new Line(this);
    Line2 = new Line(this);
    Line3 = new Line(this);
    Line4 = new Line(this);
    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setFont(designFont(9, true));
    setDesignBackground(Check1);
}

void Splash::connectControls()
{
    connect(Check1, &QCheckBox::toggled, this, &Splash::Check1_Click);
}

void Splash::layOut()
{
    twips::setClientSize(this, 4560, 3030);
    twips::place(Image1, 120, 240, 1215, 855);
    twips::place(Check1, 120, 1200, 4215, 375);
}

void Splash::SplashShow()
{
    // 1. Not at this start when the user asked so.
    if (showAgainNumber(m_settings.read(QStringLiteral("ShowAgain"), QStringLiteral("0"))) != 0)
        return;
    // 2. The first plain file of the folder, in the file system's order.
    const QString folder = m_programFolder + QLatin1String("/Splash/");
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    const QString picturePath = folder + (names.isEmpty() ? QString() : names.first());
    // 3. No folder, no file: no splash.
    if (!FileExists(picturePath))
        return;
    // 4.
    setWindowTitle(QStringLiteral("Orvantis"));
    // 5. A file that is not a picture gives no splash at this start either.
    QPixmap picture;
    if (!picture.load(picturePath))
        return;
    Image1->move(0, 0);
    Image1->setPixmap(picture);
    // 6. A white band of 300 twips under the picture holds the check box.
    const double width = twips::fromPixels(picture.width());
    const double height = twips::fromPixels(picture.height()) + 300;
    twips::place(Image1, 0, 0, width, height);
    // 7.
    twips::setClientSize(this, width, height);
    // 8. The check box's bottom edge 20 twips above the window's.
    twips::place(Check1, 120, height - 375 - 20, 4215, 375);
    // 9. The frame; the window's edges cut the 10000-twip ends off.
    Line1->setEnds(0, 0, 0, 10000);
    Line2->setEnds(0, 0, 10000, 0);
    Line3->setEnds(width - 10, 0, width - 10, 10000);
    Line4->setEnds(0, height - 10, 10000, height - 10);
    // 10 to 13.
    show();
    CenterForm(this);
    SplashWait(4);
    hide();
}

void Splash::SplashWait(double seconds)
{
    m_waiter.wait(seconds);
}

void Splash::Check1_Click()
{
    m_settings.write(QStringLiteral("ShowAgain"),
                           Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}
