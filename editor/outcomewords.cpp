#include "outcomewords.h"

#include "kernel/serverwords.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/transactioncheck.h"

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

namespace {
// Rows that the WHERE clause cannot tell apart, counted.
QString reachedTooMany(const NotWritten& change)
{
    const QString columns =
        change.inexact.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(change.inexact.join(QStringLiteral(", ")));
    if (change.deleting)
        return tr("the delete would have reached %L1 rows that differ only in values that cannot be compared "
                  "exactly%2")
            .arg(change.reached)
            .arg(columns);
    return tr("the change would have reached %L1 rows that differ only in values that cannot be compared exactly%2, "
              "so it was not written")
        .arg(change.reached)
        .arg(columns);
}
}

QString whyNotWritten(Outcome outcome, const dataaccess::DataError* error, const NotWritten& change)
{
    switch (outcome) {
    case Outcome::Written:
        return {};
    case Outcome::Conflict:
        return tr("someone else changed it after you read it");
    case Outcome::Gone:
        return tr("it is no longer in the table (someone else deleted it)");
    case Outcome::Ambiguous:
        return change.deleting ? tr("the table has no key, and other rows hold exactly the same values, so the delete "
                                    "would have reached all of them")
                               : tr("the table has no key, and other rows hold exactly the same values, so the change "
                                    "would have reached all of them");
    case Outcome::Indistinct:
        if (change.reached > 1)
            return reachedTooMany(change);
        return tr("the table has no key, and another row holds the same values in every column that can be compared "
                  "exactly (they differ only in long text, binary or floating-point values), so the change could not "
                  "be kept to this row");
    case Outcome::Failed:
        return error ? tr("the server gave an error.\r%1").arg(serverSaid(*error)) : tr("the server gave an error");
    case Outcome::Cancelled:
        return tr("you cancelled the wait for the server");
    case Outcome::UndoneByTrigger: {
        const auto* undone = dynamic_cast<const dataaccess::UndoneByTrigger*>(error);
        if (undone && undone->how() == dataaccess::UndoneByTrigger::How::Statement)
            return tr("the server changed no row, though the row is there as it was read: a trigger of the table %1 "
                      "undid the statement without an error (\"rollback trigger\"), so nothing was written")
                .arg(change.table);
        return tr("a trigger of the table %1 rolled back the whole transaction at the server without an error, so "
                  "nothing of it was written")
            .arg(change.table);
    }
    }
    return {};
}
