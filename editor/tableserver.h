#pragma once

#include "dataaccess/limits.h"
#include "dataaccess/recordset.h"
#include "dataaccess/worker.h"

#include <QString>
#include <functional>
#include <memory>

// The editing session's half that talks to the server: the table's record set and the
// worker that owns its connection. Each job below is run on that worker (the session
// posts it there and waits, see ServerWait); none holds a window or says anything, and
// each holds the record set itself, so that one the server does not let go of can be left
// to end on its own. The record set's rows are read on the window's thread meanwhile, and
// changed there only between jobs (RecordSet::keep, adopt, keepRow).
class TableServer {
public:
    // `limits`: those of a new connection (see reconnect).
    TableServer(std::shared_ptr<dataaccess::RecordSet> records, std::unique_ptr<dataaccess::Worker> worker,
                const dataaccess::Limits& limits);
    // The record set, and with it the connection, is let go on the worker: its end talks
    // to the server.
    ~TableServer();
    TableServer(const TableServer&) = delete;
    TableServer& operator=(const TableServer&) = delete;

    dataaccess::RecordSet& records() const { return *m_records; }
    dataaccess::Worker& worker() const { return *m_worker; }

    // The jobs: the halves of the record set's work that talk to the server.
    std::function<dataaccess::RecordSet::PendingAction()> write(const QList<dataaccess::RowChange>& changes) const;
    std::function<std::vector<QList<QVariant>>()> readRow(int row) const;
    std::function<dataaccess::RecordSet::FreshRows()> readAgain() const;
    // A new connection from `connectionString`, with the open's time-outs, for the record
    // set to write through (the old one was lost). The record set changes on the worker:
    // the job is never left behind. Throws DataError.
    std::function<void()> reconnect(const QString& connectionString) const;

private:
    std::shared_ptr<dataaccess::RecordSet> m_records;
    std::unique_ptr<dataaccess::Worker> m_worker;
    dataaccess::Limits m_limits;
};
