#pragma once

#include <QString>

class QAbstractItemModel;

// The grid column headed `name`; -1 when there is none.
int columnOf(QAbstractItemModel* model, const QString& name);
