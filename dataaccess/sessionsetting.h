#pragma once

#include "dataerror.h"

#include <QString>
#include <memory>

namespace dataaccess {

struct Session;

// Runs one statement that sets something of the session, bounded by the statement limit.
// `regardless`: also once the user cancelled, and not cancellable itself, for what must be
// undone on the session however the work ended.
void runSetting(const std::shared_ptr<Session>& session, const QString& sql, bool regardless = false);

// runSetting(session, undo, true), warned of rather than thrown.
void warnIfUndoFails(const std::shared_ptr<Session>& session, const QString& undo) noexcept;

// Runs `work`, then `undo` (a statement that ends a setting `work` ran under: it holds for
// the session's every later statement, reads included) however `work` ended, cancelled
// too. The error of `work` is the one thrown, an `undo` that fails after it only warned
// of; where `work` went, an `undo` that fails is thrown: the setting must not outlive it.
template <typename Work>
auto thenUndo(const std::shared_ptr<Session>& session, const QString& undo, Work&& work)
{
    auto result = [&] {
        try {
            return work();
        } catch (const DataError&) {
            warnIfUndoFails(session, undo);
            throw;
        }
    }();
    runSetting(session, undo, true);
    return result;
}

} // namespace dataaccess
