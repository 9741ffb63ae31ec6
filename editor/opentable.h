#pragma once

#include <QString>
#include <optional>

struct ConnectionDetails;
struct WindowContext;
class QWidget;
class WaitView;

// The chooser as opening a table sees it: the window (its pointer, the reports' parent,
// hidden at the end), where it shows the wait for the connection, the name selected as
// listed, and the owner the list kept with it.
struct TableChoice {
    QWidget* chooser;
    WaitView* wait;
    std::optional<QString> selected;
    QString owner;   // empty: the name alone reaches the table
    QString table;   // the table's own name, without its owner
};

// The chooser's "Next >": opens the selected table for editing in the table editor, or
// asks for a table when none is selected. Each failing step shows the error report. The
// connection is made and the table read on a worker that owns the connection from then
// on; the chooser shows the wait for the login, the editor (already on screen) the read.
// A cancelled login keeps the chooser; a cancelled read shows the editor empty.
void OpenTableForEditing(const WindowContext& context, const ConnectionDetails& details, const TableChoice& choice);

// The statement that opens a table: its name in brackets, a "]" inside doubled so that
// the name can never end the identifier early; its owner so too, and a dot between, where
// one is given.
QString selectStatement(const QString& tableName, const QString& owner = QString());
