#include "outcomewords.h"

#include "kernel/serverwords.h"
#include "dataaccess/dataerror.h"

#include <QCoreApplication>

using dataaccess::Outcome;

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("Outcome", text);
}
}

QString notSavedMark()
{
    return QStringLiteral("!");
}

QString whyNotWritten(Outcome outcome, const dataaccess::DataError* error)
{
    switch (outcome) {
    case Outcome::Written:
        return {};
    case Outcome::Conflict:
        return tr("someone else changed it after you read it");
    case Outcome::Gone:
        return tr("it is no longer in the table (someone else deleted it)");
    case Outcome::Ambiguous:
        return tr("the table has no key, and other rows hold exactly the same values, so the change would have "
                  "reached all of them");
    case Outcome::Indistinct:
        return tr("the table has no key, and another row holds the same values in every column that can be compared "
                  "exactly (they differ only in long text, binary or floating-point values), so the change could not "
                  "be kept to this row");
    case Outcome::Failed:
        return error ? tr("the server gave an error.\r%1").arg(serverSaid(*error)) : tr("the server gave an error");
    case Outcome::Cancelled:
        return tr("you cancelled the wait for the server");
    }
    return {};
}
