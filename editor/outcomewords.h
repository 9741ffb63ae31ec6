#pragma once

#include "dataaccess/outcome.h"

#include <QString>

// The mark of a row whose changes could not be saved, in its row header and in messages.
QString notSavedMark();

// Why a change to a row did not go, as the end of a sentence that names the row ("Row 3
// was not saved: ..."): one clause per outcome, the database's own words for a failure.
// Empty for Written.
QString whyNotWritten(dataaccess::Outcome outcome, const QString& serverText = QString());
