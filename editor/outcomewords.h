#pragma once

#include "dataaccess/outcome.h"

#include <QString>
#include <QStringList>

namespace dataaccess {
class DataError;
}

// The mark of a row whose changes could not be saved, in its row header and in messages.
QString notSavedMark();

// What the words of a change that did not go tell beyond its outcome.
struct NotWritten {
    bool deleting = false;   // a delete, told as one
    int reached = 0;         // Ambiguous, Indistinct: the rows it would have reached (0: not counted)
    QStringList inexact;     // Indistinct: the columns whose values cannot be compared exactly
    QString table;           // UndoneByTrigger: the table whose trigger undid it
};

// Why a change to a row did not go, as the end of a sentence that names the row ("Row 3
// was not saved: ...", "Row 3 was not deleted: ..."): one clause per outcome; for a
// failure the server's words on a line of their own (see serverSaid). Empty for Written.
QString whyNotWritten(dataaccess::Outcome outcome, const dataaccess::DataError* error = nullptr,
                      const NotWritten& change = {});
