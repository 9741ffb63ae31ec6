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

// Why QSettings could not write the file, as far as the file system tells. QSettings
// itself only says "access error".
QString whyNotWritten(const QString& path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("the folder %1 cannot be made, as a file of that name is in the way")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    if (!folder.exists())
        return QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder.filePath()));
    if (file.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (!file.exists() && !folder.isWritable())
        return QStringLiteral("the folder %1 cannot be written").arg(QDir::toNativeSeparators(folder.filePath()));
    if (file.exists() && !file.isWritable())
        return QStringLiteral("the file is read-only");
    if (file.exists() && !file.isReadable())
        return QStringLiteral("the file cannot be read");
    return QStringLiteral("the file cannot be written (the disk may be full)");
}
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

void SettingsStore::setFailureHandler(FailureHandler handler)
{
    m_failureHandler = std::move(handler);
}

QString SettingsStore::read(const QString& key, const QString& defaultValue) const
{
    return m_settings->value(section + QLatin1Char('/') + key, defaultValue).toString();
}

// Creates the file owner-only before QSettings first writes it; later saves keep the
// permissions of the file they replace. Returns what went wrong, empty when nothing did.
QString SettingsStore::prepareFile() const
{
    const QString path = filePath();
    if (QFileInfo::exists(path))
        return {};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return whyNotWritten(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("the file cannot be made (%1)").arg(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

void SettingsStore::write(const QString& key, const QString& value)
{
    const QString problem = prepareFile();
    m_settings->setValue(section + QLatin1Char('/') + key, value);
    m_settings->sync();
    // A FormatError is no failure to store: QSettings rewrites a file it could not parse,
    // with the new value in it.
    if (m_settings->status() == QSettings::AccessError)
        reportFailure(key, problem.isEmpty() ? whyNotWritten(filePath()) : problem);
}

void SettingsStore::reportFailure(const QString& key, const QString& reason)
{
    qWarning("Orvantis: the setting %s could not be stored in %s: %s", qPrintable(key), qPrintable(filePath()),
             qPrintable(reason));
    if (m_failureReported || !m_failureHandler)
        return;
    m_failureReported = true;   // before the call: the handler's message box runs events
    m_failureHandler(filePath(), reason);
}
