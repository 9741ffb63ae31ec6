#include "findbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_matchCase(new QCheckBox(tr("Match &case"), this))
    , m_status(new QLabel(this))
    , m_close(new QToolButton(this))
{
    createControls();
    connectControls();
    layOut();
    hide();
}

void FindBar::createControls()
{
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(tr("Find"));
    m_text->setClearButtonEnabled(true);
    m_text->installEventFilter(this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_previous->setText(tr("Previous"));
    m_previous->setToolTip(tr("The place before (Shift+Return, Shift+F3)"));
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setText(tr("Next"));
    m_next->setToolTip(tr("The next place (Return, F3)"));
    m_matchCase->setObjectName(QStringLiteral("matchCase"));
    m_status->setObjectName(QStringLiteral("findStatus"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setToolTip(tr("Close the find line (Esc)"));
    m_close->setAccessibleName(tr("Close the find line"));
}

void FindBar::connectControls()
{
    connect(m_previous, &QToolButton::clicked, this, [this] { emit findAsked(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { emit findAsked(true); });
    connect(m_text, &QLineEdit::textEdited, m_status, &QLabel::clear);
    connect(m_close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
}

void FindBar::layOut()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status, 1);
    layout->addWidget(m_close);
}

void FindBar::open()
{
    show();
    m_text->setFocus();
    m_text->selectAll();
}

QString FindBar::text() const
{
    return m_text->text();
}

bool FindBar::matchCase() const
{
    return m_matchCase->isChecked();
}

void FindBar::setStatus(const QString& words)
{
    m_status->setText(words);
}

// Return and Esc belong to the line here, not to the window (whose Esc would close it).
bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_text || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Return stays the window's OK.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)) {
        emit findAsked(!(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        hide();
        emit closed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
