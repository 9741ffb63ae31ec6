#include "opentable.h"

#include "kernel/serverwait.h"
#include "kernel/windowcontext.h"
#include "style/lookandfeel.h"
#include "connection/connectiondetails.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/recordset.h"
#include "dataaccess/workerconnection.h"
#include "editor/datagrid.h"
#include "editor/form3.h"

#include <QCoreApplication>
#include <QLabel>

using dataaccess::Connection;
using dataaccess::RecordSet;


QString selectStatement(const QString& tableName, const QString& owner)
{
    const auto bracketed = [](QString name) {
        name.replace(QLatin1String("]"), QLatin1String("]]"));
        return QLatin1Char('[') + name + QLatin1Char(']');
    };
    return QLatin1String("SELECT * FROM ") + (owner.isEmpty() ? QString() : bracketed(owner) + QLatin1Char('.'))
         + bracketed(tableName);
}

namespace {
// The open's login, on the connection's own worker, the chooser showing the wait. False
// when the user cancelled it; throws what the login meets.
bool loginShowingWait(const TableChoice& choice, const ConnectionDetails& details, dataaccess::WorkerConnection& link)
{
    try {
        loginWaiting(choice.wait, link, details.connectionString(), QObject::tr("Connecting to %1\u2026").arg(details.server));
        return true;
    } catch (const dataaccess::Cancelled&) {
        return false;
    }
}
}

// One step a line, numbered as the error report quotes them: longer than most functions
// here, and read best as the list it is.
void OpenTableForEditing(const WindowContext& context, const ConnectionDetails& details, const TableChoice& choice)
{
    // The line numbers are the ones the error report quotes.
    QWidget* const chooser = choice.chooser;
    GuardedProcedure guard = context.guard(QStringLiteral("in Orvantis11/7/2013.Form2.PushButton3_Click "), chooser);
    // The connection's own worker, from its login on; the editor keeps it with the table.
    dataaccess::WorkerConnection link;
    std::shared_ptr<Connection>& cn = link.connection;
    std::shared_ptr<RecordSet> rs;
    const auto connection = [&]() -> Connection& { return dataaccess::required(cn); };
    const auto recordSet = [&]() -> RecordSet& { return dataaccess::required(rs); };
    Form3* editor = nullptr;
    QString selectedTableName;
    const auto form3 = [&]() -> Form3& { return dataaccess::required(editor); };

    guard.step(100, [&] { cn = std::make_shared<Connection>(context.limits); });
    guard.step(102, [&] { rs = std::make_shared<RecordSet>(); });
    if (!guard.test(104, [&] { return choice.selected.has_value(); })) {
        guard.step(136, [&] { context.showMessage(chooser, QStringLiteral("Please select a table")); });
        return;
    }
    guard.step(106, [&] { setMousePointer(chooser, pointer::Hourglass); });
    // 108 and 124 set where the record set keeps its rows: always client-side here, so
    // they only need the connection that 100 made.
    guard.step(108, [&] { connection(); });
    guard.step(110, [&] { connection().setCommandTimeout(context.limits.openSeconds); });
    guard.step(112, [&] { connection().setConnectionTimeout(context.limits.openSeconds); });
    bool loggedIn = true;
    guard.step(114, [&] { loggedIn = loginShowingWait(choice, details, link); });
    if (!loggedIn) {
        // The user stopped the open: the chooser stays, as it was.
        guard.step(134, [&] { setMousePointer(chooser, pointer::Default); });
        return;
    }
    guard.step(116, [&] { selectedTableName = choice.selected.value(); });
    guard.step(118, [&] {
        context.flow.showEditor();
        editor = &context.flow.editor();
    });
    const QString statement =
        selectStatement(choice.owner.isEmpty() ? choice.selected.value_or(QString()) : choice.table, choice.owner);
    guard.step(120, [&] {
        form3().Label2->setText(QLatin1String(" Now Editing: ") + selectedTableName);
        form3().setSelectedTableName(selectedTableName);
        form3().setTableStatement(statement);
    });
    guard.step(122, [&] { form3().setDataSource(nullptr); });
    guard.step(124, [&] { connection(); });
    guard.step(126, [&] {
        // The editor, on screen already, says how far the read got and what it waits for.
        connection();
        recordSet();
        form3().readTable(rs, cn, *link.worker);
    });
    guard.step(128, [&] {
        // The record set, as the grid's data source; one that was not read binds nothing.
        recordSet();
        form3().setDataSource(rs, rs->isOpen() ? std::move(link.worker) : nullptr);
    });
    guard.step(130, [&] { form3().DataGrid1->setFocus(); });
    guard.step(132, [&] { chooser->hide(); });
    guard.step(134, [&] { setMousePointer(chooser, pointer::Default); });
    // The handler lets go of the connection and the record set here: the grid's binding
    // holds them from now on.
}
