#include "form1.h"

#include "kernel/settingsstore.h"
#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "style/twips.h"
#include "kernel/serverwait.h"
#include "kernel/windowcontext.h"
#include "style/waitpanel.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/workerconnection.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {
QLabel* label(const QString& caption, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    setDesignBackground(l);
    return l;
}
}

Form1::Form1(const WindowContext& context, Probe probe)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_context(context)
    , m_probe(std::move(probe))
{
    setObjectName(QStringLiteral("Form1"));
    createControls();
    connectControls();
    layOut();
}

void Form1::createControls()
{
    setFont(designFont(9, false));
    setDesignBackground(this);
    Frame1 = new QGroupBox(QStringLiteral("Sybase ASE Database"), this);
    setDesignBackground(Frame1);
    Label2 = label(QStringLiteral("Server:"), Frame1);
    Text1 = new QLineEdit(Frame1);
    Label3 = label(QStringLiteral("Port:"), Frame1);
    Text2 = new QLineEdit(Frame1);
    Label1 = label(QStringLiteral("Username:"), Frame1);
    Text3 = new QLineEdit(Frame1);
    Label4 = label(QStringLiteral("Password:"), Frame1);
    Text4 = new QLineEdit(Frame1);
    Text4->setEchoMode(QLineEdit::Password);
    Text4->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));   // "*"
    Label6 = label(QStringLiteral("Database:"), Frame1);
    Text5 = new QLineEdit(Frame1);
    PushButton7 = new PushButton(QStringLiteral("Test Connection"), Frame1);
    PushButton6 = new PushButton(QStringLiteral("Help"), Frame1);
    PushButton3 = new PushButton(QStringLiteral("Next >"), this);

    const QFont bold = designFont(9, true);
    Frame1->setFont(bold);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(Label6)})
        w->setFont(bold);
    const QList<QLineEdit*> fields{Text1, Text2, Text3, Text4, Text5};
    const QList<QLabel*> labels{Label2, Label3, Label1, Label4, Label6};
    const char* names[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};
    for (int i = 0; i < fields.size(); ++i) {
        fields[i]->setFont(bold);
        fields[i]->setObjectName(QLatin1String(names[i]));
        // A screen reader names each field by its label, not by the frame around them.
        labels[i]->setBuddy(fields[i]);
        fields[i]->setAccessibleName(labels[i]->text().chopped(1));
    }
    waitPanel = new WaitPanel(this, {Frame1, PushButton3});
    PushButton7->setObjectName(QStringLiteral("PushButton7"));
    PushButton6->setObjectName(QStringLiteral("PushButton6"));
    PushButton3->setObjectName(QStringLiteral("PushButton3"));
}

const QList<Form1::SettingField>& Form1::settingFields()
{
    static const QList<SettingField> fields{
        {&Form1::Text1, "Server", ""},
        {&Form1::Text2, "Port", "5000"},
        {&Form1::Text3, "User", ""},
        {&Form1::Text4, "Password", ""},
        {&Form1::Text5, "Database", ""},
    };
    return fields;
}

void Form1::connectControls()
{
    for (const SettingField& s : settingFields())
        saveOnChange(this->*s.field, QLatin1String(s.key));
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    wireHover(this, {this, Frame1, Text1, Text2, Text3, Text4, Text5},
              {PushButton7, PushButton6, PushButton3}, {Label1, Label2, Label3, Label4, Label6});
}

void Form1::layOut()
{
    twips::setClientSize(this, 8040, 3615);
    setFixedSize(size());
    twips::place(Frame1, 120, 120, 7800, 2830);
    twips::place(Label2, 240, 405, 1095, 255);
    twips::place(Text1, 1320, 360, 4575, 345);
    twips::place(Label3, 6000, 405, 495, 255);
    twips::place(Text2, 6480, 360, 1095, 345);
    twips::place(Label1, 240, 885, 1095, 255);
    twips::place(Text3, 1320, 840, 6255, 345);
    twips::place(Label4, 240, 1365, 1095, 255);
    twips::place(Text4, 1320, 1320, 6255, 345);
    twips::place(Label6, 240, 1845, 1095, 255);
    twips::place(Text5, 1320, 1800, 6255, 345);
    twips::place(PushButton7, 240, 2280, 3600, 400);
    twips::place(PushButton6, 3960, 2280, 3600, 405);
    twips::place(PushButton3, 120, 3090, 7800, 405);
    waitPanel->setArea(PushButton3->geometry());
    // Tab order: the five fields, then the three buttons.
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Text5);
    setTabOrder(Text5, PushButton7);
    setTabOrder(PushButton7, PushButton6);
    setTabOrder(PushButton6, PushButton3);
}

