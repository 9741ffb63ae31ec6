#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace twips {

namespace {
double dpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
}

int toPixels(double twips)
{
    return int(std::lround(twips * dpi() / 1440.0));
}

double fromPixels(int pixels)
{
    return pixels * 1440.0 / dpi();
}

void place(QWidget* widget, double left, double top, double width, double height)
{
    widget->setGeometry(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

void setClientSize(QWidget* window, double width, double height)
{
    window->resize(toPixels(width), toPixels(height));
}

} // namespace twips

QFont designFont(double pointSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
