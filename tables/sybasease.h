#pragma once

class Application;
class Form1;
class QListWidget;

// The probe: whether the details now in the connection window open a connection.
// Silent; leaves nothing open. Only a failure to create the connection object escapes.
bool CheckSybaseASEConnection(const Form1& form1);

// Fills the list with the user tables of the database named in the connection window:
// schema rows of type exactly "TABLE" whose upper-cased name does not contain "SYS", in
// the driver's order, names as spelled. Each failing step shows the error report.
void AddTablesToSybaseASEListbox(QListWidget& list, Application& app);
