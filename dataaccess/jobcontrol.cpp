#include "jobcontrol.h"

#include <thread>

namespace dataaccess {

namespace {
thread_local JobControl* t_current = nullptr;
}

Cancelled::Cancelled()
    : DataError(QStringLiteral("HY008"), QStringLiteral("Cancelled."))
{
}

JobControl* JobControl::current()
{
    return t_current;
}

void JobControl::run(const std::function<void()>& work)
{
    JobControl* const outer = t_current;
    t_current = this;
    struct Restore {
        JobControl* outer;
        ~Restore() { t_current = outer; }
    } restore{outer};
    work();
}

void JobControl::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    std::thread([self = shared_from_this()] { self->runHooks(); }).detach();
}

void JobControl::runHooks(std::optional<quint64> only)
{
    const std::lock_guard lock(m_mutex);
    for (auto& [id, stop] : m_hooks)
        if (!only || *only == id)
            stop();
}

void JobControl::throwIfCancelled() const
{
    if (cancelled())
        throw Cancelled();
}

JobControl::Hook JobControl::onCancel(std::function<void()> stop)
{
    quint64 id = 0;
    {
        const std::lock_guard lock(m_mutex);
        id = m_nextHook++;
        m_hooks.emplace(id, stop);
    }
    // A cancel that came first ran the hooks already: this one is run now, unless its
    // hook is gone by then.
    if (cancelled())
        std::thread([self = shared_from_this(), id] { self->runHooks(id); }).detach();
    return Hook(shared_from_this(), id);
}

void JobControl::remove(quint64 id)
{
    const std::lock_guard lock(m_mutex);
    m_hooks.erase(id);
}

JobControl::Hook& JobControl::Hook::operator=(Hook&& other) noexcept
{
    if (this != &other) {
        release();
        m_job = std::move(other.m_job);
        m_id = other.m_id;
    }
    return *this;
}

void JobControl::Hook::release()
{
    if (m_job)
        m_job->remove(m_id);
    m_job.reset();
}

} // namespace dataaccess
