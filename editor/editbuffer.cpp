#include "editbuffer.h"

#include "dataaccess/rowwriter.h"

#include <algorithm>
#include <utility>

using dataaccess::sameValue;

bool EditBuffer::set(int record, int column, const QVariant& value, const std::optional<QVariant>& original)
{
    const auto found = m_edits.find(record);
    const bool unchanged = original && sameValue(*original, value);
    if (found == m_edits.end()) {
        if (unchanged)
            return false;
        m_edits[record].changes.insert(column, value);
        return true;
    }
    RowEdit& edit = *found;
    const auto cell = edit.changes.constFind(column);
    if (cell != edit.changes.constEnd() && sameValue(*cell, value))
        return false;
    if (unchanged)
        edit.changes.remove(column);
    else
        edit.changes.insert(column, value);
    if (std::exchange(edit.state, RowState::Edited) == RowState::NotSaved)
        --m_notSaved;
    // A row whose values are back to what was read has nothing to write.
    if (edit.changes.isEmpty() && !isNewRow(record))
        m_edits.erase(found);
    return true;
}

const EditBuffer::RowEdit* EditBuffer::edit(int record) const
{
    const auto found = m_edits.constFind(record);
    return found == m_edits.constEnd() ? nullptr : &*found;
}

EditBuffer::RowState EditBuffer::state(int record) const
{
    const RowEdit* e = edit(record);
    return e ? e->state : RowState::Clean;
}

void EditBuffer::markNotSaved(int record)
{
    if (const auto found = m_edits.find(record); found != m_edits.end())
        if (std::exchange(found->state, RowState::NotSaved) != RowState::NotSaved)
            ++m_notSaved;
}

void EditBuffer::drop(int record)
{
    if (const auto found = m_edits.find(record); found != m_edits.end())
        erase(found);
}

void EditBuffer::erase(QMap<int, RowEdit>::iterator at)
{
    if (at->state == RowState::NotSaved)
        --m_notSaved;
    m_edits.erase(at);
}

void EditBuffer::clear()
{
    m_edits.clear();
    m_notSaved = 0;
    m_newRows.clear();
}

int EditBuffer::addNewRow()
{
    m_newRows.push_back(m_nextNewRow);
    return m_nextNewRow--;
}

void EditBuffer::removeNewRow(int record)
{
    m_newRows.erase(std::remove(m_newRows.begin(), m_newRows.end(), record), m_newRows.end());
    drop(record);
}
