#include "modelcolumns.h"

#include <QAbstractItemModel>

int columnOf(QAbstractItemModel* m, const QString& name)
{
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == name)
            return c;
    return -1;
}
