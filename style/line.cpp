#include "line.h"

#include "twips.h"

#include <QPainter>
#include <algorithm>

Line::Line(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Line::setEnds(double x1, double y1, double x2, double y2)
{
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
    // The widget is the line's bounding box, the end pixels included.
    const int left = twips::toPixels(std::min(x1, x2));
    const int top = twips::toPixels(std::min(y1, y2));
    setGeometry(left, top, twips::toPixels(std::max(x1, x2)) - left + 1,
                twips::toPixels(std::max(y1, y2)) - top + 1);
    update();
}

void Line::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    const QPoint origin = pos();
    painter.drawLine(QPoint(twips::toPixels(m_x1), twips::toPixels(m_y1)) - origin,
                     QPoint(twips::toPixels(m_x2), twips::toPixels(m_y2)) - origin);
}
