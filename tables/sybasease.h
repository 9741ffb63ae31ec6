#pragma once

#include <QtGlobal>
#include <QtCore/qnamespace.h>

namespace dataaccess {
struct Limits;
}
struct ConnectionDetails;
struct WindowContext;
class QListWidget;
class WaitView;

// Which fill of a list is the newest. A fill yields to window events once per row, so a
// second one can start meanwhile (the connection window stays usable); that one then
// owns the list, and the older one stops instead of appending to it.
class ListFills {
public:
    quint64 begin()
    {
        m_newestCompleted = false;
        return ++m_latest;
    }
    bool isLatest(quint64 fill) const { return fill == m_latest; }
    // The fill went through every table of the database without an error report.
    void completed(quint64 fill)
    {
        if (isLatest(fill))
            m_newestCompleted = true;
    }
    // Whether the list is the whole list of the database's user tables: no fill is
    // running, and the newest one read every table.
    bool newestCompleted() const { return m_newestCompleted; }

private:
    quint64 m_latest = 0;
    bool m_newestCompleted = false;
};

// The probe: whether the details open a connection within the login limit of `limits`.
// Silent but for its wait, shown in `view` (may be null) with Cancel; a cancelled probe is
// one that failed. Leaves nothing open. Only a failure to create the connection object
// escapes.
bool CheckSybaseASEConnection(const ConnectionDetails& details, const dataaccess::Limits& limits, WaitView* view);

// The role of a listed table's item that holds its owner, where the table is not the
// login's own or the server's common owner's (an empty owner: the table is reached by its
// bare name).
constexpr int kTableOwnerRole = Qt::UserRole + 1;

// Fills the list with the user tables of the database the details name: schema rows of
// type exactly "TABLE" whose upper-cased name does not contain "SYS", in the driver's
// order, names as spelled. A table of another owner than the login or the one whose tables
// every user reaches by bare names (the dialect's common owner; none for a server the
// program knows no such owner of) is listed as "owner.name", its owner kept with it, so
// that it can be told apart and opened as that owner's. The connection gets the
// context's limits. Each failing step shows the error report. The server's work runs on a worker,
// its waits shown in `view` (may be null); a cancelled wait ends the fill without a report.
void AddTablesToSybaseASEListbox(QListWidget& list, const ConnectionDetails& details, const WindowContext& context,
                                 ListFills& fills, WaitView* view = nullptr);
