#include "schema.h"

#include "datetimeinput.h"
#include "sqltext.h"

#include <sqlite3.h>

#include <algorithm>

namespace schema {

namespace {

using sqltext::quoteString;

std::string quoteId(const std::string& s)
{
    return sqltext::quoteIdentifier(s);
}

std::string quoteText(const std::string& s)
{
    return quoteString(s);
}

std::string columnText(sqlite3_stmt* st, int i)
{
    const auto* p = sqlite3_column_text(st, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

std::string exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
        return {};
    std::string text = error ? error : "error";
    sqlite3_free(error);
    return text + " in: " + sql;
}

// timestamp values: the database-wide counter as 8 bytes, most significant first.
void binary8(sqlite3_context* context, int, sqlite3_value** values)
{
    unsigned long long v = static_cast<unsigned long long>(sqlite3_value_int64(values[0]));
    unsigned char bytes[8];
    for (int k = 7; k >= 0; --k) {
        bytes[k] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
    sqlite3_result_blob(context, bytes, 8, SQLITE_TRANSIENT);
}

// orvantis_datetime(text) and its kin: the value as a column of that kind keeps it, or the
// text unchanged when ASE would not read it as one.
template <AseKind kind>
void dateFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const unsigned char* text = sqlite3_value_text(values[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string value(reinterpret_cast<const char*>(text));
    const auto stored = datetimeinput::toStorage(value, kind);
    const std::string& out = stored ? *stored : value;
    sqlite3_result_text(context, out.c_str(), int(out.size()), SQLITE_TRANSIENT);
}


const char* const NextTimestamp =
    "UPDATE _orvantis_state SET value = value + 1 WHERE name = 'timestamp'; ";

} // namespace

TableRef splitStorageName(const std::string& storage)
{
    TableRef t;
    t.storage = storage;
    const auto dot = storage.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == storage.size()) {
        t.owner = "dbo";
        t.name = storage;
    } else {
        t.owner = storage.substr(0, dot);
        t.name = storage.substr(dot + 1);
    }
    return t;
}

std::vector<TableRef> listTables(sqlite3* db)
{
    std::vector<TableRef> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, type FROM main.sqlite_master WHERE type IN ('table','view') "
                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE '\\_orvantis\\_%' ESCAPE '\\' "
                       "ORDER BY name",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        TableRef t = splitStorageName(columnText(st, 0));
        t.view = columnText(st, 1) == "view";
        out.push_back(t);
    }
    sqlite3_finalize(st);
    return out;
}

std::vector<ColumnInfo> tableColumns(sqlite3* db, const std::string& storage)
{
    std::vector<ColumnInfo> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA main.table_info(" + quoteId(storage) + ")").c_str(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        ColumnInfo c;
        c.name = columnText(st, 1);
        c.declared = columnText(st, 2);
        if (!parseAseType(c.declared, c.type))
            c.type = AseType{AseKind::VarChar, 255, 0, 0, false};
        c.notNull = sqlite3_column_int(st, 3) != 0 || c.type.identity || c.type.kind == AseKind::Timestamp;
        c.hasDefault = sqlite3_column_type(st, 4) != SQLITE_NULL;
        c.defaultText = columnText(st, 4);
        c.primaryKeyPosition = sqlite3_column_int(st, 5);
        out.push_back(c);
    }
    sqlite3_finalize(st);
    return out;
}

std::vector<std::pair<std::string, AseType>> columnsOf(sqlite3* db, const std::string& storage)
{
    std::vector<std::pair<std::string, AseType>> out;
    for (const ColumnInfo& c : tableColumns(db, storage))
        out.emplace_back(c.name, c.type);
    return out;
}

bool isView(sqlite3* db, const std::string& storage)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, storage.c_str(), -1, SQLITE_TRANSIENT);
    const bool view = st && sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return view;
}

