#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;
class RecordSetModel;

// The rows the grid shows, in their order, as RFC 4180 text in UTF-8: the column names
// first, CR LF after each record, a field quoted (its quotes doubled) where it holds a
// comma, a quote or a line break. NULL is `nullMarker` unquoted (an empty field by
// default), empty text an empty quoted field (""), and a text equal to the marker is
// quoted, so that each reads back apart (as PostgreSQL's COPY reads CSV). Bytes go as
// "0x" and hex, edits not yet written as the grid shows them. New rows not yet written
// are left out. `progress` is called now and then with the rows written. Returns the
// device's error, or an empty text when every row was written.
QString writeCsv(const RecordSetModel& model, QIODevice& out, const QString& nullMarker = QString(),
                 const std::function<void(int rows)>& progress = {});

// The NULL markers the save offers, the default (an empty field) first.
QStringList csvNullMarkers();
