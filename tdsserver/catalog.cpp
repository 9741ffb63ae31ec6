#include "catalog.h"

#include "schema.h"
#include "sqltext.h"

#include <algorithm>

namespace catalog {

namespace {

ColumnFormat column(const std::string& name, AseKind kind, int length = 0, bool nullable = true)
{
    ColumnFormat c;
    c.label = name;
    c.type.kind = kind;
    c.type.length = length;
    c.nullable = nullable;
    return c;
}

ColumnFormat name32(const std::string& label, bool nullable = true)
{
    return column(label, AseKind::VarChar, 32, nullable);
}

ColumnFormat name255(const std::string& label, bool nullable = true)
{
    return column(label, AseKind::VarChar, 255, nullable);
}

// The ODBC description of an ASE type: data type code (ODBC 2 codes for dates, which
// FreeTDS swaps for ODBC 3 applications in odbc_fix_data_type_col), precision, length.
struct OdbcType {
    int dataType;
    long long precision;
    long long length;
    int scale;   // -1: NULL
    int radix;   // -1: NULL
};

// Precision and length per type follow ODBC's definitions of column size and buffer
// length; whether ASE's sp_columns reports exactly these for every type is not
// documented publicly.
OdbcType odbcType(const AseType& t)
{
    switch (t.kind) {
    case AseKind::TinyInt: return {-6, 3, 1, 0, 10};
    case AseKind::SmallInt: return {5, 5, 2, 0, 10};
    case AseKind::Int: return {4, 10, 4, 0, 10};
    case AseKind::BigInt: return {-5, 19, 8, 0, 10};
    case AseKind::Numeric: return {2, t.precision, t.precision + 2, t.scale, 10};
    case AseKind::Decimal: return {3, t.precision, t.precision + 2, t.scale, 10};
    case AseKind::Float: return {8, 15, 8, -1, 10};
    case AseKind::Real: return {7, 7, 4, -1, 10};
    case AseKind::Money: return {3, 19, 21, 4, 10};
    case AseKind::SmallMoney: return {3, 10, 12, 4, 10};
    case AseKind::Bit: return {-7, 1, 1, 0, -1};
    case AseKind::Char: return {1, t.length, t.length, -1, -1};
    case AseKind::VarChar: return {12, t.length, t.length, -1, -1};
    case AseKind::UniChar: return {-8, t.length, t.length * 2, -1, -1};
    case AseKind::UniVarChar: return {-9, t.length, t.length * 2, -1, -1};
    case AseKind::DateTime: return {11, 23, 16, 3, -1};
    case AseKind::SmallDateTime: return {11, 16, 16, 0, -1};
    case AseKind::Date: return {9, 10, 6, -1, -1};
    case AseKind::Time: return {10, 8, 6, -1, -1};
    case AseKind::BigDateTime: return {11, 26, 16, 6, -1};
    case AseKind::BigTime: return {10, 15, 6, 6, -1};
    case AseKind::Binary: return {-2, t.length, t.length, -1, -1};
    case AseKind::VarBinary: return {-3, t.length, t.length, -1, -1};
    case AseKind::Timestamp: return {-3, 8, 8, -1, -1};
    case AseKind::Text: return {-1, 2147483647, 2147483647, -1, -1};
    case AseKind::Image: return {-4, 2147483647, 2147483647, -1, -1};
    case AseKind::UniText: return {-10, 1073741823, 2147483646, -1, -1};
    }
    return {12, 255, 255, -1, -1};
}

std::string typeName(const AseType& t)
{
    return aseTypeName(t) + (t.identity ? " identity" : "");
}

Value orNull(int v)
{
    return v < 0 ? Value::none() : Value::of(v);
}

bool matches(const std::optional<std::string>& pattern, const std::string& text)
{
    return !pattern || pattern->empty() || likeMatch(*pattern, text);
}

// The tables a name/owner pattern picks, user tables only (and views). Without an owner,
// each name is the current user's table when there is one, else dbo's: "If you do not
// specify a table owner, sp_columns looks for tables owned by the current user and then
// for tables owned by the Database Owner" (Reference Manual: Procedures, sp_columns); we
// apply the same to sp_pkeys, sp_statistics and sp_special_columns.
std::vector<schema::TableRef> pick(sqlite3* db, const std::string& user, const ProcCall& call, int tablePos, int ownerPos)
{
    const auto table = call.arg("@table_name", tablePos);
    const auto owner = call.arg("@table_owner", ownerPos);
    const bool anyOwner = owner && !owner->empty();
    std::vector<schema::TableRef> matched;
    for (const auto& t : schema::listTables(db))
        if (matches(table, t.name) && (!anyOwner || likeMatch(*owner, t.owner)))
            matched.push_back(t);
    if (anyOwner)
        return matched;
    std::vector<schema::TableRef> out;
    for (const auto& t : matched) {
        const bool mine = sqltext::lower(t.owner) == sqltext::lower(user);
        bool userHasOne = false;
        for (const auto& other : matched)
            userHasOne = userHasOne || (sqltext::lower(other.name) == sqltext::lower(t.name)
                                        && sqltext::lower(other.owner) == sqltext::lower(user));
        if (mine || (!userHasOne && sqltext::lower(t.owner) == "dbo"))
            out.push_back(t);
    }
    return out;
}

// sp_tables lists every owner's tables that match.
std::vector<schema::TableRef> pickAll(sqlite3* db, const ProcCall& call)
{
    const auto table = call.arg("@table_name", 0);
    const auto owner = call.arg("@table_owner", 1);
    std::vector<schema::TableRef> out;
    for (const auto& t : schema::listTables(db))
        if (matches(table, t.name) && matches(owner, t.owner))
            out.push_back(t);
    return out;
}

void spTables(sqlite3* db, const std::string& database, const ProcCall& call, MemResult& r)
{
    r.columns = {name32("table_qualifier"), name32("table_owner"), name255("table_name"),
                 name32("table_type"), column("remarks", AseKind::VarChar, 254)};
    struct Row { std::string type, owner, name; };
    std::vector<Row> rows;
    for (const auto& t : pickAll(db, call))
        rows.push_back({t.view ? "VIEW" : "TABLE", t.owner, t.name});
    // A few of ASE's system tables, so that lists show what ASE lists; they cannot be read.
    const auto table = call.arg("@table_name", 0);
    const auto owner = call.arg("@table_owner", 1);
    for (const char* name : {"sysobjects", "syscolumns", "sysindexes", "systypes", "sysusers"})
        if (matches(table, name) && matches(owner, "dbo"))
            rows.push_back({"SYSTEM TABLE", "dbo", name});
    // @table_type: a list such as "'TABLE','VIEW'"
    const auto types = call.arg("@table_type", 3);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.type, a.owner, a.name) < std::tie(b.type, b.owner, b.name);
    });
    for (const Row& row : rows) {
        if (types && !types->empty() && types->find("'" + row.type + "'") == std::string::npos
            && types->find(row.type) == std::string::npos)
            continue;
        r.rows.push_back({Value::of(database), Value::of(row.owner), Value::of(row.name), Value::of(row.type), Value::none()});
    }
}