std::vector<IndexInfo> tableIndexes(sqlite3* db, const std::string& storage)
{
    std::vector<IndexInfo> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA main.index_list(" + quoteId(storage) + ")").c_str(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        IndexInfo ix;
        ix.name = columnText(st, 1);
        ix.unique = sqlite3_column_int(st, 2) != 0;
        ix.primaryKey = columnText(st, 3) == "pk";
        out.push_back(ix);
    }
    sqlite3_finalize(st);
    for (IndexInfo& ix : out) {
        sqlite3_prepare_v2(db, ("PRAGMA main.index_info(" + quoteId(ix.name) + ")").c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            ix.columns.push_back(columnText(st, 2));
        sqlite3_finalize(st);
    }
    // An INTEGER PRIMARY KEY has no index of its own in SQLite: show it as one.
    bool hasPk = false;
    for (const IndexInfo& ix : out)
        hasPk = hasPk || ix.primaryKey;
    if (!hasPk) {
        IndexInfo pk;
        pk.unique = pk.primaryKey = true;
        pk.name = splitStorageName(storage).name + "_pk";
        std::vector<std::pair<int, std::string>> keyed;
        for (const ColumnInfo& c : tableColumns(db, storage))
            if (c.primaryKeyPosition > 0)
                keyed.emplace_back(c.primaryKeyPosition, c.name);
        std::sort(keyed.begin(), keyed.end());
        for (const auto& k : keyed)
            pk.columns.push_back(k.second);
        if (!pk.columns.empty())
            out.insert(out.begin(), pk);
    }
    return out;
}

long long rowCount(sqlite3* db, const std::string& storage)
{
    sqlite3_stmt* st = nullptr;
    long long n = 0;
    sqlite3_prepare_v2(db, ("SELECT count(*) FROM main." + quoteId(storage)).c_str(), -1, &st, nullptr);
    if (st && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

void registerFunctions(sqlite3* db)
{
    sqlite3_create_function(db, "orvantis_binary8", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, binary8, nullptr, nullptr);
    const std::pair<const char*, void (*)(sqlite3_context*, int, sqlite3_value**)> dates[] = {
        {"orvantis_datetime", dateFunction<AseKind::DateTime>},
        {"orvantis_smalldatetime", dateFunction<AseKind::SmallDateTime>},
        {"orvantis_date", dateFunction<AseKind::Date>},
        {"orvantis_time", dateFunction<AseKind::Time>},
        {"orvantis_bigdatetime", dateFunction<AseKind::BigDateTime>},
        {"orvantis_bigtime", dateFunction<AseKind::BigTime>},
    };
    for (const auto& [name, function] : dates)
        sqlite3_create_function(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function, nullptr, nullptr);
}

std::string prepareFile(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string text = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return path + ": " + text;
    }
    registerFunctions(db);
    // What the server writes here is the server's own; the file's triggers do not see it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    std::string error = exec(db,
                             "PRAGMA journal_mode=WAL;"
                             "CREATE TABLE IF NOT EXISTS _orvantis_state(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                             "INSERT OR IGNORE INTO _orvantis_state VALUES('timestamp', 0);"
                             "CREATE TABLE IF NOT EXISTS _orvantis_tables(name TEXT PRIMARY KEY COLLATE NOCASE,"
                             " lock_scheme TEXT, max_rows_per_page INTEGER);");
    // Rows written without the server get their timestamp now, as ASE never shows none.
    for (const TableRef& t : listTables(db)) {
        if (!error.empty())
            break;
        if (t.view)
            continue;
        for (const ColumnInfo& c : tableColumns(db, t.storage)) {
            if (c.type.kind != AseKind::Timestamp)
                continue;
            const std::string table = quoteId(t.storage);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, ("SELECT rowid FROM " + table + " WHERE " + quoteId(c.name) + " IS NULL").c_str(), -1, &st, nullptr);
            std::vector<long long> rows;
            while (st && sqlite3_step(st) == SQLITE_ROW)
                rows.push_back(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
            for (long long row : rows) {
                error = exec(db, std::string(NextTimestamp) + "UPDATE " + table + " SET " + quoteId(c.name)
                                     + " = orvantis_binary8((SELECT value FROM _orvantis_state WHERE name = 'timestamp')) WHERE rowid = "
                                     + std::to_string(row));
                if (!error.empty())
                    break;
            }
        }
    }
    // What was written goes into the file itself: reads through a long write-ahead log
    // are slower.
    if (error.empty())
        error = exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    return error;
}

