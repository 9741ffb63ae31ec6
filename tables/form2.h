#pragma once

#include "tablelist.h"

#include "connection/connectiondetails.h"

#include <QWidget>
#include <functional>

struct WindowContext;
class PushButton;
class QFrame;
class QLabel;
class WaitPanel;

// The table chooser: the user tables of the database, one to pick for editing.
class Form2 : public QWidget {
    Q_OBJECT
public:
    // `details` reads the connection details as they stand at the moment of the call.
    Form2(const WindowContext& context, std::function<ConnectionDetails()> details);

    // Sets the window up and fills the list. Runs as the window loads, and again as
    // the refresh that the connection window's "Next >" asks for.
    void Form_Load();

    void PushButton2_Click();   // "< Back"
    void PushButton3_Click();   // "Next >"
    void refreshList();         // F5: the list filled again, keeping the selected name selected

    QLabel* Label1;
    TableList* List1;
    QFrame* Line1;
    PushButton* PushButton2;
    PushButton* PushButton3;
    // While the list fills or a table opens: what the chooser waits for, and Cancel.
    WaitPanel* waitPanel;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void connectControls();
    void layOut();
    void fillList();
    bool withControlsDisabled(const std::function<void()>& work);
    void setControlsEnabled(bool enabled);

    const WindowContext& m_context;
    std::function<ConnectionDetails()> m_details;
    bool m_busy = false;   // the list fills, or a table opens: F5 starts nothing more
};
