#pragma once

#include "rowwriter.h"
#include "tabledescription.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dataaccess {

struct RowChange;
struct Session;

// The rows an action wrote, read back together in one SELECT per many rows (their
// identifying values OR-ed) instead of one each: a paste or a delete taken back writes
// thousands of rows, and each read of its own is a round trip to the server. Only for a
// table with a key: there a key's values name one row at most, so the row fetched whose
// key holds exactly the values looked for is the one row a read of its own would have
// found. A row not fetched so (the server holds its key otherwise than it was sent, the
// SELECT failed) is read on its own (RowWriter::readBack, RowWriter::findNew), as every
// row is where this does not apply.
//
// The read comes after the rows' writes, in the same transaction. So that no write
// between can reach a row waiting to be read, a change waits only if it is of the same
// kind as those waiting (updates or inserts), its row is not among them, and an update
// leaves the identifying values alone.
class WrittenRows {
public:
    WrittenRows(const RowWriter& writer, const TableDescription& table, std::shared_ptr<Session> session);

    // Whether the change's row can wait to be read with those waiting; else read() first.
    bool canWait(const RowChange& change) const;
    // The row written by change `index` (its result at results[index]) waits to be read.
    void add(int index, const RowChange& change, RowWriter::Sent sent);
    // Whether as many rows wait as one SELECT reads: read() now.
    bool full() const { return int(m_waiting.size()) >= m_perRead; }
    // Reads every row waiting into its result. A new row that another cannot be told from
    // ends the action there: its index, with `results` cut after it. A new row not found
    // throws DataError with `results` cut before it.
    std::optional<int> read(std::vector<RowWriter::Result>& results);

private:
    struct Waiting {
        int index = -1;
        int row = -1;   // the record set's row; -1 for a new one
        bool isNew = false;
        RowWriter::Sent sent;
        int found = 0;
    };
    QByteArray keyOf(const QList<QVariant>& row) const;
    bool readTogether(std::vector<RowWriter::Result>& results);
    std::optional<int> readAlone(std::vector<RowWriter::Result>& results);

    const RowWriter& m_writer;
    const TableDescription& m_table;
    std::shared_ptr<Session> m_session;
    QList<int> m_key;
    int m_perRead = 1;
    std::vector<Waiting> m_waiting;
    QHash<QByteArray, size_t> m_byKey;   // key values -> m_waiting
    std::set<int> m_rows;
};

} // namespace dataaccess
