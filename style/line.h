#pragma once

#include <QWidget>

// A straight line between two points given in twips, one pixel wide, in the system
// window-text colour. It takes no mouse input; its container's edges cut it off.
class Line : public QWidget {
    Q_OBJECT
public:
    explicit Line(QWidget* parent = nullptr);

    void setEnds(double x1, double y1, double x2, double y2);
    double X1() const { return m_x1; }
    double Y1() const { return m_y1; }
    double X2() const { return m_x2; }
    double Y2() const { return m_y2; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};
