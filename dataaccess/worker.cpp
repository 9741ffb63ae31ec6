#include "worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace dataaccess {

struct Worker::State {
    struct Task {
        std::shared_ptr<JobControl> control;
        std::function<void()> work;
        std::function<void(std::exception_ptr)> ended;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    bool running = false;   // a task is under way

    void loop()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                running = false;
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (tasks.empty())
                    return;   // stopping, and nothing left to run
                task = std::move(tasks.front());
                tasks.pop_front();
                running = true;
            }
            std::exception_ptr error;
            try {
                task.control->run(task.work);
            } catch (...) {
                error = std::current_exception();
            }
            // Whatever the work held goes here, on the worker, before the window hears of it.
            task.work = nullptr;
            task.ended(error);
        }
    }
};

Worker::Worker()
    : m_state(std::make_shared<State>())
{
    m_thread = std::thread([state = m_state] { state->loop(); });
}

Worker::~Worker()
{
    bool busy = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        busy = m_state->running || !m_state->tasks.empty();
    }
    m_state->wake.notify_all();
    if (busy)
        m_thread.detach();   // it ends once its job does; the state goes with the last holder
    else
        m_thread.join();
}

void Worker::post(std::shared_ptr<JobControl> control, std::function<void()> work,
                  std::function<void(std::exception_ptr)> ended)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back({std::move(control), std::move(work), std::move(ended)});
    }
    m_state->wake.notify_one();
}

void Worker::post(std::function<void()> work)
{
    post(std::make_shared<JobControl>(), std::move(work), [](std::exception_ptr) {});
}

} // namespace dataaccess
