#pragma once

#include <QWidget>

class Application;

// The splash screen: the first picture of the program folder's "Splash" folder, shown
// for four seconds at start unless the user ticked "Hide this at next startup".
class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(Application& app);

    // Returns once the splash screen has been shown and hidden again, or at once when it
    // is not to be shown.
    void SplashShow();

private:
    Application& m_app;
};
