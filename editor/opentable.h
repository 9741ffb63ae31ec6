#pragma once

#include <QString>

class Application;
class Form2;

// The chooser's "Next >": opens the selected table for editing in the table editor, or
// asks for a table when none is selected. Each failing step shows the error report.
void OpenTableForEditing(Application& app, Form2& chooser);

// The statement that opens a table: its name in brackets, a "]" inside doubled so that
// the name can never end the identifier early.
QString selectStatement(const QString& tableName);