void Form1::saveOnChange(QLineEdit* field, const QString& key)
{
    // Every change, typed or set by the program, is written at once.
    connect(field, &QLineEdit::textChanged, this,
            [this, key](const QString& text) { m_context.settings.write(key, text); });
    field->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            // Focus selects the whole text; again once a focusing click has placed the caret.
            field->selectAll();
            QTimer::singleShot(0, field, &QLineEdit::selectAll);
        }
    }
    return QWidget::eventFilter(watched, event);
}

ConnectionDetails Form1::details() const
{
    return {Text1->text(), Text2->text(), Text3->text(), Text4->text(), Text5->text()};
}

void Form1::PushButton7_Click()
{
    // "Test Connection". Only step 100 reports; after it any error goes to the failure
    // branch (line 110), which hides the driver's text behind "Could not connect.". A
    // cancelled wait is a connection that failed, told sooner.
    GuardedProcedure guard = m_context.guard(QStringLiteral("in Orvantis11/7/2013.Form1.PushButton7_Click "), this);
    dataaccess::WorkerConnection link;   // the connection lives on its worker, and goes there
    guard.step(100, [&] { link.connection = std::make_shared<dataaccess::Connection>(m_context.limits); });
    if (guard.ended())
        return;
    bool failed = false;
    try {
        setMousePointer(this, pointer::Hourglass);                 // 102
        loginWaiting(waitPanel, link, connectionString());         // 104
        m_context.showMessage(this, QStringLiteral("Connection successful."));   // 106
        setMousePointer(this, pointer::Default);                   // 108
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed && !m_context.flow.ended()) {                       // 110
        m_context.showMessage(this, QStringLiteral("Could not connect."));   // 112
        setMousePointer(this, pointer::Default);                   // 114
    }
    // The connection is released here, on its worker, which closes it.
}

QStringList Form1::helpPieces()
{
    return {
        QStringLiteral("This is how I was able to make a Sybase ASE connection: "),
        QStringLiteral("I purchased"),
        QStringLiteral("Sybase Adaptive Server Enterprise \u2013 Developer's Edition"),
        QStringLiteral("via www.sap.com"),
        QStringLiteral("and downloaded the Sybase 15.01 Client"),
        QStringLiteral("specifically"),
        QStringLiteral("ase1501clientwin32.zip"),
        QStringLiteral("Make sure you select Custom instead of Typical and Full and make sure"),
        QStringLiteral("ASE Data Providers (ASE ODBC Driver)"),
        QStringLiteral("are installed during the client installation."),
    };
}

QString Form1::helpText()
{
    QString text;
    for (const QString& piece : helpPieces())
        text += piece + QLatin1String("\r\r");
    return text;
}

void Form1::PushButton6_Click()
{
    // "Help". The report quotes 100 and 102 for the separator, 104 to 122 for the ten
    // pieces (one step each) and 124 for the box.
    GuardedProcedure guard = m_context.guard(QStringLiteral("in Orvantis11/7/2013.Form1.PushButton6_Click "), this);
    QString separator;
    QString text;
    guard.step(100, [&] { separator = QStringLiteral("\r"); });
    guard.step(102, [&] { separator += QLatin1Char('\r'); });
    const QStringList pieces = helpPieces();
    for (int i = 0; i < pieces.size(); ++i)
        guard.step(104 + 2 * i, [&] { text += pieces.at(i) + separator; });
    guard.step(124, [&] { m_context.showMessage(this, text); });
}

void Form1::PushButton3_Click()
{
    // "Next >": on to the table chooser when the details connect; nothing visible otherwise.
    GuardedProcedure guard = m_context.guard(QStringLiteral("in Orvantis11/7/2013.Form1.PushButton3_Click "), this);
    if (!guard.test(100, [&] { return m_probe(details(), waitPanel); }))
        return;
    guard.step(102, [&] { m_context.flow.showChooser(); });
    guard.step(104, [&] { hide(); });
    guard.step(106, [&] { m_context.flow.refreshChooser(); });
}

void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_context.flow.endProgram();
}
