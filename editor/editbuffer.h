#pragma once

#include "editor/undohistory.h"

#include <QList>
#include <QMap>
#include <QVariant>
#include <optional>
#include <vector>

// The edits of an open table that are not in it yet, kept apart from what was read: per
// row the changed cells and whether a write of them failed; the new rows being typed; and
// the history of what was written. Rows are records of the record set (0 and up); a new
// row not yet written is a number of its own below -1.
class EditBuffer {
public:
    enum class RowState { Clean, Edited, NotSaved };
    struct RowEdit {
        QMap<int, QVariant> changes;   // column -> value; QVariant() is NULL
        RowState state = RowState::Edited;
    };

    // One cell of a row. `original` is what was read; a value equal to it (NULL only to
    // NULL, text by its characters, bytes by bytes) is no change. A new row has no
    // original: each cell given is a change, NULL too. True when the row's edits changed.
    bool set(int record, int column, const QVariant& value, const std::optional<QVariant>& original);
    const RowEdit* edit(int record) const;
    RowState state(int record) const;
    bool hasEdits(int record) const { return edit(record) != nullptr; }
    // The write of the row's edits failed: they stay, to be tried again.
    void markNotSaved(int record);
    // The edits go (written, or dropped by the user). A new row's cells go with it, the
    // row itself stays until removeNewRow.
    void drop(int record);
    QList<int> records() const { return m_edits.keys(); }
    bool isEmpty() const { return m_edits.isEmpty(); }
    // Rows holding edits, and of those the rows whose write failed: kept as the edits
    // change, so that the status line, asked at every cell a paste sets, walks no rows.
    int editedCount() const { return int(m_edits.size()); }
    int notSavedCount() const { return m_notSaved; }
    void clear();

    // New rows, in the order they were begun: the last one is the empty row the user types
    // into, which becomes a new row when it is given a value.
    int addNewRow();
    static bool isNewRow(int record) { return record < -1; }
    const std::vector<int>& newRows() const { return m_newRows; }
    void removeNewRow(int record);

    UndoHistory& history() { return m_history; }
    const UndoHistory& history() const { return m_history; }

private:
    void erase(QMap<int, RowEdit>::iterator at);

    QMap<int, RowEdit> m_edits;   // by record
    int m_notSaved = 0;           // rows of m_edits in RowState::NotSaved
    std::vector<int> m_newRows;
    int m_nextNewRow = -2;
    UndoHistory m_history;
};
