#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class QWidget;

// The skin engine. A skin is a Qt style sheet kept in a file: rules of the form
// "selectors { property: value; ... }", with /* comments */.
class SkinFramework : public QObject {
    Q_OBJECT
public:
    // Option bits.
    enum Option : quint32 {
        KeepDesignFonts = 1,   // the skin's font declarations are dropped: the windows keep their designed fonts
    };

    explicit SkinFramework(QObject* parent = nullptr);

    // Reads and checks the skin. A file that cannot be read or is not a well-formed
    // style sheet leaves no skin loaded and returns false; nothing is shown. Variants of
    // a skin are not supported: only the empty variant name loads.
    bool LoadSkin(const QString& path, const QString& variant);
    bool skinLoaded() const { return m_rules.has_value(); }

    quint32 Options() const { return m_options; }
    void setOptions(quint32 options) { m_options = options; }

    // Message boxes and dialogs shown later without a skinned parent window take the skin too.
    bool ApplyToDialogs() const { return m_applyToDialogs; }
    void setApplyToDialogs(bool on) { m_applyToDialogs = on; }

    // Windows shown later (other than dialogs) take the skin too.
    bool ApplyToNewWindows() const { return m_applyToNewWindows; }
    void setApplyToNewWindows(bool on) { m_applyToNewWindows = on; }

    // Skins the window and its controls; with a flag above set, later windows as well.
    // Without a loaded skin nothing happens.
    void ApplyWindow(QWidget* window);

    // The style sheet as it is applied under the current options (empty without a skin).
    QString styleSheet() const;

    struct Declaration {
        QString property;
        QString value;
    };
    struct Rule {
        QString selectors;
        QList<Declaration> declarations;
    };
    // The rules of a style sheet text; nullopt when it is not well formed.
    static std::optional<QList<Rule>> parse(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void skin(QWidget* window);

    std::optional<QList<Rule>> m_rules;
    quint32 m_options = 0;
    bool m_applyToDialogs = false;
    bool m_applyToNewWindows = false;
    bool m_watching = false;
    QSet<const QObject*> m_skinned;   // the windows skinned so far
};
