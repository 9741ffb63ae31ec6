#pragma once

#include "dataaccess/outcome.h"

#include <QString>

namespace dataaccess {
class DataError;
}

// The mark of a row whose changes could not be saved, in its row header and in messages.
QString notSavedMark();

// Why a change to a row did not go, as the end of a sentence that names the row ("Row 3
// was not saved: ..."): one clause per outcome; for a failure the server's words on a
// line of their own (see serverSaid). Empty for Written.
QString whyNotWritten(dataaccess::Outcome outcome, const dataaccess::DataError* error = nullptr);
