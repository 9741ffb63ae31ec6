#pragma once

#include "serverdialect.h"
#include "tabledescription.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace dataaccess {

class Parameters;

// One row to add to a described table, planned before anything is sent: the INSERT of the
// columns given (the others are left to the server's defaults), and what finds the row
// again afterwards. Identifying values the user leaves out are made by the server and
// learnt as its dialect says, inside the insert's transaction (ASE's identity column by a
// query after the INSERT, see AseDialect). An identifying value that nothing gives refuses
// the insert for a table with a key; for a table without one it is left out of the search,
// which must then still find one row only.
class NewRow {
public:
    NewRow(const TableDescription& table, const QMap<int, QVariant>& values);

    // Why the row cannot be added so that it can be found again; empty when it can.
    QString whyNotInsertable() const { return m_whyNot; }
    // The whole row as far as it is known before the INSERT: the values given, NULL elsewhere.
    const QList<QVariant>& values() const { return m_values; }
    // The INSERT, its values added to `params` in order.
    QString statement(Parameters& params) const;
    // How the values the server makes are learnt, and for which columns.
    const MadeValues& made() const { return m_made; }
    // What the row is looked for by once the made values are known.
    const QList<int>& lookupColumns() const { return m_lookup; }

private:
    void plan(const QList<int>& missing);

    const TableDescription& m_table;
    QMap<int, QVariant> m_given;
    QList<QVariant> m_values;
    MadeValues m_made;
    QList<int> m_lookup;
    QString m_whyNot;
};

} // namespace dataaccess
