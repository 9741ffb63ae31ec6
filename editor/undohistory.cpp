#include "undohistory.h"

void UndoHistory::add(Step step)
{
    m_steps.resize(m_done);
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
}

void UndoHistory::undone(const QList<QList<QVariant>>& now)
{
    Step& step = m_steps[--m_done];
    for (int i = 0; i < step.changes.size() && i < now.size(); ++i)
        step.changes[i].now = now[i];
}

void UndoHistory::redone(const QList<QList<QVariant>>& now)
{
    Step& step = m_steps[m_done++];
    for (int i = 0; i < step.changes.size() && i < now.size(); ++i)
        step.changes[i].now = now[i];
}

void UndoHistory::clear()
{
    m_steps.clear();
    m_done = 0;
}
