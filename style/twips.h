#pragma once

#include <QFont>

class QWidget;

// Window designs are in twips (1/1440 inch); the screen's logical DPI turns them into
// pixels (15 twips a pixel at 96 DPI).
namespace twips {

int toPixels(double twips);
double fromPixels(int pixels);

// Places a control at left, top with width x height, all in twips, in its container.
void place(QWidget* widget, double left, double top, double width, double height);
// Gives a window a client area of width x height twips.
void setClientSize(QWidget* window, double width, double height);

} // namespace twips

// The fonts of the house style.
QFont designFont(double pointSize, bool bold);
