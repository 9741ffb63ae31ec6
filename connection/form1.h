#pragma once

#include <QWidget>

class Application;
class PushButton;
class QGroupBox;
class QLabel;
class QLineEdit;

// The connection window: holder of the five connection details, and the start-up window.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Application& app);

    // The provider connection string built from the five fields as they stand now.
    QString connectionString() const;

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

    void PushButton7_Click();
    void PushButton6_Click();
    void PushButton3_Click();

    static QString helpText();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectControls();
    void layOut();
    void saveOnChange(QLineEdit* field, const QString& key);

    Application& m_app;
};
