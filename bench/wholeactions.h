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

// Editors sharing one table for `seconds` (tests/support/editload.h), eight sessions, on
// each table kind and lock scheme: what `orvantis_bench --load SECONDS` prints.
int runLoad(double seconds, int sessions);
