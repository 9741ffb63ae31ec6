#include "plainactions.h"

#include "measure.h"
#include "plainodbc.h"
#include "realchildren.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {
// The plain statements of an action, prepared once and run for each row with its values
// bound as text, their SQL types the columns'.
class PreparedLoop {
public:
    struct Param {
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    PreparedLoop(SQLHDBC dbc, const QString& sql, const std::vector<Param>& params)
        : m_values(params.size()), m_lengths(params.size())
    {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_st);
        check(SQLPrepareW(m_st, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(sql.toStdU16String().c_str())), SQL_NTS),
              "SQLPrepare");
        for (size_t i = 0; i < params.size(); ++i)
            check(SQLBindParameter(m_st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, params[i].sqlType,
                                   params[i].size, params[i].digits, m_values[i].data(), SQLLEN(m_values[i].size()),
                                   &m_lengths[i]),
                  "SQLBindParameter");
    }
    ~PreparedLoop() { SQLFreeHandle(SQL_HANDLE_STMT, m_st); }
    // One execution; a value that is not there is NULL.
    void run(const std::vector<std::optional<QByteArray>>& values)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t size = values[i] ? std::min(size_t(values[i]->size()), m_values[i].size()) : 0;
            m_lengths[i] = values[i] ? SQLLEN(size) : SQL_NULL_DATA;
            if (values[i])
                std::memcpy(m_values[i].data(), values[i]->constData(), size);
        }
        const SQLRETURN rc = SQLExecute(m_st);
        if (rc != SQL_NO_DATA)
            check(rc, "SQLExecute");
        SQLFreeStmt(m_st, SQL_CLOSE);
    }

private:
    void check(SQLRETURN rc, const char* what)
    {
        if (SQL_SUCCEEDED(rc))
            return;
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRecA(SQL_HANDLE_STMT, m_st, 1, state, &native, text, sizeof text, &length);
        throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(text));
    }
    SQLHSTMT m_st = SQL_NULL_HSTMT;
    std::vector<std::array<char, 256>> m_values;
    std::vector<SQLLEN> m_lengths;
};

// The wide table's columns as the reference binds them (benchdata.h). The datetime goes as
// text, as the program sends it (AseDialect::bound: FreeTDS would write a timestamp
// parameter with six fractional digits, which a datetime refuses).
const std::vector<PreparedLoop::Param> kWideColumns{{SQL_INTEGER, 10, 0},         {SQL_VARCHAR, 40, 0},
                                                    {SQL_VARCHAR, 200, 0},        {SQL_NUMERIC, 12, 2},
                                                    {SQL_VARCHAR, 23, 0},         {SQL_DOUBLE, 15, 0},
                                                    {SQL_INTEGER, 10, 0},         {SQL_BIT, 1, 0}};

void setAutocommit(SQLHDBC dbc, bool on)
{
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQLULEN(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), SQL_IS_UINTEGER);
}

// The wide table's rows from `first` on, every column as text; not timed.
std::vector<std::vector<std::optional<QByteArray>>> readRows(SQLHDBC dbc, const QString& table, int first, int rows)
{
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const QByteArray sql = QStringLiteral("SELECT id, code, note, amount, changed, ratio, qty, active FROM [%1] "
                                          "WHERE id >= %2 AND id < %3").arg(table).arg(first).arg(first + rows).toUtf8();
    std::vector<std::vector<std::optional<QByteArray>>> out;
    if (SQL_SUCCEEDED(SQLExecDirectA(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.constData())), SQL_NTS))) {
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            std::vector<std::optional<QByteArray>> row;
            for (SQLUSMALLINT c = 1; c <= 8; ++c) {
                char value[512];
                SQLLEN length = 0;
                SQLGetData(st, c, SQL_C_CHAR, value, sizeof value, &length);
                QByteArray text(value);
                if (c == 5)
                    text.truncate(23);   // FreeTDS gives six digits of the second; a datetime takes three
                row.push_back(length == SQL_NULL_DATA ? std::nullopt : std::optional<QByteArray>(text));
            }
            out.push_back(std::move(row));
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

}

// The reference: the action's plain statements in one transaction, timed from the first
// to the end of the COMMIT.
double runPlainAction(int port, const QString& database, const QString& table, const QString& action, int rows, int first)
{
    PlainConnection cn(testServerOdbcString(port, database));
    SQLHDBC dbc = cn.handle();
    std::vector<std::vector<std::optional<QByteArray>>> values;
    QString sql;
    std::vector<PreparedLoop::Param> params;
    if (action == QLatin1String("paste")) {
        sql = QStringLiteral("UPDATE [%1] SET [note] = ?, [amount] = ? WHERE [id] = ?").arg(table);
        params = {kWideColumns[2], kWideColumns[3], kWideColumns[0]};
        for (int r = 0; r < rows; ++r)
            values.push_back({QStringLiteral("plain %1").arg(r).toUtf8(), QByteArray::number(r % 100000) + ".75",
                              QByteArray::number(first + r)});
    } else if (action == QLatin1String("delete")) {
        sql = QStringLiteral("DELETE FROM [%1] WHERE [id] = ?").arg(table);
        params = {kWideColumns[0]};
        for (int r = 0; r < rows; ++r)
            values.push_back({QByteArray::number(first + r)});
    } else {   // the rows read and deleted beforehand, then inserted as they were
        sql = QStringLiteral("INSERT INTO [%1] (id, code, note, amount, changed, ratio, qty, active) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)").arg(table);
        params = kWideColumns;
        values = readRows(dbc, table, first, rows);
        plainUpdate(dbc, QStringLiteral("DELETE FROM [%1] WHERE id >= ? AND id < ?").arg(table),
                    QString::number(first), QString::number(first + rows));
    }
    if (int(values.size()) != rows)
        throw std::runtime_error(QStringLiteral("the reference has %1 rows, not %2").arg(values.size()).arg(rows).toStdString());
    setAutocommit(dbc, false);
    PreparedLoop loop(dbc, sql, params);
    const auto start = BenchClock::now();
    for (const auto& row : values)
        loop.run(row);
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    const double seconds = secondsSince(start);
    setAutocommit(dbc, true);
    return seconds;
}

