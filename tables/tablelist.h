#pragma once

#include "sybasease.h"

#include <QListWidget>

// The chooser's list of table names: a list's own keys (typing the first letters of a
// name selects it), clicks and double-clicks only select; "Next >" opens. An empty list
// that its newest fill read in full says, in its viewport, that the database has no user
// tables.
class TableList : public QListWidget {
    Q_OBJECT
public:
    explicit TableList(QWidget* parent = nullptr);

    // The fills of this list: which one is the newest, and whether it read every table.
    ListFills& fills() { return m_fills; }

    // The text painted in the empty viewport; empty when nothing is painted.
    QString emptyHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ListFills m_fills;
};