void spColumns(sqlite3* db, const std::string& database, const std::string& user, const ProcCall& call, MemResult& r)
{
    r.columns = {name32("table_qualifier"), name32("table_owner"), name255("table_name", false),
                 name255("column_name", false), column("data_type", AseKind::SmallInt, 0, false),
                 name255("type_name", false), column("precision", AseKind::Int), column("length", AseKind::Int),
                 column("scale", AseKind::SmallInt), column("radix", AseKind::SmallInt),
                 column("nullable", AseKind::SmallInt, 0, false), column("remarks", AseKind::VarChar, 254),
                 name255("column_def"), column("sql_data_type", AseKind::SmallInt, 0, false),
                 column("sql_datetime_sub", AseKind::SmallInt), column("char_octet_length", AseKind::Int),
                 column("ordinal_position", AseKind::Int, 0, false), column("is_nullable", AseKind::VarChar, 3, false)};
    const auto wanted = call.arg("@column_name", 3);
    for (const auto& t : pick(db, user, call, 0, 1)) {
        int position = 0;
        for (const auto& c : schema::tableColumns(db, t.storage)) {
            ++position;
            if (!matches(wanted, c.name))
                continue;
            const OdbcType o = odbcType(c.type);
            const bool character = c.type.kind == AseKind::Char || c.type.kind == AseKind::VarChar
                                   || c.type.kind == AseKind::UniChar || c.type.kind == AseKind::UniVarChar
                                   || c.type.kind == AseKind::Text;
            r.rows.push_back({Value::of(database), Value::of(t.owner), Value::of(t.name), Value::of(c.name),
                              Value::of(o.dataType), Value::of(typeName(c.type)), Value::of(o.precision),
                              Value::of(o.length), orNull(o.scale), orNull(o.radix), Value::of(c.notNull ? 0 : 1),
                              Value::none(), c.hasDefault ? Value::of(c.defaultText) : Value::none(),
                              Value::of(o.dataType), Value::none(), character ? Value::of(o.length) : Value::none(),
                              Value::of(position), Value::of(std::string(c.notNull ? "NO" : "YES"))});
        }
    }
}

