#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSettings;

// The per-user settings: application "Quorvane" (the INI file's name), section
// "Orvantis". Every write reaches the disk before it returns, so no way of ending the
// program loses a value. The file is readable by its owner only: it holds the password.
class SettingsStore {
public:
    // Told the file and why it cannot be written, in words that finish a sentence.
    using FailureHandler = std::function<void(const QString& file, const QString& reason)>;

    // The file in the user's config folder.
    static QString defaultPath();

    explicit SettingsStore(const QString& filePath = defaultPath());
    ~SettingsStore();

    QString read(const QString& key, const QString& defaultValue = QString()) const;
    // A write that cannot be stored (a read-only folder, a full disk) is kept for this run
    // only, with a warning; the first such write of a run also calls the failure handler.
    void write(const QString& key, const QString& value);

    // Called at most once in the store's life, for its first failed write: the user hears
    // of it once, not at every keystroke.
    void setFailureHandler(FailureHandler handler);

    QString filePath() const;

private:
    QString prepareFile() const;
    void reportFailure(const QString& key, const QString& reason);

    std::unique_ptr<QSettings> m_settings;
    FailureHandler m_failureHandler;
    bool m_failureReported = false;
};
