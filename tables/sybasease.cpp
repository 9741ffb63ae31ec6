#include "sybasease.h"

#include "kernel/serverwait.h"
#include "kernel/windowcontext.h"
#include "connection/connectiondetails.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/serverdialect.h"
#include "dataaccess/workerconnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <optional>

using dataaccess::Connection;
using dataaccess::SchemaRows;

bool CheckSybaseASEConnection(const ConnectionDetails& details, const dataaccess::Limits& limits, WaitView* view)
{
    // The connection goes on its worker, which closes it if it opened.
    dataaccess::WorkerConnection link;
    link.connection = std::make_shared<Connection>(limits);   // a failure here reaches the caller
    try {
        loginWaiting(view, link, details.connectionString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
// A fill yields to window events once per row. Each name added asks the list's view for
// a layout of every item on the next pass of the event loop, so a yield that ran it made
// a fill of n names cost n layouts of up to n items. While a fill runs, the list's own
// timer events (its delayed layout among them) wait, and go through in one yield every
// kLayoutPause: the list shows its new names a few times a second, and all of them once
// the fill is over. Every other event (input, paints, the window's end) goes through
// every yield as before.
class LayoutPacing : public QObject {
public:
    explicit LayoutPacing(QListWidget& list)
        : QObject(&list)
        , m_list(&list)
    {
        m_clock.start();
        list.installEventFilter(this);
    }

    void yield()
    {
        m_passing = m_clock.elapsed() >= kLayoutPause;
        if (m_passing)
            m_clock.restart();
        QCoreApplication::processEvents();
        m_passing = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A held timer event comes again on the next pass: the timers repeat until served.
        return watched == m_list && event->type() == QEvent::Timer && !m_passing;
    }

private:
    static constexpr qint64 kLayoutPause = 250;   // milliseconds
    QListWidget* m_list;
    QElapsedTimer m_clock;
    bool m_passing = false;
};

// The pacing of one fill, ended when the fill ends however it ends; the list (and with
// it the pacing) may be gone by then.
class PacedFill {
public:
    explicit PacedFill(QListWidget& list)
        : m_pacing(new LayoutPacing(list))
    {
    }
    ~PacedFill() { delete m_pacing.data(); }
    PacedFill(const PacedFill&) = delete;
    PacedFill& operator=(const PacedFill&) = delete;

    void yield()
    {
        if (m_pacing)
            m_pacing->yield();
        else
            QCoreApplication::processEvents();
    }

private:
    QPointer<LayoutPacing> m_pacing;
};

bool isUserTable(const std::optional<QString>& type)
{
    return type && *type == QLatin1String("TABLE");
}

bool isHiddenName(const std::optional<QString>& name)
{
    return !name || name->toUpper().contains(QLatin1String("SYS"));
}

// The owner a listed name must carry: none for the common owner's tables and the login's
// own, which a bare name reaches (see ServerDialect::commonOwner); the owner for any
// other. The login's name stands for its user in the database, as it does unless an
// administrator aliased it.
QString shownOwner(const std::optional<QString>& owner, const QString& commonOwner, const ConnectionDetails& details)
{
    if (!owner || owner->isEmpty() || *owner == commonOwner || *owner == details.user)
        return {};
    return *owner;
}

void addTable(QListWidget& list, const QString& name, const QString& owner)
{
    auto* item = new QListWidgetItem(owner.isEmpty() ? name : owner + QLatin1Char('.') + name);
    item->setData(kTableOwnerRole, owner);
    list.addItem(item);
}
}

namespace {
// The enumeration's work on the server: its connection opened, its schema rows read whole
// and the connection closed, all on the connection's own worker, each wait shown in `view`.
class ListingServer {
public:
    ListingServer(WaitView* view, const dataaccess::Limits& limits) : m_view(view), m_limits(limits) {}

    void make() { m_link.connection = std::make_shared<Connection>(m_limits); }
    void open(const QString& connectionString)
    {
        noteCancel([&] { loginWaiting(m_view, m_link, connectionString, QObject::tr("Connecting\u2026")); });
    }
    // The tables as the driver lists them, and the owner every user reaches by bare names.
    std::pair<SchemaRows, QString> tables()
    {
        auto listed = run(QObject::tr("Reading the list of tables\u2026"), [cn = m_link.connection] {
            return std::make_pair(std::make_shared<SchemaRows>(dataaccess::required(cn).tables()),
                                  cn->dialect()->commonOwner());
        });
        return {std::move(*listed.first), listed.second};
    }
    void close()
    {
        run(QObject::tr("Closing the connection\u2026"), [cn = m_link.connection] { dataaccess::required(cn).close(); });
    }
    void release() { m_link.connection.reset(); }
    bool cancelled() const { return m_cancelled; }

private:
    template <class Work>
    auto run(const QString& what, Work work) -> decltype(work())
    {
        return noteCancel([&] {
            ServerWait wait(m_view);
            wait.setWhat(ServerWait::fixedWords(what));
            return wait.run(*m_link.worker, std::move(work));
        });
    }
    // What `wait` returns; the user's cancel is noted, then passed on.
    template <class Wait>
    auto noteCancel(Wait wait) -> decltype(wait())
    {
        try {
            return wait();
        } catch (const dataaccess::Cancelled&) {
            m_cancelled = true;
            throw;
        }
    }

    WaitView* m_view;
    dataaccess::Limits m_limits;
    dataaccess::WorkerConnection m_link;
    bool m_cancelled = false;
};

// Steps 110 to 120: the rows walked, each user table added with the owner its name needs.
// False when the walk ended early: a report (the loop would otherwise report its head
// without end), the program's end, or a newer fill that took the list.
bool listUserTables(GuardedProcedure& guard, SchemaRows& rows, QListWidget& list, const QString& commonOwner,
                    const ConnectionDetails& details, const ListFills& fills, quint64 fill)
{
    PacedFill pacing(list);
    for (;;) {
        bool more = false;
        if (!guard.step(110, [&] { more = !rows.atEnd(); }))
            return false;
        if (!more)
            return true;
        if (guard.test(112, [&] { return isUserTable(rows.value(QStringLiteral("TABLE_TYPE"))); })) {
            guard.step(114, [&] { pacing.yield(); });
            if (guard.ended() || !fills.isLatest(fill))
                return false;   // the program ended, or a newer fill took the list, while events ran
            std::optional<QString> name;
            if (guard.test(116, [&] {
                    name = rows.value(QStringLiteral("TABLE_NAME"));
                    return !isHiddenName(name);
                })) {
                guard.step(118, [&] {
                    addTable(list, name.value_or(QString()),
                             shownOwner(rows.value(QStringLiteral("TABLE_SCHEMA")), commonOwner, details));
                });
            }
        }
        if (!guard.step(120, [&] { rows.next(); }))
            return false;   // a row source that cannot move on would repeat its row without end
    }
}
}

// One step a line, numbered as the error report quotes them.
void AddTablesToSybaseASEListbox(QListWidget& list, const ConnectionDetails& details, const WindowContext& context,
                                 ListFills& fills, WaitView* view)
{
    // The line numbers are the ones the error report quotes.
    GuardedProcedure guard =
        context.guard(QStringLiteral("in Orvantis11/7/2013.SybaseASE.AddTablesToSybaseASEListbox "), list.window());
    ListingServer server(view, context.limits);
    std::optional<SchemaRows> rows;
    const auto requireRows = [&]() -> SchemaRows& {
        if (!rows)
            throw dataaccess::DataError(QStringLiteral("HY010"),
                                        QStringLiteral("Operation is not allowed when the object is closed."));
        return *rows;
    };
    // The newest fill owns the list, also one started while this one waits for the server.
    const quint64 fill = fills.begin();
    QString commonOwner;

    guard.step(100, [&] { server.make(); });
    guard.step(102, [] { /* the row source: made by the schema query at 106 */ });
    guard.step(104, [&] { server.open(details.connectionString()); });
    if (server.cancelled())
        return;   // the user's cancel ends the fill, as a failed one, without a report
    guard.step(106, [&] {
        auto [listed, owner] = server.tables();   // read whole on the worker, walked here
        rows.emplace(std::move(listed));
        commonOwner = owner;
    });
    if (server.cancelled() || guard.ended() || !fills.isLatest(fill))
        return;   // cancelled, the program ended, or a newer fill took the list meanwhile
    guard.step(108, [&] { list.clear(); });
    if (!rows || !listUserTables(guard, *rows, list, commonOwner, details, fills, fill)) {
        if (!rows)
            guard.step(110, [&] { requireRows(); });
        return;
    }
    if (guard.ended())
        return;
    if (guard.reportsShown() == 0) {
        fills.completed(fill);
        list.viewport()->update();   // an empty list now has something to say
    }
    guard.step(122, [&] { requireRows().close(); });
    guard.step(124, [&] { rows.reset(); });
    guard.step(126, [&] { server.close(); });
    guard.step(128, [&] { server.release(); });
}
