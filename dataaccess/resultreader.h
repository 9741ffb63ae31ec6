#pragma once

#include "field.h"
#include "packedvalue.h"
#include "readingplan.h"

#include <QString>
#include <functional>
#include <memory>
#include <sql.h>
#include <string>
#include <vector>

namespace dataaccess {

class RowStore;
struct Retry;
class Statement;
struct Session;

// Reads the rows of one statement into a row store. The columns are described once;
// values are fetched in blocks into bound buffers, long columns by chunked SQLGetData
// where they cannot be bound.
//
// Through FreeTDS (TDS 5.0, client character set UTF-8) every column is bound: text as
// UTF-8, numbers, dates and times in their own binary form, kept packed (packedvalue.h),
// long columns in a buffer of their own whose overflow SQLGetData completes. A value the
// reader cannot take as it came (text that is not UTF-8, a numeric structure it does not
// expect) makes it read again with that column as the driver's text form.
//
// Through other drivers text is read as UTF-16 and numbers and dates as ASCII text. A
// value that does not fit its buffer (some drivers do not hold columns to their declared
// size), or one that is not ASCII in a column read as ASCII (some hold any text in any
// column), is fetched again on its own where rows come one at a time; in a block, or
// where the driver cannot read a bound column again, the read starts over with the
// column unbound. After the read, memory the allocator holds free goes back to the
// system.
class ResultReader {
public:
    ResultReader(std::shared_ptr<Session> session, QString source);   // throws DataError
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    // Runs the statement and reads every row into `rows`, telling the job it runs in (if
    // any) how many rows are read after each block. Throws DataError; Cancelled once the
    // job is cancelled, whatever was read by then.
    void readInto(RowStore& rows);

    const std::vector<Field>& fields() const { return m_fields; }
    // Per column, the length of its longest value read: characters, or bytes for binary.
    const std::vector<qsizetype>& widest() const { return m_widest; }
    // How many times the statement ran: 1 unless a value forced a new pass.
    int passes() const { return m_passes; }
    bool isBinary(int column) const { return m_columns[size_t(column)].binary; }
    // How each column's values were kept by the pass that read them all.
    std::vector<CellForm> forms() const;
    // The schema the driver names for a column; empty when it names none.
    QString schema(int column) const { return m_columns[size_t(column)].schema; }

private:
    void describe(const Statement& st);
    ColumnReading describeColumn(const Statement& st, int column);
    Retry readPass(Statement& st, RowStore& rows);
    void replan(const Retry& retry);

    std::shared_ptr<Session> m_session;
    QString m_source;
    std::vector<Field> m_fields;
    std::vector<SQLLEN> m_displaySizes;
    std::vector<ColumnReading> m_columns;
    bool m_anyColumn = false;   // SQLGetData works on any column, not only after the bound ones
    bool m_ownForms = false;    // the driver is FreeTDS: values in their own forms, text as UTF-8
    bool m_rowByRow = false;    // one row a fetch, so that SQLGetData can complete any value
    int m_passes = 0;
    std::vector<qsizetype> m_widest;
};

} // namespace dataaccess
