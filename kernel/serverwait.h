#pragma once

#include "dataaccess/worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QEventLoop;
namespace dataaccess {
struct Session;
}

// How a window shows that it waits for the server. It keeps painting and answering
// meanwhile; which of its input it refuses is its own to say.
class WaitView {
public:
    virtual ~WaitView() = default;
    // The wait begins: from now the window takes no input that would change data or start
    // other work, and says `words` (what it does). `cancel` is the user's cancel: the
    // view's Cancel button and Esc call it.
    virtual void waitBegins(const QString& words, const std::function<void()>& cancel) = 0;
    // What it waits for and for how long, with Cancel offered: from half a second on, and
    // then as it changes.
    virtual void waitSays(const QString& words) = 0;
    virtual void waitEnds() = 0;
};

// The waits under way in one window, the newest last: a wait that begins while another
// lasts (a handler run from the first one's loop) ends first, and the window's Cancel
// cancels it. A view keeps one.
class WaitStack {
public:
    // True for the first wait: the window's input is to be refused from now.
    bool begin(const std::function<void()>& cancel)
    {
        m_cancels.push_back(cancel);
        return m_cancels.size() == 1;
    }
    // True when the last wait ended: the window takes input again.
    bool end()
    {
        if (!m_cancels.empty())
            m_cancels.pop_back();
        return m_cancels.empty();
    }
    void cancelNewest() const
    {
        if (!m_cancels.empty())
            m_cancels.back()();
    }
    bool waiting() const { return !m_cancels.empty(); }

private:
    std::vector<std::function<void()>> m_cancels;
};

// Who holds a lock the work meets, looked up on a connection of its own while it waits.
struct LockWatch {
    // The session that waits: its number names it; its limits are the look-up connection's.
    std::shared_ptr<dataaccess::Session> waiting;
    std::function<QString()> connectionString;   // for the look-up's connection
};

// One wait for the server. The work runs on a worker (see dataaccess::Worker) while the
// window's thread runs its events in a loop of its own, as a dialog's does: the window
// paints, moves and answers, and the handler that waits reads on as a list of steps. What
// the work returns or throws comes back here; the user's cancel comes back as
// dataaccess::Cancelled.
class ServerWait {
    Q_DECLARE_TR_FUNCTIONS(ServerWait)
public:
    // `view` may be null: the wait is shown nowhere (no window is on screen yet).
    explicit ServerWait(WaitView* view);
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // What the work does, as the view says it; `rows` is what a read has read so far, or -1.
    void setWhat(std::function<QString(qint64 rows)> what) { m_what = std::move(what); }
    // The same for work that reads no rows.
    static std::function<QString(qint64)> fixedWords(const QString& what)
    {
        return [what](qint64) { return what; };
    }
    void setLockWatch(LockWatch watch);
    // The work keeps whatever it uses alive itself (captured by value, nothing of the
    // caller's by reference): after a cancel the driver does not end within 0.3 s (a
    // server that stopped answering), the window goes on without it and the work ends on
    // its own.
    void mayLeaveBehind() { m_mayLeaveBehind = true; }

    // Runs `work` on `worker`, after what was posted there before, and returns what it
    // returns.
    template <class Work>
    auto run(dataaccess::Worker& worker, Work work) -> decltype(work());
    // The same on a worker of its own, for a connection used once.
    template <class Work>
    auto runAlone(Work work) -> decltype(work());

    // Half a second: a wait shorter than this is not told.
    static constexpr int kSayAfterMs = 500;

private:
    void runJob(dataaccess::Worker& worker, std::function<void()> work);
    void onTick();
    void cancel();
    QString words(qint64 elapsedMs) const;

    class LockLookup;
    WaitView* m_view;
    std::function<QString(qint64)> m_what;
    std::unique_ptr<LockLookup> m_lookup;
    bool m_mayLeaveBehind = false;
    // The wait under way.
    std::shared_ptr<dataaccess::JobControl> m_job;
    QEventLoop* m_loop = nullptr;
    QElapsedTimer m_clock;
    bool m_cancelling = false;
    qint64 m_cancelledAt = -1;
    qint64 m_askedAt = 0;
    bool m_leftBehind = false;
};

namespace dataaccess {
struct WorkerConnection;
}

// Logs the connection of `link` in on its worker, the wait shown in `view` (may be null) as
// `words` (empty: the default). The login holds what it uses, so that a cancel the driver
// does not answer at once leaves it behind. Throws what the login meets; Cancelled for the
// user's cancel.
void loginWaiting(WaitView* view, dataaccess::WorkerConnection& link, const QString& connectionString,
                  const QString& words = QString());

template <class Work>
auto ServerWait::run(dataaccess::Worker& worker, Work work) -> decltype(work())
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        runJob(worker, std::move(work));
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        runJob(worker, [result, work = std::move(work)]() mutable { result->emplace(work()); });
        return std::move(**result);
    }
}

template <class Work>
auto ServerWait::runAlone(Work work) -> decltype(work())
{
    dataaccess::Worker worker;
    return run(worker, std::move(work));
}
