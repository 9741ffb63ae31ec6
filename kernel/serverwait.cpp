#include "serverwait.h"

#include "dataaccess/connection.h"
#include "dataaccess/serverdialect.h"
#include "dataaccess/statement.h"
#include "dataaccess/workerconnection.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <mutex>

using dataaccess::Connection;
using dataaccess::JobControl;
using dataaccess::LockHolder;
using dataaccess::Worker;

namespace {
// How the worker tells the window's loop that the job ended. The loop may be gone by then
// (a job left behind), so the worker reaches it only through this, under its lock.
struct Ending {
    std::mutex mutex;
    QEventLoop* loop = nullptr;   // null once nobody waits
    bool finished = false;
    std::exception_ptr error;
};

constexpr int kTickMs = 100;
constexpr int kLookupEveryMs = 1000;
constexpr int kLeaveBehindAfterMs = 300;   // after a cancel the driver did not end
}

// Who holds the lock the wait meets: asked about once a second, on a connection and a
// worker of its own, since the session that waits can ask nothing. The look-up's
// connection is opened at the first question and closed on its worker after the wait.
class ServerWait::LockLookup {
public:
    explicit LockLookup(LockWatch watch)
        : m_watch(std::move(watch))
        , m_shared(std::make_shared<Shared>())
    {
    }
    ~LockLookup()
    {
        if (!m_worker)
            return;
        // The connection goes on the worker: its end talks to the server.
        m_worker->post([shared = m_shared] { shared->connection.reset(); });
    }

    void ask()
    {
        const int waiting = m_watch.waiting ? m_watch.waiting->processId.load() : 0;
        if (waiting == 0 || !m_watch.connectionString)
            return;
        {
            const std::lock_guard lock(m_shared->mutex);
            if (m_shared->busy || m_shared->failed)
                return;
            m_shared->busy = true;
        }
        if (!m_worker)
            m_worker = std::make_unique<Worker>();
        const QString connectionString = m_watch.connectionString();
        m_worker->post(
            std::make_shared<JobControl>(),
            // The look-up's connection waits as long as the one that waits may.
            [shared = m_shared, connectionString, waiting, limits = m_watch.waiting->limits] {
                if (!shared->connection) {
                    auto cn = std::make_unique<Connection>(limits);
                    cn->open(connectionString);
                    shared->connection = std::move(cn);
                }
                const std::optional<LockHolder> holder =
                    shared->connection->dialect()->lockHolder(shared->connection->session(), waiting);
                const std::lock_guard lock(shared->mutex);
                shared->holder = holder;
            },
            [shared = m_shared](std::exception_ptr error) {
                const std::lock_guard lock(shared->mutex);
                shared->busy = false;
                // A server that cannot say is not asked again in this wait.
                if (error)
                    shared->failed = true;
            });
    }

    std::optional<LockHolder> holder() const
    {
        const std::lock_guard lock(m_shared->mutex);
        return m_shared->holder;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::optional<LockHolder> holder;
        bool busy = false;
        bool failed = false;
        std::unique_ptr<Connection> connection;   // used on the worker only
    };
    LockWatch m_watch;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Worker> m_worker;
};

ServerWait::ServerWait(WaitView* view)
    : m_view(view)
{
}

ServerWait::~ServerWait() = default;

void ServerWait::setLockWatch(LockWatch watch)
{
    m_lookup = std::make_unique<LockLookup>(std::move(watch));
}

QString ServerWait::words(qint64 elapsedMs) const
{
    const qint64 seconds = (elapsedMs + 500) / 1000;   // told from half a second on: "1 s"
    if (m_cancelling)
        return tr("Cancelling\u2026 \u2014 %L1 s").arg(seconds);
    const bool again = m_job && m_job->runningAgain();
    const qint64 rows = m_job ? m_job->rowsRead() : -1;
    QStringList parts;
    if (rows >= 0 && m_what)
        parts << m_what(rows);
    if (const std::optional<LockHolder> holder = m_lookup ? m_lookup->holder() : std::nullopt) {
        const QString who = holder->login.isEmpty() ? tr("spid %1").arg(holder->processId)
                                                    : tr("spid %1, %2").arg(holder->processId).arg(holder->login);
        parts << (again ? tr("Waiting again for a lock held by another session (%1)")
                        : tr("Waiting for a lock held by another session (%1)"))
                     .arg(who);
    } else if (parts.isEmpty()) {
        parts << (again ? tr("Waiting again for the server") : tr("Waiting for the server"));
    }
    return tr("%1 \u2014 %L2 s").arg(parts.join(QStringLiteral(" \u00B7 "))).arg(seconds);
}

void ServerWait::runJob(Worker& worker, std::function<void()> work)
{
    m_job = std::make_shared<JobControl>();
    m_cancelling = false;
    m_cancelledAt = -1;
    m_askedAt = -kLookupEveryMs;
    m_leftBehind = false;
    auto ending = std::make_shared<Ending>();
    QEventLoop loop;
    m_loop = &loop;
    ending->loop = &loop;
    worker.post(m_job, std::move(work), [ending](std::exception_ptr error) {
        const std::lock_guard lock(ending->mutex);
        ending->finished = true;
        ending->error = error;
        if (ending->loop)
            QMetaObject::invokeMethod(ending->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    m_clock.start();
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [this] { onTick(); });
    tick.start();
    if (m_view)
        m_view->waitBegins(m_what ? m_what(-1) : tr("Waiting for the server\u2026"), [this] { cancel(); });
    for (;;) {
        {
            const std::lock_guard lock(ending->mutex);
            if (ending->finished || m_leftBehind) {
                ending->loop = nullptr;
                break;
            }
        }
        loop.exec();
        // An application that is ending returns from every loop at once: nobody waits then.
        if (QCoreApplication::closingDown())
            m_leftBehind = true;
    }
    tick.stop();
    m_loop = nullptr;
    if (m_view)
        m_view->waitEnds();
    const std::lock_guard lock(ending->mutex);
    if (!ending->finished)
        throw dataaccess::Cancelled();
    if (ending->error)
        std::rethrow_exception(ending->error);
}

// Every tenth of a second while the work runs: from half a second on, the words, who holds
// the lock, and the end of a wait the server does not let go of after a cancel.
void ServerWait::onTick()
{
    const qint64 now = m_clock.elapsed();
    if (now < kSayAfterMs)
        return;
    if (m_lookup && !m_cancelling && now - m_askedAt >= kLookupEveryMs) {
        m_askedAt = now;
        m_lookup->ask();
    }
    if (m_view)
        m_view->waitSays(words(now));
    if (m_cancelling && m_mayLeaveBehind && now - m_cancelledAt >= kLeaveBehindAfterMs) {
        m_leftBehind = true;
        m_loop->quit();
    }
}

void ServerWait::cancel()
{
    if (m_cancelling)
        return;
    m_cancelling = true;
    m_cancelledAt = m_clock.elapsed();
    m_job->cancel();
    if (m_view && m_cancelledAt >= kSayAfterMs)
        m_view->waitSays(words(m_cancelledAt));
}

void loginWaiting(WaitView* view, dataaccess::WorkerConnection& link, const QString& connectionString,
                  const QString& words)
{
    ServerWait wait(view);
    if (!words.isEmpty())
        wait.setWhat(ServerWait::fixedWords(words));
    wait.mayLeaveBehind();
    wait.run(*link.worker, [cn = link.connection, connectionString] { dataaccess::required(cn).open(connectionString); });
}
