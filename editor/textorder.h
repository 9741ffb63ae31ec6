#pragma once

#include <QtCore/qnamespace.h>
#include <vector>

namespace dataaccess {
class RecordSet;
}

// The rows given (records of the record set) in the order of a text or bytes column's
// stored values, compared byte for byte; with `fold`, text without regard to case, as the
// UTF-8 of its case-folded form compares (the order of the folded code points). NULLs
// first (last when descending); stable: equal values keep the order they come in.
std::vector<int> sortedByText(const dataaccess::RecordSet& records, const std::vector<int>& rows, int column, bool fold,
                              Qt::SortOrder order);
