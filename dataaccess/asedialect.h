#pragma once

#include "serverdialect.h"

namespace dataaccess {

// Sybase ASE, through FreeTDS at TDS 5.0. Where each rule comes from is said beside it.
class AseDialect final : public ServerDialect {
public:
    QString quote(const QString& name) const override;
    QStringList sessionSettings(const Limits& limits) const override;
    QString lockedSelect(const QString& columns, const QString& target, const QString& where) const override;
    bool countsBytes(const Field& field) const override;
    MadeValues madeValues(const TableDescription& table, const QList<int>& missing) const override;
    void readMadeValues(const std::shared_ptr<Session>& session, const TableDescription& table,
                        const MadeValues& made, QList<QVariant>& row) const override;
    BoundValue bound(const Field& field, const QVariant& value) const override;
    bool comparesExactly(const Field& field) const override;
    QString sameValueTerm(const QString& name, const Field& field, const QVariant& value,
                          Parameters& params) const override;
    QString touchRows(const QString& target, const QString& column, const QString& where) const override;
    std::optional<qint64> textSize(const std::shared_ptr<Session>& session) const override;
    QString commonOwner() const override;
    bool readsOwnForms() const override { return true; }
    bool isLockContention(const DataError& error) const override;
    std::optional<AroundStatement> oneRowLimit() const override;
    std::optional<QString> openTransactionsQuery() const override;
    std::optional<AroundStatement> identityInsert(const QString& target) const override;
    int processId(const std::shared_ptr<Session>& session) const override;
    std::optional<LockHolder> lockHolder(const std::shared_ptr<Session>& monitor, int waiting) const override;
};

} // namespace dataaccess