void spPkeys(sqlite3* db, const std::string& database, const std::string& user, const ProcCall& call, MemResult& r)
{
    r.columns = {name32("table_qualifier"), name32("table_owner"), name255("table_name", false),
                 name255("column_name", false), column("key_seq", AseKind::SmallInt, 0, false), name255("pk_name")};
    for (const auto& t : pick(db, user, call, 0, 1)) {
        for (const auto& ix : schema::tableIndexes(db, t.storage)) {
            if (!ix.primaryKey)
                continue;
            int seq = 0;
            for (const auto& c : ix.columns)
                r.rows.push_back({Value::of(database), Value::of(t.owner), Value::of(t.name), Value::of(c),
                                  Value::of(++seq), Value::of(ix.name)});
        }
    }
}

void spStatistics(sqlite3* db, const std::string& database, const std::string& user, const ProcCall& call, MemResult& r)
{
    r.columns = {name32("table_qualifier"), name32("table_owner"), name255("table_name", false),
                 column("non_unique", AseKind::SmallInt), name32("index_qualifier"), name255("index_name"),
                 column("type", AseKind::SmallInt, 0, false), column("seq_in_index", AseKind::SmallInt),
                 name255("column_name"), column("collation", AseKind::Char, 1), column("cardinality", AseKind::Int),
                 column("pages", AseKind::Int), name255("filter_condition")};
    const auto unique = call.arg("@is_unique", 3);
    const bool uniqueOnly = unique && (*unique == "Y" || *unique == "y");
    for (const auto& t : pick(db, user, call, 0, 1)) {
        if (t.view)
            continue;
        const long long rows = schema::rowCount(db, t.storage);
        // The table's own statistics row (TYPE 0, SQL_TABLE_STAT) comes first.
        r.rows.push_back({Value::of(database), Value::of(t.owner), Value::of(t.name), Value::none(), Value::none(),
                          Value::none(), Value::of(0), Value::none(), Value::none(), Value::none(), Value::of(rows),
                          Value::of(rows / 50 + 1), Value::none()});
        for (const auto& ix : schema::tableIndexes(db, t.storage)) {
            if (uniqueOnly && !ix.unique)
                continue;
            int seq = 0;
            // TYPE 1 (clustered) for the primary key, whose order the rows follow in SQLite;
            // 3 (other) for the rest.
            for (const auto& c : ix.columns)
                r.rows.push_back({Value::of(database), Value::of(t.owner), Value::of(t.name), Value::of(ix.unique ? 0 : 1),
                                  Value::of(t.name), Value::of(ix.name), Value::of(ix.primaryKey ? 1 : 3), Value::of(++seq),
                                  Value::of(c), Value::of(std::string("A")), Value::of(rows), Value::none(), Value::none()});
        }
    }
}

