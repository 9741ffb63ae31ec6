#pragma once

#include "asetypes.h"
#include "datetimeinput.h"
#include "sqltext.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One Transact-SQL statement rewritten for SQLite, with what the server needs to lock its
// rows: the tables it names, their aliases and where its condition stands.
namespace sqltext {

struct TranslateContext {
    std::string currentDatabase;
    // "@@identity" etc. (lower case) -> the SQL literal to put in their place
    std::map<std::string, std::string> variables;
    // The SQLite name of owner.name; the owner is empty for a bare name.
    std::function<std::string(const std::string& owner, const std::string& name)> resolve;
    // A table's columns and types, for the literals a datetime column takes; may be empty.
    std::function<std::vector<std::pair<std::string, AseType>>(const std::string& storage)> columns;
    // A table's column as it travels, for the forms that compare bytes; may be empty.
    std::function<std::optional<ColumnFormat>(const std::string& storage, const std::string& column)> columnFormat;
    datetimeinput::DateOrder dateOrder = datetimeinput::DateOrder::MDY;
};

struct TableUse {
    std::string storage;
    std::string alias;      // as written after the name; empty when there is none
    bool topLevel = true;   // in the statement itself, not in a subquery
    bool target = false;    // the table an INSERT, UPDATE or DELETE changes
    bool system = false;    // master..sysprocesses: built for the statement, never locked
};

struct Translation {
    static constexpr size_t none = std::string::npos;
    std::string sql;
    bool holdlock = false;          // HOLDLOCK on a table
    bool noholdlock = false;
    bool readpast = false;
    std::string target;             // storage name of the INSERT/UPDATE/DELETE table
    std::string error;              // a name that cannot be reached (another database)
    std::string badLiteral;         // a literal a datetime column cannot take
    long long limit = -1;           // from SELECT TOP n
    std::vector<TableUse> tables;
    bool simpleSelect = false;      // each result row comes from one row of each table
    bool joinedUpdate = false;      // UPDATE/DELETE with a FROM list of its own
    size_t selectListEnd = none;    // offset in `sql` of the top-level FROM
    size_t whereBegin = none;       // offset of the top-level condition, after WHERE
    size_t whereEnd = none;         // its end, or where a WHERE would go

    // `sql` with `extra` ANDed to the top-level condition.
    std::string withCondition(const std::string& extra) const;
    // The top-level condition's text, or an empty text.
    std::string condition() const;
    // How the statement names a table in its condition: its alias or its quoted name.
    static std::string reference(const TableUse& t);
};

Translation translate(const Statement& statement, const TranslateContext& context);

} // namespace sqltext
