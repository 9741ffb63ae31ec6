#pragma once

#include <QtCore/qnamespace.h>
#include <vector>

namespace dataaccess {
class RecordSet;
}

// The rows of a record set in the order of one column's values, typed as the column is:
// numbers as numbers, dates and times by their ISO text, text without regard to case,
// bytes as bytes; numbers and dates kept packed by their values; NULLs first (last when
// descending). Stable: rows of equal values keep
// the order they come in. Values are compared as stored: nothing is read or written.
std::vector<int> sortedRows(const dataaccess::RecordSet& records, std::vector<int> rows, int column,
                            Qt::SortOrder order);
