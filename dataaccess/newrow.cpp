#include "newrow.h"

#include "parameters.h"

#include <QStringList>

namespace dataaccess {

namespace {
QString quotedColumns(const TableDescription& table, const QList<int>& columns)
{
    QStringList names;
    for (int c : columns)
        names << table.quote(table.field(c).baseColumn);
    return names.join(QLatin1String(", "));
}
}

NewRow::NewRow(const TableDescription& table, const QMap<int, QVariant>& values)
    : m_table(table)
    , m_given(values)
    , m_values(table.fieldCount())
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        Q_ASSERT(it.key() >= 0 && it.key() < table.fieldCount());
        m_values[it.key()] = it.value();
    }
    if (!table.whyNotWritable().isEmpty()) {
        m_whyNot = table.whyNotWritable();
        return;
    }
    // ASE's reference manual (insert) shows `insert t values ()` only for a table whose
    // one column is its identity; what ASE takes for other tables we have not found.
    if (values.isEmpty() && table.dialect().defaultValuesInsert().isEmpty()) {
        m_whyNot = QStringLiteral("a new row needs at least one value on this server");
        return;
    }
    QList<int> missing;
    for (int c : table.identifyingColumns())
        if (!values.contains(c))
            missing << c;
    m_made = table.dialect().madeValues(table, missing);
    if (!m_made.whyNot.isEmpty()) {
        m_whyNot = m_made.whyNot;
        return;
    }
    plan(missing);
}

void NewRow::plan(const QList<int>& missing)
{
    QList<int> unknown;
    for (int c : missing)
        if (!m_made.columns.contains(c))
            unknown << c;
    if (m_table.hasKey() && !unknown.isEmpty()) {
        m_whyNot = QStringLiteral("the key column %1 needs a value: the one the server would give it cannot be "
                                  "learnt, so the new row could not be found again")
                       .arg(m_table.field(unknown.front()).name);
        return;
    }
    for (int c : m_table.identifyingColumns())
        if (!unknown.contains(c))
            m_lookup << c;
    if (m_lookup.isEmpty()) {
        m_whyNot = QStringLiteral("the table has no key, and none of the values given can be compared exactly, "
                                  "so the new row could not be found again");
        return;
    }
    // A value read by a query after the INSERT may not be the row's (for ASE's identity see
    // AseDialect::readMadeValues), so the row found by it must also hold every comparable
    // value given.
    if (m_made.how == MadeValues::Query) {
        for (auto it = m_given.cbegin(); it != m_given.cend(); ++it)
            if (m_table.field(it.key()).comparable && !m_lookup.contains(it.key()))
                m_lookup << it.key();
    }
}

QString NewRow::statement(Parameters& params) const
{
    QString sql = QLatin1String("INSERT INTO ") + m_table.target();
    if (m_given.isEmpty()) {
        sql += QLatin1Char(' ') + m_table.dialect().defaultValuesInsert();
    } else {
        QStringList marks;
        for (auto it = m_given.cbegin(); it != m_given.cend(); ++it) {
            marks << QStringLiteral("?");
            params.add(m_table.field(it.key()), it.value());
        }
        sql += QLatin1String(" (") + quotedColumns(m_table, m_given.keys()) + QLatin1String(") VALUES (")
             + marks.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    if (m_made.how == MadeValues::Returning)
        sql += QLatin1Char(' ') + m_table.dialect().returning(quotedColumns(m_table, m_made.columns));
    return sql;
}

} // namespace dataaccess
