#include "resultwriter.h"

#include <sqlite3.h>

void writeRowToken(Bytes& out)
{
    out.u8(0xd1);
}

void writeMemResult(Bytes& out, const MemResult& r)
{
    writeRowFormat(out, r.columns);
    for (const auto& row : r.rows) {
        writeRowToken(out);
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const Value& v = i < row.size() ? row[i] : Value();
            Cell c;
            c.null = v.null;
            c.integer = v.integer;
            c.real = static_cast<double>(v.integer);
            c.text = v.text.data();
            c.size = v.text.size();
            writeCell(out, r.columns[i], c);
        }
    }
}

Cell cellFromSqlite(sqlite3_stmt* st, int i, const AseType& type)
{
    Cell c;
    c.null = sqlite3_column_type(st, i) == SQLITE_NULL;
    if (c.null)
        return c;
    switch (type.kind) {
    case AseKind::TinyInt: case AseKind::SmallInt: case AseKind::Int: case AseKind::BigInt: case AseKind::Bit:
        c.integer = sqlite3_column_int64(st, i);
        break;
    case AseKind::Float: case AseKind::Real:
        c.real = sqlite3_column_double(st, i);
        break;
    case AseKind::Binary: case AseKind::VarBinary: case AseKind::Timestamp: case AseKind::Image:
        c.text = static_cast<const char*>(sqlite3_column_blob(st, i));
        c.size = static_cast<size_t>(sqlite3_column_bytes(st, i));
        if (!c.text)
            c.text = "";
        break;
    default:
        c.text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        c.size = static_cast<size_t>(sqlite3_column_bytes(st, i));
        if (!c.text)
            c.text = "";
        break;
    }
    return c;
}
