#include "tablelist.h"

#include <QPainter>

TableList::TableList(QWidget* parent)
    : QListWidget(parent)
{
}

QString TableList::emptyHint() const
{
    // While a fill runs, or after one that stopped at an error, an empty list says
    // nothing about the database.
    if (count() > 0 || !m_fills.newestCompleted())
        return QString();
    return QStringLiteral("This database has no user tables.");
}

void TableList::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    const QString hint = emptyHint();
    if (hint.isEmpty())
        return;
    // Drawn in the viewport like a line edit's placeholder: the list keeps no item.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, 0, -margin, 0), Qt::AlignCenter | Qt::TextWordWrap, hint);
}
