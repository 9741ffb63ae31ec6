#pragma once

#include "dataaccess/recordset.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <vector>

// One row's part of a step of the history, kept by value: rows change places when the
// table is read again, and are found again by their identifying values.
struct StepChange {
    dataaccess::RowChange::Kind kind = dataaccess::RowChange::Update;   // what the step did
    QMap<int, QVariant> before;   // Update: the changed columns as they were
    QMap<int, QVariant> after;    // Update: as the step wrote them
    // The row as the step's last write left it: after the step or after taking it back (a
    // deleted row: as it was when it was deleted). The next write of the step finds it
    // so, or asks.
    QList<QVariant> now;
};

// One action that wrote: a row edited, a paste, rows added, rows deleted.
struct Step {
    QString what;   // for messages: "the change of row 3", "the paste into 4 rows"
    QList<StepChange> changes;
};

// The steps written while a table is open, to take back (Ctrl+Z) and do again (Ctrl+Y).
// A new step drops the steps taken back after it.
class UndoHistory {
public:
    void add(Step step);
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    const Step& toUndo() const { return m_steps[m_done - 1]; }
    const Step& toRedo() const { return m_steps[m_done]; }
    // After the step was taken back or done again: each change's row as that write left it.
    void undone(const QList<QList<QVariant>>& now);
    void redone(const QList<QList<QVariant>>& now);
    void clear();

private:
    std::vector<Step> m_steps;
    size_t m_done = 0;   // steps 0 .. m_done - 1 are in the table
};