std::string prepareConnection(sqlite3* db, const bool* undoing)
{
    registerFunctions(db);
    // The server's own triggers stay out of a ROLLBACK's writing back: it restores every
    // column as it was, row versions and identities included. (SQLite's switch for
    // triggers leaves TEMP triggers on since 3.35.)
    sqlite3_create_function(db, "orvantis_undoing", 0, SQLITE_UTF8, const_cast<bool*>(undoing),
                            [](sqlite3_context* context, int, sqlite3_value**) {
                                const auto* flag = static_cast<const bool*>(sqlite3_user_data(context));
                                sqlite3_result_int(context, flag && *flag ? 1 : 0);
                            },
                            nullptr, nullptr);
    std::string error;
    int n = 0;
    for (const TableRef& t : listTables(db)) {
        if (t.view)
            continue;
        // The trigger is on main's table; inside its body SQLite allows no qualified names
        // for the tables it changes, and the unqualified name finds main's table.
        const std::string on = "main." + quoteId(t.storage);
        const std::string table = quoteId(t.storage);
        for (const ColumnInfo& c : tableColumns(db, t.storage)) {
            const std::string tag = std::to_string(++n);
            const std::string column = quoteId(c.name);
            if (c.type.identity) {
                const std::string key = quoteText("identity:" + t.storage);
                // ASE refuses explicit identity values (error 584) unless identity_insert is
                // on for the table (triggerrollback.cpp); else the server numbers rows.
                error += exec(db, "CREATE TEMP TRIGGER _orvantis_idcheck_" + tag + " BEFORE INSERT ON " + on
                                      + " WHEN NEW." + column + " IS NOT NULL AND NOT orvantis_undoing() AND NOT orvantis_identity_insert("
                                      + quoteText(t.storage) + ") BEGIN SELECT RAISE(ABORT, "
                                      + quoteText("orvantis:584:" + t.name) + "); END;");
                error += exec(db, "CREATE TEMP TRIGGER _orvantis_identity_" + tag + " AFTER INSERT ON " + on
                                      + " WHEN NEW." + column + " IS NULL AND NOT orvantis_undoing() BEGIN "
                                      + "INSERT OR IGNORE INTO _orvantis_state VALUES(" + key + ", (SELECT coalesce(max("
                                      + column + "), 0) FROM " + table + ")); "
                                      + "UPDATE _orvantis_state SET value = value + 1 WHERE name = " + key + "; "
                                      + "UPDATE " + table + " SET " + column + " = (SELECT value FROM _orvantis_state WHERE name = "
                                      + key + ") WHERE rowid = NEW.rowid; END;");
            }
            if (c.type.kind == AseKind::Timestamp) {
                const std::string body = std::string(" WHEN NOT orvantis_undoing() BEGIN ") + NextTimestamp + "UPDATE " + table + " SET " + column
                                         + " = orvantis_binary8((SELECT value FROM _orvantis_state WHERE name = 'timestamp'))"
                                           " WHERE rowid = NEW.rowid; END;";
                error += exec(db, "CREATE TEMP TRIGGER _orvantis_tsinsert_" + tag + " AFTER INSERT ON " + on + body);
                error += exec(db, "CREATE TEMP TRIGGER _orvantis_tsupdate_" + tag + " AFTER UPDATE ON " + on + body);
            }
        }
    }
    return error;
}

} // namespace schema
