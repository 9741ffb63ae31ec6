#pragma once

#include "connection.h"
#include "worker.h"

#include <memory>

namespace dataaccess {

// A connection and the worker that owns it: what talks to the server through it runs
// there, and so does its end (a logout talks to the server too), also when its holder goes
// first. The connection is made by its holder's own step; the worker may be handed on
// with the connection's session (to the record set that reads through it).
struct WorkerConnection {
    WorkerConnection() : worker(std::make_unique<Worker>()) {}
    ~WorkerConnection()
    {
        if (worker && connection)
            worker->post([cn = std::move(connection)] {});
    }
    WorkerConnection(const WorkerConnection&) = delete;
    WorkerConnection& operator=(const WorkerConnection&) = delete;

    std::unique_ptr<Worker> worker;
    std::shared_ptr<Connection> connection;
};

} // namespace dataaccess
