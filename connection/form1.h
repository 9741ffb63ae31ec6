#pragma once

#include "connectiondetails.h"

#include <QWidget>
#include <functional>

struct WindowContext;
class PushButton;
class WaitPanel;
class WaitView;
class QGroupBox;
class QLabel;
class QLineEdit;

// The connection window: holder of the five connection details, and the start-up window.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // `probe` tells whether details open a connection ("Next >" asks it), showing its
    // wait in the view given.
    using Probe = std::function<bool(const ConnectionDetails&, WaitView*)>;
    Form1(const WindowContext& context, Probe probe);

    // The five fields as they stand now, and the provider string built from them.
    ConnectionDetails details() const;
    QString connectionString() const { return details().connectionString(); }

    QGroupBox* Frame1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLineEdit* Text1;   // server
    QLineEdit* Text2;   // port
    QLineEdit* Text3;   // user name
    QLineEdit* Text4;   // password
    QLineEdit* Text5;   // database
    PushButton* PushButton7;   // "Test Connection"
    PushButton* PushButton6;   // "Help"
    PushButton* PushButton3;   // "Next >"
    // While "Test Connection" or "Next >" waits for the server: what it waits for, and Cancel.
    WaitPanel* waitPanel;

    void PushButton7_Click();
    void PushButton6_Click();
    void PushButton3_Click();

    // The five fields as the settings store keeps them, in the order start-up fills them:
    // each field is written under its key at every change, and read with its default.
    struct SettingField {
        QLineEdit* Form1::*field;
        const char* key;
        const char* defaultValue;
    };
    static const QList<SettingField>& settingFields();

    // The Help box's ten pieces, and its whole text (each piece followed by CR CR).
    static QStringList helpPieces();
    static QString helpText();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectControls();
    void layOut();
    void saveOnChange(QLineEdit* field, const QString& key);

    const WindowContext& m_context;
    Probe m_probe;
};
