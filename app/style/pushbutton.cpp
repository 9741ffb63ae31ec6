#include "pushbutton.h"

#include "twips.h"

PushButton::PushButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    setFont(designFont(11.25, true));
    QPalette p = palette();
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, QPalette().color(QPalette::ButtonText));
    setPalette(p);
    setAutoDefault(false);
}
