#pragma once

#include "kernel/services.h"
#include "kernel/windowcontext.h"

#include <QString>
#include <memory>

class Form1;
class Form2;
class Form3;
class QWidget;
class SettingsStore;
class Splash;

// The one object that owns a run of the program: its services, its settings and its
// windows. Each window is created the first time it is shown and kept to the end. The
// windows reach each other only through the flow this object gives them.
class Application final : public WindowFlow {
public:
    Application(Services services, std::unique_ptr<SettingsStore> settings);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates the connection window and runs its load, the start-up sequence; ends with
    // the first main window on screen. Errors here are not guarded: they reach main.
    void start();

    Form1& form1();
    Form2& form2();   // loads the chooser (its Form_Load runs) the first time
    bool chooserLoaded() const { return bool(m_form2); }
    Splash& splash();
    Form3& form3();   // loads the editor (its Form_Load runs) the first time

    // WindowFlow: the moves between windows; the caller hides itself after.
    void showConnectionWindow() override;
    void showChooser() override;
    void refreshChooser() override;
    void showChooserAgain() override;
    void showEditor() override;
    Form3& editor() override { return form3(); }
    void endProgram(int status = 0) override;
    bool ended() const override { return m_ended; }

    // A box with no icon, one OK button and the title "Orvantis".
    void showMessage(QWidget* parent, const QString& text);

    SettingsStore& settings() { return *m_settings; }
    MessageBoxes& messageBoxes() { return *m_services.messageBoxes; }
    Services& services() { return m_services; }
    QString programFolder() const { return m_services.programFolder->path(); }
    const WindowContext& windowContext() const { return m_context; }
    // The limits the windows give the connections they make from now on.
    void setLimits(const dataaccess::Limits& limits) { m_context.limits = limits; }

private:
    void runStartUpSequence();
    void fillConnectionFields();

    Services m_services;
    std::unique_ptr<SettingsStore> m_settings;
    WindowContext m_context;
    std::unique_ptr<Form1> m_form1;
    std::unique_ptr<Form2> m_form2;
    std::unique_ptr<Form3> m_form3;
    std::unique_ptr<Splash> m_splash;
    bool m_ended = false;
};
