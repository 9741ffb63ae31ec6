#include "writtenrows.h"

#include "columntypes.h"
#include "dataerror.h"
#include "parameters.h"
#include "recordset.h"
#include "statement.h"

#include <QStringList>
#include <QtDebug>

#include <algorithm>

namespace dataaccess {

namespace {
// How many rows one SELECT reads back, and how many values it binds at most: FreeTDS sends
// the values inlined in the statement's text (see tdsserver/README.md), which stays a few
// kilobytes so.
constexpr int kRowsPerRead = 200;
constexpr int kValuesPerRead = 1000;
}

WrittenRows::WrittenRows(const RowWriter& writer, const TableDescription& table, std::shared_ptr<Session> session)
    : m_writer(writer)
    , m_table(table)
    , m_session(std::move(session))
    , m_key(table.hasKey() ? table.identifyingColumns() : QList<int>())
{
    if (!m_key.isEmpty())
        m_perRead = std::clamp(kValuesPerRead / int(m_key.size()), 1, kRowsPerRead);
}

bool WrittenRows::canWait(const RowChange& change) const
{
    if (m_key.isEmpty() || change.kind == RowChange::Delete)
        return false;
    if (!m_waiting.empty() && m_waiting.front().isNew != (change.kind == RowChange::Insert))
        return false;
    if (change.kind == RowChange::Insert)
        return true;
    if (change.oneOfIdentical || m_rows.count(change.row) > 0)
        return false;
    return std::none_of(m_key.cbegin(), m_key.cend(), [&](int c) { return change.values.contains(c); });
}

void WrittenRows::add(int index, const RowChange& change, RowWriter::Sent sent)
{
    m_byKey.insert(keyOf(sent.row), m_waiting.size());
    m_waiting.push_back({index, change.row, change.kind == RowChange::Insert, std::move(sent)});
    if (change.row >= 0)
        m_rows.insert(change.row);
}

// The key's values exactly, as sameValue compares them: bytes for binary columns, else
// the text; NULL apart from empty.
QByteArray WrittenRows::keyOf(const QList<QVariant>& row) const
{
    QByteArray key;
    for (int c : m_key) {
        const QVariant& v = row[c];
        if (!v.isValid()) {
            key += 'N';
            continue;
        }
        const QByteArray part = isBinary(m_table.field(c)) ? v.toByteArray() : v.toString().toUtf8();
        key += 'V' + QByteArray::number(part.size()) + ':' + part;
    }
    return key;
}

std::optional<int> WrittenRows::read(std::vector<RowWriter::Result>& results)
{
    if (m_waiting.empty())
        return std::nullopt;
    if (!readTogether(results))
        for (Waiting& w : m_waiting)
            w.found = 0;
    std::optional<int> stop = readAlone(results);
    m_waiting.clear();
    m_byKey.clear();
    m_rows.clear();
    return stop;
}

// One SELECT of every waiting row by its columns; false when it failed.
bool WrittenRows::readTogether(std::vector<RowWriter::Result>& results)
{
    const QList<int> columns = m_table.tableColumns();
    QStringList names;
    for (int c : columns)
        names << m_table.quote(m_table.field(c).baseColumn);
    Parameters params(m_table.dialect());
    QStringList rows;
    for (const Waiting& w : m_waiting) {
        QStringList terms;
        for (int c : w.sent.by) {
            const Field& f = m_table.field(c);
            const QVariant& v = w.sent.row[c];
            terms << m_table.quote(f.baseColumn) + (v.isNull() ? QLatin1String(" IS NULL") : QLatin1String(" = ?"));
            if (!v.isNull())
                params.add(f, v);
        }
        rows << QLatin1Char('(') + terms.join(QLatin1String(" AND ")) + QLatin1Char(')');
    }
    const QString sql = QLatin1String("SELECT ") + names.join(QLatin1String(", ")) + QLatin1String(" FROM ")
                      + m_table.target() + QLatin1String(" WHERE ") + rows.join(QLatin1String(" OR "));
    try {
        Statement st(m_session);
        st.setQueryTimeout(m_session->limits.statementSeconds);
        params.bind(st);
        st.execDirect(sql);
        while (st.fetch()) {
            QList<QVariant> row = readColumns(st, m_table, columns, QList<QVariant>(m_table.fieldCount()));
            const auto it = m_byKey.constFind(keyOf(row));
            if (it == m_byKey.cend())
                continue;
            Waiting& w = m_waiting[*it];
            bool same = true;
            for (int c : w.sent.by)
                same = same && sameValue(row[c], w.sent.row[c]);
            if (!same)
                continue;
            for (int c = 0; c < row.size(); ++c)
                if (!columns.contains(c))
                    row[c] = w.sent.row[c];   // columns from elsewhere keep what was sent
            results[size_t(w.index)].row = std::move(row);
            ++w.found;
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const DataError& e) {
        qWarning("ODBC: the written rows could not be read back together: %s", qPrintable(e.description()));
        return false;
    }
    return true;
}

// Each row not fetched exactly once, read on its own as a write reads it.
std::optional<int> WrittenRows::readAlone(std::vector<RowWriter::Result>& results)
{
    for (const Waiting& w : m_waiting) {
        if (w.found == 1)
            continue;
        RowWriter::Result& result = results[size_t(w.index)];
        if (!w.isNew) {
            result.row = m_writer.readBack(w.sent.row);
            continue;
        }
        try {
            std::shared_ptr<const DataError> refused = std::move(result.identityRefused);
            result = m_writer.findNew(w.sent.by, w.sent.row);
            result.identityRefused = std::move(refused);
        } catch (const DataError&) {
            results.resize(size_t(w.index));
            throw;
        }
        if (result.outcome != Outcome::Written) {
            results.resize(size_t(w.index) + 1);
            return w.index;
        }
    }
    return std::nullopt;
}

} // namespace dataaccess
