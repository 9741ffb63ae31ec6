#include "waitpanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

WaitPanel::WaitPanel(QWidget* window, QList<QWidget*> blocked)
    : QFrame(window)
    , m_words(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), window))
{
    setObjectName(QStringLiteral("waitPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_words->setObjectName(QStringLiteral("waitWords"));
    m_words->setWordWrap(true);
    // A screen reader hears what the window waits for as it changes.
    m_words->setAccessibleName(tr("Waiting for the server"));
    m_cancel->setObjectName(QStringLiteral("waitCancel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_words, 1);
    layout->addWidget(m_cancel);
    for (QWidget* w : blocked)
        m_blocked << w;
    m_escape->setContext(Qt::WindowShortcut);
    m_escape->setEnabled(false);
    const auto cancel = [this] { m_waits.cancelNewest(); };
    connect(m_cancel, &QPushButton::clicked, this, cancel);
    connect(m_escape, &QShortcut::activated, this, cancel);
    hide();
}

void WaitPanel::setArea(const QRect& area)
{
    setGeometry(area);
}

void WaitPanel::waitBegins(const QString&, const std::function<void()>& cancel)
{
    if (!m_waits.begin(cancel))
        return;
    m_escape->setEnabled(true);
    m_disabledHere.clear();
    for (const QPointer<QWidget>& w : m_blocked) {
        if (w && w->isEnabled()) {
            w->setEnabled(false);
            m_disabledHere << w;
        }
    }
}

void WaitPanel::waitSays(const QString& words)
{
    m_words->setText(words);
    if (!isVisible()) {
        raise();
        show();
    }
}

void WaitPanel::waitEnds()
{
    if (!m_waits.end())
        return;
    m_escape->setEnabled(false);
    hide();
    m_words->clear();
    for (const QPointer<QWidget>& w : m_disabledHere)
        if (w)
            w->setEnabled(true);
    m_disabledHere.clear();
}
