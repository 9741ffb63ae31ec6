#pragma once

#include "editor/cellclipboard.h"

#include <QCoreApplication>
#include <QList>
#include <QModelIndex>
#include <QVariant>
#include <optional>

class EditingSession;
struct Step;
namespace dataaccess {
struct ActionResult;
struct RowChange;
}

// What the table editor does with rows beyond typing into cells, each one action written
// in one transaction through the editing session: a pasted block (growing new rows past
// the last one), rows deleted, a step of the history taken back or done again, the table
// read again. Each tells the user what did not go.
class TableActions {
    Q_DECLARE_TR_FUNCTIONS(TableActions)
public:
    explicit TableActions(EditingSession& session);

    // The block from `at` on, every cell checked first: all of it goes in, or none. An
    // empty field of pasted text is NULL where the column takes NULL, empty text where it
    // does not. Returns what the user is to hear of that once the paste went in (empty:
    // nothing), e.g. "Pasted: 3 empty fields as NULL".
    QString paste(const QModelIndex& at, const PastedCells& pasted);
    // Asks once, then deletes the records in one transaction.
    void deleteRecords(const QList<int>& records);
    void undo();
    void redo();
    // Reads the table again (F5), the edits gone: the caller asks about them first
    // (EditingSession::mayLeave). Returns the row of the record `current` was on, found
    // again by its identifying values (-1: none), or nullopt when the table was not read
    // again.
    std::optional<int> refresh(int current);

private:
    // What a pasted cell puts into `cell`: an empty field of text NULL where the column
    // takes NULL, else empty text.
    QVariant pastedValue(const QModelIndex& cell, const std::optional<QString>& given, bool fromText) const;
    bool checkPaste(const QModelIndex& at, const PastedCells& pasted, int* asNull, int* asEmptyText) const;
    bool replay(bool undo);
    std::optional<QList<dataaccess::RowChange>> stepAction(const Step& step, bool undo, const QString& what);
    void stepWritten(const Step& step, bool undo, const QList<dataaccess::RowChange>& action,
                     const dataaccess::ActionResult& result, const QString& what);
    bool overTheirChange(dataaccess::RowChange& failed, bool undo, const QString& what);

    EditingSession& m_session;
};
