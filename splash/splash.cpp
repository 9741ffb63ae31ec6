#include "splash.h"

#include "app/application.h"

Splash::Splash(Application& app)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_app(app)
{
    setObjectName(QStringLiteral("Splash"));
}

void Splash::SplashShow()
{
}
