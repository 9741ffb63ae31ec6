#pragma once

#include "readingplan.h"

#include <sql.h>
#include <string>
#include <vector>

namespace dataaccess {

class RowEncoder;
class Statement;

// Why a pass of the reader stopped before the end: the column to read another way, and how.
struct Retry {
    enum Kind { None, Unbind, AsDriverText, RowByRow } kind = None;
    int column = -1;
};

// The bound buffers of one pass of a result: a block of rows per fetch, and each row's
// cells encoded for the row store as the columns' readings say. Unbinds on destruction,
// so that the statement never points at freed buffers.
class FetchBlock {
public:
    // Rows come in blocks of as many as `fetchBytes` of buffers hold where every column is
    // bound; one at a time where one is read by SQLGetData, or where fetchBytes is 0.
    FetchBlock(Statement& st, const std::vector<ColumnReading>& columns, bool anyColumn, size_t fetchBytes);
    ~FetchBlock();
    FetchBlock(const FetchBlock&) = delete;
    FetchBlock& operator=(const FetchBlock&) = delete;

    bool fetch();   // false after the last row
    SQLULEN rowsFetched() const { return m_fetched; }
    // Adds row r of the block to `row`, and each value's length to `widest` where it is
    // longer (characters, or bytes for binary); or says which column must be read another way.
    Retry addRow(SQLULEN r, RowEncoder& row, std::vector<qsizetype>& widest);

private:
    using Form = ColumnReading::Form;
    struct Bound {
        SQLLEN width = 0;   // 0: not bound
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };
    void bind(const std::vector<ColumnReading>& columns, bool anyColumn, size_t fetchBytes);
    bool fitsBuffer(int c, SQLULEN r) const;
    Retry addBoundCell(int c, SQLULEN r, RowEncoder& row, qsizetype* length);
    Retry addUnboundCell(int c, RowEncoder& row, qsizetype* length);
    Retry addText(int c, const char* data, size_t size, RowEncoder& row, qsizetype* length);
    bool addOwnForm(const ColumnReading& col, const char* cell, SQLLEN indicator, RowEncoder& row, qsizetype* length);
    Retry complete(int c, SQLULEN r, RowEncoder& row, qsizetype* length);
    bool refetch(int c, RowEncoder& row, qsizetype* length);
    void addRest(int c, bool binary, RowEncoder& row, qsizetype* length);

    Statement& m_st;
    const std::vector<ColumnReading>& m_columns;
    std::vector<Bound> m_bound;
    SQLULEN m_rowsPerFetch = 1;
    SQLULEN m_fetched = 0;
    std::string m_value;   // a value read by SQLGetData; reused from cell to cell
};

} // namespace dataaccess