void spSpecialColumns(sqlite3* db, const std::string& user, const ProcCall& call, MemResult& r)
{
    r.columns = {column("scope", AseKind::SmallInt), name255("column_name", false),
                 column("data_type", AseKind::SmallInt, 0, false), name255("type_name", false),
                 column("precision", AseKind::Int), column("length", AseKind::Int), column("scale", AseKind::SmallInt),
                 column("pseudo_column", AseKind::SmallInt)};
    const auto colType = call.arg("@col_type", 3);
    const bool versionColumns = colType && (*colType == "V" || *colType == "v");
    for (const auto& t : pick(db, user, call, 0, 1)) {
        const auto columns = schema::tableColumns(db, t.storage);
        auto emit = [&](const schema::ColumnInfo& c, int scope) {
            const OdbcType o = odbcType(c.type);
            r.rows.push_back({scope < 0 ? Value::none() : Value::of(scope), Value::of(c.name), Value::of(o.dataType),
                              Value::of(typeName(c.type)), Value::of(o.precision), Value::of(o.length), orNull(o.scale),
                              Value::of(1)});   // SQL_PC_NOT_PSEUDO
        };
        if (versionColumns) {
            // Columns that change on every update: ASE's timestamp.
            for (const auto& c : columns)
                if (c.type.kind == AseKind::Timestamp)
                    emit(c, -1);
            continue;
        }
        // The best row identifier: the primary key, else the narrowest unique index.
        const auto indexes = schema::tableIndexes(db, t.storage);
        const schema::IndexInfo* best = nullptr;
        for (const auto& ix : indexes)
            if (ix.primaryKey)
                best = &ix;
        for (const auto& ix : indexes)
            if (!best && ix.unique)
                best = &ix;
        for (const auto& ix : indexes)
            if (best && ix.unique && !best->primaryKey && ix.columns.size() < best->columns.size())
                best = &ix;
        if (!best)
            continue;
        for (const auto& name : best->columns)
            for (const auto& c : columns)
                if (c.name == name)
                    emit(c, 1);   // SQL_SCOPE_TRANSACTION
    }
}

} // namespace

bool likeMatch(const std::string& pattern, const std::string& text)
{
    size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    auto one = [&](size_t& pp, char c) {   // matches one character class at pp
        if (pattern[pp] == '_') {
            ++pp;
            return true;
        }
        if (pattern[pp] == '[') {
            const size_t close = pattern.find(']', pp + 2);
            if (close != std::string::npos) {
                const bool hit = pattern.substr(pp + 1, close - pp - 1).find(c) != std::string::npos;
                pp = close + 1;
                return hit;
            }
        }
        return pattern[pp++] == c;
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starT = t;
            continue;
        }
        size_t pp = p;
        if (p < pattern.size() && one(pp, text[t])) {
            p = pp;
            ++t;
            continue;
        }
        if (starP == std::string::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

bool isCatalogProcedure(const std::string& name)
{
    const std::string n = sqltext::lower(name);
    return n == "sp_tables" || n == "sp_columns" || n == "sp_pkeys" || n == "sp_statistics" || n == "sp_special_columns";
}

bool run(sqlite3* db, const std::string& database, const std::string& user, const ProcCall& call, MemResult& out)
{
    const std::string n = sqltext::lower(call.name);
    if (n == "sp_tables")
        spTables(db, database, call, out);
    else if (n == "sp_columns")
        spColumns(db, database, user, call, out);
    else if (n == "sp_pkeys")
        spPkeys(db, database, user, call, out);
    else if (n == "sp_statistics")
        spStatistics(db, database, user, call, out);
    else if (n == "sp_special_columns")
        spSpecialColumns(db, user, call, out);
    else
        return false;
    return true;
}

} // namespace catalog
