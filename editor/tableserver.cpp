#include "tableserver.h"

#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/limits.h"

TableServer::TableServer(std::shared_ptr<dataaccess::RecordSet> records, std::unique_ptr<dataaccess::Worker> worker)
    : m_records(std::move(records))
    , m_worker(std::move(worker))
{
}

TableServer::~TableServer()
{
    m_worker->post(std::make_shared<dataaccess::JobControl>(), [records = std::move(m_records)] {},
                   [](std::exception_ptr) {});
}

dataaccess::RecordSet::PendingAction TableServer::write(const QList<dataaccess::RowChange>& changes) const
{
    return m_records->write(changes);
}

std::vector<QList<QVariant>> TableServer::readRow(int row) const
{
    return m_records->readRow(row);
}

dataaccess::RecordSet::FreshRows TableServer::readAgain() const
{
    return m_records->readAgain();
}

void TableServer::reconnect(const QString& connectionString) const
{
    dataaccess::Connection cn;
    cn.setCommandTimeout(dataaccess::limits().openSeconds);
    cn.setConnectionTimeout(dataaccess::limits().openSeconds);
    cn.open(connectionString);
    m_records->reconnect(cn);
}
