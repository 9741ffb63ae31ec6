#include "application.h"

#include "kernel/settingsstore.h"
#include "style/lookandfeel.h"
#include "app/websitevisit.h"
#include "connection/form1.h"
#include "editor/form3.h"
#include "splash/splash.h"
#include "tables/form2.h"
#include "tables/sybasease.h"

#include <QDir>
#include <QLineEdit>

Application::Application(Services services, std::unique_ptr<SettingsStore> settings)
    : m_services(std::move(services))
    , m_settings(std::move(settings))
    , m_context{*this, *m_services.messageBoxes, *m_services.files, *m_settings, m_services.programFolder->path(),
                dataaccess::Limits()}
{
    // Said once: a box at every keystroke in a connection field would stop all work.
    m_settings->setFailureHandler([this](const QString& file, const QString& reason) {
        showMessage(nullptr, QStringLiteral("Your settings could not be saved in %1: %2. Orvantis goes on, but what "
                                            "you change now will not be remembered at the next start.")
                                 .arg(QDir::toNativeSeparators(file), reason));
    });
}

Application::~Application()
{
    m_settings->setFailureHandler({});   // no box from a program being taken apart
}

Form1& Application::form1()
{
    if (!m_form1)
        m_form1 = std::make_unique<Form1>(m_context, [this](const ConnectionDetails& details, WaitView* view) {
            return CheckSybaseASEConnection(details, m_context.limits, view);
        });
    return *m_form1;
}

namespace {
// A window is made, and its load runs, the first time it is shown or touched.
template <class Window, class... Arguments>
Window& loaded(std::unique_ptr<Window>& window, Arguments&&... arguments)
{
    if (!window) {
        window = std::make_unique<Window>(std::forward<Arguments>(arguments)...);
        window->Form_Load();
    }
    return *window;
}
}

Form2& Application::form2()
{
    return loaded(m_form2, m_context, [this] { return form1().details(); });
}

Splash& Application::splash()
{
    if (!m_splash)
        m_splash = std::make_unique<Splash>(*m_settings, *m_services.waiter, programFolder());
    return *m_splash;
}

void Application::start()
{
    form1();
    runStartUpSequence();
}

void Application::runStartUpSequence()
{
    // The connection window's load: the steps of the start-up sequence, in their order.
    Form1& f = *m_form1;
    ApplySkin(&f, programFolder());
    CenterForm(&f);
    f.setWindowTitle(QStringLiteral("Orvantis"));
    SetAppIcon(&f);
    LoadHandPointer(&f, programFolder());
    VisitWebSiteAtRandom(*m_services.random, *m_services.urlOpener);
    splash().SplashShow();
    if (m_ended)
        return;
    fillConnectionFields();
    if (CheckSybaseASEConnection(f.details(), m_context.limits, nullptr)) {   // no window is on screen yet
        showChooser();
        if (!m_ended)
            f.hide();
        return;
    }
    f.show();
}

void Application::fillConnectionFields()
{
    // Through the fields' normal change path: a field whose text changes writes it back.
    Form1& f = *m_form1;
    for (const Form1::SettingField& s : Form1::settingFields())
        (f.*s.field)->setText(m_settings->read(QLatin1String(s.key), QLatin1String(s.defaultValue)));
}

void Application::showConnectionWindow()
{
    form1().show();
}

void Application::showChooser()
{
    Form2& chooser = form2();
    if (!m_ended)
        chooser.show();
}

void Application::refreshChooser()
{
    form2().Form_Load();
}

Form3& Application::form3()
{
    return loaded(m_form3, m_context, [this] { return form1().details(); });
}

void Application::showChooserAgain()
{
    form2().show();
}

void Application::showEditor()
{
    Form3& editor = form3();
    if (!m_ended)
        editor.show();
}

void Application::endProgram(int status)
{
    if (m_ended)
        return;
    m_ended = true;
    for (QWidget* w : {static_cast<QWidget*>(m_form1.get()), static_cast<QWidget*>(m_form2.get()),
                       static_cast<QWidget*>(m_form3.get()), static_cast<QWidget*>(m_splash.get())})
        if (w)
            w->hide();
    m_services.programEnd->end(status);
}

void Application::showMessage(QWidget* parent, const QString& text)
{
    m_context.showMessage(parent, text);
}
