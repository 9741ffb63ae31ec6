#pragma once

#include "dataaccess/limits.h"
#include "dataaccess/recordset.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

// As the table chooser opens a table: the Connection object, given `limits`, is gone when
// the opening returns, and the record set alone keeps the connection open. Throws
// DataError.
std::unique_ptr<dataaccess::RecordSet> openRecordSet(const QString& connectionString, const QString& statement,
                                                     const dataaccess::Limits& limits = dataaccess::Limits());

// Column -> value, as the record set's writes take them.
using Values = QMap<int, QVariant>;

// A row as the record set holds it, cells joined by "|": NULL as NULL, bytes in hex.
QString rowText(const dataaccess::RecordSet& rs, int row);

// What a call that must fail says: its DataError's text; empty when it did not fail.
QString errorOf(const std::function<void()>& call);
