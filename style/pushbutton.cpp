#include "pushbutton.h"

#include "twips.h"

namespace {
// A style sheet rather than the palette: the platform styles shade a button's palette
// colour, and the design asks for plain white. The button's own sheet also outranks a
// skin's, so the button keeps its colours under every skin.
const char* const look =
    "QPushButton { background-color: white; color: palette(button-text);"
    " border: 1px solid palette(mid); border-radius: 2px; }"
    "QPushButton:focus { border-color: palette(highlight); }"
    "QPushButton:pressed { background-color: palette(midlight); }"
    "QPushButton:disabled { color: palette(mid); }";
}

PushButton::PushButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    setFont(designFont(11.25, true));
    setStyleSheet(QLatin1String(look));
    setAutoDefault(false);
}
