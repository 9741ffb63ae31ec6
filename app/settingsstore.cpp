#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace {
const QString application = QStringLiteral("Quorvane");
const QString section = QStringLiteral("Orvantis");
}

QString SettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
         + QLatin1Char('/') + application + QLatin1String(".ini");
}

SettingsStore::SettingsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::filePath() const
{
    return m_settings->fileName();
}

QString SettingsStore::read(const QString& key, const QString& defaultValue) const
{
    return m_settings->value(section + QLatin1Char('/') + key, defaultValue).toString();
}

void SettingsStore::write(const QString& key, const QString& value)
{
    // Create the file owner-only before QSettings first writes it; later saves keep
    // the permissions of the file they replace.
    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_settings->setValue(section + QLatin1Char('/') + key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qWarning("Orvantis: the setting %s could not be stored in %s", qPrintable(key), qPrintable(path));
}
