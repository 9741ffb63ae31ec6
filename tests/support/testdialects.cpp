#include "testdialects.h"

#include "dataaccess/dataerror.h"
#include "dataaccess/dialects.h"
#include "dataaccess/rowwriter.h"
#include "dataaccess/serverdialect.h"
#include "dataaccess/statement.h"
#include "dataaccess/tabledescription.h"

#include <QStringList>

using namespace dataaccess;

namespace {
QString doubleQuoted(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString columnList(const TableDescription& table, const QList<int>& columns)
{
    QStringList names;
    for (int c : columns)
        names << table.quote(table.field(c).baseColumn);
    return names.join(QLatin1String(", "));
}

// SQLite through its ODBC driver (0.9998). Brackets would quote too, but cannot hold a
// "]", so names go in double quotes. A write transaction locks the whole file: no lock
// clause. Values it makes for a new row are read by the row's rowid.
class SqliteDialect final : public ServerDialect {
public:
    QString quote(const QString& name) const override { return doubleQuoted(name); }
    QString defaultValuesInsert() const override { return QStringLiteral("DEFAULT VALUES"); }
    MadeValues madeValues(const TableDescription& table, const QList<int>& missing) const override
    {
        if (missing.isEmpty())
            return {};
        if (rowidName(table).isEmpty())
            return {MadeValues::None, {},
                    QStringLiteral("the table's columns take every name of SQLite's rowid, so a value the server "
                                   "makes cannot be read back")};
        return {MadeValues::Query, missing, {}};
    }
    void readMadeValues(const std::shared_ptr<Session>& session, const TableDescription& table,
                        const MadeValues& made, QList<QVariant>& row) const override
    {
        Statement st(session);
        st.setQueryTimeout(session->limits.statementSeconds);
        st.execDirect(QLatin1String("SELECT ") + columnList(table, made.columns) + QLatin1String(" FROM ")
                      + table.target() + QLatin1String(" WHERE ") + rowidName(table)
                      + QLatin1String(" = last_insert_rowid()"));
        if (!st.fetch())
            throw DataError(QStringLiteral("HY000"),
                            QStringLiteral("The new row could not be read by its rowid; nothing was added."));
        row = readColumns(st, table, made.columns, row);
    }
    // The driver describes a statement by the schema its connection last saw, and reads
    // the values by the schema as it is: after another connection dropped a column, the
    // first run gave the old column names over values shifted one column left. One run
    // without reading brings the connection's schema up to date.
    void beforeReread(const std::shared_ptr<Session>& session, const QString& source) const override
    {
        Statement refresh(session);
        refresh.execDirect(source);
    }

private:
    // A name of the rowid that no column of the table takes.
    static QString rowidName(const TableDescription& table)
    {
        for (const char* name : {"rowid", "_rowid_", "oid"}) {
            bool taken = false;
            for (const Field& f : table.fields())
                taken = taken || f.baseColumn.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            if (!taken)
                return QLatin1String(name);
        }
        return {};
    }
};

// PostgreSQL through psqlODBC: lock_timeout bounds waits, FOR UPDATE locks the rows read,
// and an INSERT returns the identifying columns as the server stored them.
class PostgresDialect final : public ServerDialect {
public:
    QString quote(const QString& name) const override { return doubleQuoted(name); }
    QStringList sessionSettings(const Limits& limits) const override
    {
        return {QStringLiteral("SET lock_timeout = '%1s'").arg(limits.lockWaitSeconds)};
    }
    QString lockedSelect(const QString& columns, const QString& target, const QString& where) const override
    {
        return QLatin1String("SELECT ") + columns + QLatin1String(" FROM ") + target + where
             + QLatin1String(" FOR UPDATE");
    }
    QString defaultValuesInsert() const override { return QStringLiteral("DEFAULT VALUES"); }
    MadeValues madeValues(const TableDescription& table, const QList<int>&) const override
    {
        return {MadeValues::Returning, table.identifyingColumns(), {}};
    }
    QString returning(const QString& columns) const override { return QLatin1String("RETURNING ") + columns; }
    // Its tables are reached by bare names in the schema every user has.
    QString commonOwner() const override { return QStringLiteral("public"); }
};
}

void registerTestDialects()
{
    static const bool registered = [] {
        const auto sqlite = [] { return std::make_shared<SqliteDialect>(); };
        addDialect(QStringLiteral("libsqlite3odbc"), sqlite);
        addDialect(QStringLiteral("sqlite3odbc"), sqlite);   // 0.9998 names itself without "lib"
        addDialect(QStringLiteral("psqlodbc"), [] { return std::make_shared<PostgresDialect>(); });
        return true;
    }();
    (void)registered;
}
