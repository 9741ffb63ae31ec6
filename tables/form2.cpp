#include "form2.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "style/twips.h"
#include "kernel/windowcontext.h"
#include "style/waitpanel.h"
#include "editor/opentable.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <optional>

Form2::Form2(const WindowContext& context, std::function<ConnectionDetails()> details)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_context(context)
    , m_details(std::move(details))
{
    setObjectName(QStringLiteral("Form2"));
    createControls();
    connectControls();
    layOut();
}

void Form2::createControls()
{
    setFont(designFont(9, true));
    setDesignBackground(this);
    Label1 = new QLabel(QStringLiteral(" Which table do you want edit?"), this);
    setDesignBackground(Label1);
    List1 = new TableList(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setSortingEnabled(false);
    // The list grows by one name per yield of the fill, and at each yield a list view
    // lays out all its rows again, measuring each text: quadratic, minutes for 10,000
    // tables. Names of one line share one height, and a batched layout does a bounded
    // share of the work per yield.
    List1->setUniformItemSizes(true);
    List1->setLayoutMode(QListView::Batched);
    Line1 = new QFrame(this);
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setLineWidth(1);
    PushButton2 = new PushButton(QStringLiteral("< Back"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton3 = new PushButton(QStringLiteral("Next >"), this);
    PushButton3->setObjectName(QStringLiteral("PushButton3"));
    waitPanel = new WaitPanel(this, {List1, PushButton2, PushButton3});
}

void Form2::connectControls()
{
    // A click or a double-click on a name only selects it; "Next >" opens it.
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form2::PushButton3_Click);
    wireHover(this, {this, Label1, List1}, {PushButton2, PushButton3});
}

void Form2::layOut()
{
    twips::setClientSize(this, 5880, 2685);
    setFixedSize(size());
    twips::place(Label1, 240, 120, 2775, 255);
    twips::place(List1, 120, 480, 5640, 1410);
    Line1->setGeometry(twips::toPixels(120), twips::toPixels(2040),
                       twips::toPixels(5760) - twips::toPixels(120), 1);
    twips::place(PushButton2, 120, 2160, 2655, 405);
    twips::place(PushButton3, 2880, 2160, 2880, 405);
    waitPanel->setArea(PushButton2->geometry().united(PushButton3->geometry()));
    setTabOrder(List1, PushButton2);
    setTabOrder(PushButton2, PushButton3);
}

void Form2::Form_Load()
{
    SetFaceColors(this);
    SetAppIcon(this);
    CenterForm(this);
    LoadHandPointer(this, m_context.programFolder);
    setWindowTitle(QStringLiteral("Orvantis"));
    fillList();
}

// The list filled anew, under the hourglass, with the first name selected. Its controls
// disabled while it fills (all but the Cancel of a wait for the server), the window gives
// the focus back where it was.
void Form2::fillList()
{
    QWidget* const focus = focusWidget();
    setMousePointer(this, pointer::Hourglass);
    if (!withControlsDisabled([this] { AddTablesToSybaseASEListbox(*List1, m_details(), m_context, List1->fills(), waitPanel); }))
        return;
    if (List1->count() > 0)
        List1->setCurrentRow(0);
    setMousePointer(this, pointer::Default);
    if (focus)
        focus->setFocus();
}

// Runs `work` (a fill, an open) with the list and the buttons taking no input. True when
// it was the outermost such work and the program goes on: the caller then ends what it
// began. A fill started while another waits leaves the end to that one.
bool Form2::withControlsDisabled(const std::function<void()>& work)
{
    const bool outer = !m_busy;
    m_busy = true;
    setControlsEnabled(false);
    work();
    if (!outer || m_context.flow.ended())
        return false;
    m_busy = false;
    setControlsEnabled(true);
    return true;
}

void Form2::setControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(List1), static_cast<QWidget*>(PushButton2),
                       static_cast<QWidget*>(PushButton3)})
        w->setEnabled(enabled);
}

void Form2::PushButton2_Click()
{
    GuardedProcedure guard = m_context.guard(QStringLiteral("in Orvantis11/7/2013.Form2.PushButton2_Click "), this);
    guard.step(100, [&] { m_context.flow.showConnectionWindow(); });
    guard.step(102, [&] { hide(); });
}

void Form2::PushButton3_Click()
{
    // The table picked is the one selected: a name the user deselected (Ctrl+click) is
    // still the current item, but no longer a choice.
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    TableChoice choice{this, waitPanel, std::nullopt, QString(), QString()};
    if (!selected.isEmpty()) {
        choice.selected = selected.first()->text();
        choice.owner = selected.first()->data(kTableOwnerRole).toString();
        if (!choice.owner.isEmpty())
            choice.table = choice.selected->mid(choice.owner.size() + 1);
    }
    // The chooser takes no input while the table opens: the editor on screen reads it.
    withControlsDisabled([&] { OpenTableForEditing(m_context, m_details(), choice); });
}

void Form2::refreshList()
{
    std::optional<QString> name;
    if (const QList<QListWidgetItem*> selected = List1->selectedItems(); !selected.isEmpty())
        name = selected.first()->text();
    fillList();   // the window stays where the user put it
    if (m_context.flow.ended() || !name)
        return;
    // Names as spelled: a server with a case-sensitive sort order can hold "Orders" and
    // "ORDERS" apart.
    const QList<QListWidgetItem*> found = List1->findItems(*name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!found.isEmpty())
        List1->setCurrentItem(found.first());
}

void Form2::keyPressEvent(QKeyEvent* event)
{
    // The controls pass F5 on, so it works wherever the focus is. While the list fills
    // no second fill starts from here.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (!m_busy && !waitPanel->waiting())
            m_context.atBoundary([this] { refreshList(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form2::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_context.flow.endProgram();
}
