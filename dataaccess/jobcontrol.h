#pragma once

#include "dataerror.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace dataaccess {

// The user's cancel as the data layer meets it: the work that was running ends with it,
// and a write in progress is rolled back.
class Cancelled : public DataError {
public:
    Cancelled();
};

// What one piece of work running on a worker thread is told and tells: whether the user
// cancelled it, and how far it got. The work's code finds it through current(); the
// window's thread holds it through the job it posted (see Worker).
class JobControl : public std::enable_shared_from_this<JobControl> {
public:
    // The job this thread runs; nullptr outside one (a test calling the data layer directly).
    static JobControl* current();
    // Runs `work` with this job as the thread's current one.
    void run(const std::function<void()>& work);

    // From any thread. What stops the driver (SQLCancel on the running statement, the end
    // of a login wait) runs on a thread of its own: a driver may answer a cancel only once
    // the server has, and the window's thread never waits for a server.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    // Throws Cancelled once the job is cancelled: between statements, and where a driver's
    // error may be the cancel's own.
    void throwIfCancelled() const;

    // While the returned object lives, a cancel calls `stop` (at once when the job is
    // cancelled already). Its end waits for a `stop` running then, so that `stop` never
    // reaches a handle freed meanwhile.
    class Hook {
    public:
        Hook() = default;
        Hook(std::shared_ptr<JobControl> job, quint64 id) : m_job(std::move(job)), m_id(id) {}
        Hook(Hook&& other) noexcept : m_job(std::move(other.m_job)), m_id(other.m_id) {}
        Hook& operator=(Hook&& other) noexcept;
        ~Hook() { release(); }
        void release();

    private:
        std::shared_ptr<JobControl> m_job;
        quint64 m_id = 0;
    };
    [[nodiscard]] Hook onCancel(std::function<void()> stop);

    // How far the work got, for the window to say: rows read (or written) so far (-1:
    // not told), and whether it runs its statements again after a lock wait ran out.
    void setRowsRead(qint64 rows) { m_rowsRead.store(rows); }
    qint64 rowsRead() const { return m_rowsRead.load(); }
    void setRunningAgain() { m_runningAgain.store(true); }
    bool runningAgain() const { return m_runningAgain.load(); }

private:
    void runHooks(std::optional<quint64> only = std::nullopt);
    void remove(quint64 id);

    mutable std::mutex m_mutex;   // the hooks, and a cancel running them
    std::map<quint64, std::function<void()>> m_hooks;
    quint64 m_nextHook = 1;
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_rowsRead{-1};
    std::atomic<bool> m_runningAgain{false};
};

// Whether an error is the user's cancel.
inline bool isCancel(const std::exception& error)
{
    return dynamic_cast<const Cancelled*>(&error) != nullptr;
}

// The current job's cancel, if any: thrown as Cancelled.
inline void throwIfCancelled()
{
    if (const JobControl* job = JobControl::current())
        job->throwIfCancelled();
}

} // namespace dataaccess
