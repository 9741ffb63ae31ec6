#include "tableserver.h"

#include "dataaccess/connection.h"

using dataaccess::RecordSet;

TableServer::TableServer(std::shared_ptr<RecordSet> records, std::unique_ptr<dataaccess::Worker> worker,
                         const dataaccess::Limits& limits)
    : m_records(std::move(records))
    , m_worker(std::move(worker))
    , m_limits(limits)
{
}

TableServer::~TableServer()
{
    m_worker->post([records = std::move(m_records)] {});
}

std::function<RecordSet::PendingAction()> TableServer::write(const QList<dataaccess::RowChange>& changes) const
{
    return [records = m_records, changes] { return records->write(changes); };
}

std::function<std::vector<QList<QVariant>>()> TableServer::readRow(int row) const
{
    return [records = m_records, row] { return records->readRow(row); };
}

std::function<RecordSet::FreshRows()> TableServer::readAgain() const
{
    return [records = m_records] { return records->readAgain(); };
}

std::function<void()> TableServer::reconnect(const QString& connectionString) const
{
    return [records = m_records, connectionString, limits = m_limits] {
        dataaccess::Connection cn(limits);
        cn.setCommandTimeout(limits.openSeconds);
        cn.setConnectionTimeout(limits.openSeconds);
        cn.open(connectionString);
        records->reconnect(cn);
    };
}
