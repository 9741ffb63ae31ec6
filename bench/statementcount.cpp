#include "statementcount.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
StatementCount g_count;
// Each COMMIT's call and return, from any thread (a worker commits the program's actions).
std::mutex g_commitsMutex;
std::vector<std::pair<BenchClock::time_point, BenchClock::time_point>> g_commits;

// The driver manager's function of that name (the next definition after ours).
template <typename F>
F next(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "statement counter: no %s in the driver manager\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// The first word of the statement decides its kind.
void countSql(const SQLWCHAR* text, SQLINTEGER length)
{
    QString sql = length == SQL_NTS ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text))
                                    : QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
    const QString word = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    if (word == QLatin1String("UPDATE"))
        ++g_count.updates;
    else if (word == QLatin1String("SELECT"))
        ++g_count.selects;
    else
        ++g_count.otherSql;
}
}

StatementCount statementsSoFar()
{
    return g_count;
}

StatementCount StatementCount::operator-(const StatementCount& b) const
{
    return {updates - b.updates, selects - b.selects,     otherSql - b.otherSql,
            catalog - b.catalog, commits - b.commits, rollbacks - b.rollbacks};
}

QString StatementCount::describe() const
{
    QStringList parts;
    const auto add = [&parts](int n, const char* what) {
        if (n)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what));
    };
    add(updates, "UPDATE");
    add(selects, "SELECT");
    add(otherSql, "other");
    add(catalog, "catalog");
    QString text = parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1String(" + "));
    if (commits)
        text += QStringLiteral(" (+%1 COMMIT)").arg(commits);
    if (rollbacks)
        text += QStringLiteral(" (+%1 ROLLBACK)").arg(rollbacks);
    return text;
}

extern "C" {

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLExecDirectW");
    countSql(text, length);
    return real(statement, text, length);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT statement)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT)>("SQLExecute");
    ++g_count.otherSql;
    return real(statement);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion)
{
    static const auto real = next<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran");
    ++(completion == SQL_COMMIT ? g_count.commits : g_count.rollbacks);
    const auto began = BenchClock::now();
    const SQLRETURN rc = real(handleType, handle, completion);
    if (completion == SQL_COMMIT) {
        const std::lock_guard lock(g_commitsMutex);
        g_commits.push_back({began, BenchClock::now()});
    }
    return rc;
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                             SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* type,
                             SQLSMALLINT typeLength)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)>("SQLTablesW");
    ++g_count.catalog;
    return real(statement, catalog, catalogLength, schema, schemaLength, table, tableLength, type, typeLength);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                              SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                              SQLSMALLINT columnLength)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)>("SQLColumnsW");
    ++g_count.catalog;
    return real(statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength);
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                  SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                  SQLSMALLINT tableLength)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT)>("SQLPrimaryKeysW");
    ++g_count.catalog;
    return real(statement, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                 SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT reserved)
{
    static const auto real = next<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT)>("SQLStatisticsW");
    ++g_count.catalog;
    return real(statement, catalog, catalogLength, schema, schemaLength, table, tableLength, unique, reserved);
}

} // extern "C"

std::optional<BenchClock::time_point> commitReturnedAfter(BenchClock::time_point start)
{
    const std::lock_guard lock(g_commitsMutex);
    for (const auto& [began, returned] : g_commits)
        if (began >= start)
            return returned;
    return std::nullopt;
}
