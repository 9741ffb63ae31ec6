#include "editload.h"

#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/recordset.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using namespace dataaccess;

namespace {
struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    LoadFigures figures;
};

bool hasNative(const ActionResult& result, int code)
{
    if (!result.error)
        return false;
    for (const Diagnostic& d : result.error->diagnostics())
        if (d.nativeCode == code)
            return true;
    return false;
}

void oneEditor(std::shared_ptr<Shared> shared, QString connectionString, QString table, double seconds, int rows,
               Limits limits, unsigned seed)
{
    LoadFigures mine;
    try {
        Connection cn(limits);
        cn.open(connectionString);
        RecordSet rs;
        rs.open(QStringLiteral("SELECT * FROM [%1]").arg(table), cn);
        int n = 0;
        while (n < rs.fieldCount() && rs.field(n).name != QLatin1String("n"))
            ++n;
        std::mt19937 random(seed);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds * 1000)) {
            const int row = int(random() % unsigned(qMin(rows, rs.rowCount())));
            for (;;) {
                const int count = rs.value(row, n).toInt();
                QElapsedTimer write;
                write.start();
                const ActionResult result = rs.apply({{RowChange::Update, row, {{n, QString::number(count + 1)}}, std::nullopt}});
                mine.longestWrite = qMax(mine.longestWrite, write.elapsed() / 1000.0);
                if (result.written()) {
                    ++mine.written;
                    mine.retried += result.retried ? 1 : 0;
                    break;
                }
                if (result.outcome == Outcome::Conflict) {
                    ++mine.conflicts;
                    rs.reread(row);
                    continue;
                }
                if (hasNative(result, 1205))
                    ++mine.deadlocks;
                else if (hasNative(result, 12205))
                    ++mine.lockTimeouts;
                else if (++mine.otherFailures <= 3)
                    mine.otherMessages << result.message;
                rs.reread(row);
                break;
            }
        }
    } catch (const std::exception& e) {
        ++mine.otherFailures;
        mine.otherMessages << QString::fromUtf8(e.what());
    }
    const std::lock_guard lock(shared->mutex);
    LoadFigures& all = shared->figures;
    all.written += mine.written;
    all.conflicts += mine.conflicts;
    all.retried += mine.retried;
    all.deadlocks += mine.deadlocks;
    all.lockTimeouts += mine.lockTimeouts;
    all.otherFailures += mine.otherFailures;
    all.otherMessages += mine.otherMessages.mid(0, qMax(0, 6 - int(all.otherMessages.size())));
    all.longestWrite = qMax(all.longestWrite, mine.longestWrite);
    --shared->running;
    shared->ended.notify_all();
}
}

LoadFigures runEditLoad(const QString& connectionString, const QString& table, int sessions, double seconds, int rows,
                        const Limits& limits)
{
    auto shared = std::make_shared<Shared>();
    shared->running = sessions;
    for (int s = 0; s < sessions; ++s)
        std::thread(oneEditor, shared, connectionString, table, seconds, rows, limits, unsigned(1000 + s)).detach();
    // Every session ends by its clock, plus at most its last write: two runs of the lock
    // waits, and the login. A session that does not is stuck; it is left behind.
    const double bound = seconds + 2.0 * limits.lockWaitSeconds + limits.statementSeconds + limits.loginSeconds;
    std::unique_lock lock(shared->mutex);
    const bool allEnded = shared->ended.wait_for(lock, std::chrono::duration<double>(bound),
                                                 [&] { return shared->running == 0; });
    LoadFigures figures = shared->figures;
    figures.sessions = sessions;
    figures.seconds = seconds;
    figures.stuck = !allEnded;
    return figures;
}
