#pragma once

#include "measure.h"

#include <memory>

class QTemporaryDir;
namespace dataaccess {
class RecordSet;
}

// Saving the rows shown as CSV, against a plain loop writing the same bytes from the same
// stored values into a file.
void benchCsv(Report& report, const std::shared_ptr<dataaccess::RecordSet>& records, const QTemporaryDir& work,
              int repeats);

// Through the real FreeTDS driver, against the TDS 5.0 test server (the real-path child):
// a paste of `rows` rows written as one transaction (the record set's apply, as the
// editor's paste sends it), and taking back a delete of as many rows (its INSERTs in one
// transaction), each against a plain loop of the bare statements in one transaction on
// its own connection.
void benchRealActions(Report& report, const QTemporaryDir& work, int rows, int repeats);

// Editors sharing one table for `seconds` (tests/support/editload.h), eight sessions, on
// each table kind and lock scheme: what `orvantis_bench --load SECONDS` prints.
int runLoad(double seconds, int sessions);
