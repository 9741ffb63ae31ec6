#pragma once

#include "asetypes.h"

#include <string>
#include <vector>

struct sqlite3;

// How ASE objects live in a SQLite file. A table named "bob.customers" in SQLite is table
// customers of owner bob; a plain name belongs to dbo. Column types are declared with
// ASE type names. Tables whose names start with "_orvantis_" are the server's own.
namespace schema {

struct TableRef {
    std::string storage;   // the name in SQLite
    std::string owner;
    std::string name;
    bool view = false;
};

struct ColumnInfo {
    std::string name;
    std::string declared;
    AseType type;
    bool notNull = false;
    int primaryKeyPosition = 0;   // 1-based position in the primary key, 0 if not in it
    bool hasDefault = false;
    std::string defaultText;
};

struct IndexInfo {
    std::string name;
    bool unique = false;
    bool primaryKey = false;
    std::vector<std::string> columns;
};

TableRef splitStorageName(const std::string& storage);
std::vector<TableRef> listTables(sqlite3* db);
std::vector<ColumnInfo> tableColumns(sqlite3* db, const std::string& storage);
// Names and types only; empty when there is no such table or view.
std::vector<std::pair<std::string, AseType>> columnsOf(sqlite3* db, const std::string& storage);
bool isView(sqlite3* db, const std::string& storage);
std::vector<IndexInfo> tableIndexes(sqlite3* db, const std::string& storage);
long long rowCount(sqlite3* db, const std::string& storage);

// Once per file at start: WAL mode, the server's own tables, timestamps for rows that
// were written without the server. Returns an error text or an empty text.
// The server's own SQL functions (row versions, datetimes at ASE's precision), which every
// connection to a file needs that reads or writes it for a session.
void registerFunctions(sqlite3* db);

std::string prepareFile(const std::string& path);
// On every session's connection: the functions and temporary triggers that give
// identity and timestamp columns ASE's behaviour (silent while *undoing is true), and
// orvantis_datetime(text), a datetime at ASE's precision.
std::string prepareConnection(sqlite3* db, const bool* undoing);

} // namespace schema
