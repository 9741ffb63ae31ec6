#include "recordsets.h"

#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"

#include <QStringList>

std::unique_ptr<dataaccess::RecordSet> openRecordSet(const QString& connectionString, const QString& statement,
                                                     const dataaccess::Limits& limits)
{
    dataaccess::Connection cn(limits);
    cn.open(connectionString);
    auto rs = std::make_unique<dataaccess::RecordSet>();
    rs->open(statement, cn);
    return rs;
}

QString rowText(const dataaccess::RecordSet& rs, int row)
{
    QStringList cells;
    for (int c = 0; c < rs.fieldCount(); ++c) {
        const QVariant v = rs.value(row, c);
        cells << (!v.isValid() ? QStringLiteral("NULL")
                  : v.typeId() == QMetaType::QByteArray ? QLatin1String("0x") + QString::fromLatin1(v.toByteArray().toHex())
                                                        : v.toString());
    }
    return cells.join(QLatin1Char('|'));
}

QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const dataaccess::DataError& e) {
        return e.description();
    }
    return {};
}
