#pragma once

#include <QPushButton>

// The push button every window uses: caption in Arial 11.25 pt bold, button-text
// colour on white.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(const QString& caption, QWidget* parent = nullptr);
};
