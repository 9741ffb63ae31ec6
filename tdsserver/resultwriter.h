#pragma once

#include "asetypes.h"

#include <string>
#include <vector>

struct sqlite3_stmt;

// A small result built in memory (catalog procedures, @@ variables).
struct Value {
    bool null = true;
    long long integer = 0;
    std::string text;
    static Value of(long long v) { Value x; x.null = false; x.integer = v; x.text = std::to_string(v); return x; }
    static Value of(const std::string& s) { Value x; x.null = false; x.text = s; return x; }
    static Value none() { return Value(); }
};

struct MemResult {
    std::vector<ColumnFormat> columns;
    std::vector<std::vector<Value>> rows;
};

// ROWFMT2 and one ROW token per row.
void writeMemResult(Bytes& out, const MemResult& result);
void writeRowToken(Bytes& out);   // the ROW token byte; cells follow
// A cell of the current row of an SQLite statement, read as the column's type needs.
Cell cellFromSqlite(sqlite3_stmt* statement, int column, const AseType& type);
