#pragma once

#include <QString>
#include <memory>

class QSettings;

// The per-user settings: application "Quorvane" (the INI file's name), section
// "Orvantis". Every write reaches the disk before it returns, so no way of ending the
// program loses a value. The file is readable by its owner only: it holds the password.
class SettingsStore {
public:
    // The file in the user's config folder.
    static QString defaultPath();

    explicit SettingsStore(const QString& filePath = defaultPath());
    ~SettingsStore();

    QString read(const QString& key, const QString& defaultValue = QString()) const;
    // A write that cannot be stored (a read-only folder) is dropped with a warning.
    void write(const QString& key, const QString& value);

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
