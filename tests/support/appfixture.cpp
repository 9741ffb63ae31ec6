#include "appfixture.h"

#include "kernel/settingsstore.h"

#include <QSettings>

AppFixture::AppFixture(const QString& settingsFile)
    : settingsFile(settingsFile)
{
    restart();
}

AppFixture::~AppFixture() = default;

QString AppFixture::settingsPath() const
{
    return settingsFile.isEmpty() ? settingsDir.filePath(QStringLiteral("Quorvane.ini")) : settingsFile;
}

QVariant AppFixture::stored(const QString& key) const
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    return s.value(QStringLiteral("Orvantis/") + key);
}

void AppFixture::store(const QString& key, const QString& value)
{
    QSettings s(settingsPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("Orvantis/") + key, value);
}

void AppFixture::storeDetails(const QString& server, const QString& port, const QString& user,
                              const QString& password, const QString& database)
{
    store(QStringLiteral("Server"), server);
    store(QStringLiteral("Port"), port);
    store(QStringLiteral("User"), user);
    store(QStringLiteral("Password"), password);
    store(QStringLiteral("Database"), database);
}

Application& AppFixture::startConnectedTo(const QString& database)
{
    storeDetails(QStringLiteral("dbhost"), QStringLiteral("5000"), QStringLiteral("sa"), QString(), database);
    app->start();
    return *app;
}

Application& AppFixture::restart()
{
    app.reset();
    fake.boxes.clear();
    app = std::make_unique<Application>(fake.services(), std::make_unique<SettingsStore>(settingsPath()));
    app->setLimits(m_limits);
    return *app;
}

void AppFixture::setLimits(const dataaccess::Limits& limits)
{
    m_limits = limits;
    app->setLimits(limits);
}
