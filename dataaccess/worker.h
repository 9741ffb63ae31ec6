#pragma once

#include "jobcontrol.h"

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace dataaccess {

// A thread of its own for one connection's work: it runs the jobs posted to it one after
// another, so that the window's thread never waits for the server and the connection is
// never used by two threads at once.
class Worker {
public:
    Worker();
    // Jobs still to run are left to run on their own (the thread ends after them), so that
    // what they hold is let go on the worker. Never waits for the server.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `work` on the worker after the jobs posted before it, as the job `control`
    // stands for; then `ended`, on the worker too, with what `work` threw (null when
    // nothing). Returns at once.
    void post(std::shared_ptr<JobControl> control, std::function<void()> work,
              std::function<void(std::exception_ptr)> ended);
    // A job nobody waits for or cancels: letting go of what `work` holds on the worker,
    // where its end may talk to the server.
    void post(std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace dataaccess
