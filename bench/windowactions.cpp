#include "windowactions.h"

#include "benchdata.h"
#include "plainactions.h"
#include "realchildren.h"
#include "sentstatements.h"
#include "statementcount.h"

#include "appfixture.h"
#include "modelcolumns.h"
#include "tdsserver.h"

#include "app/application.h"
#include "dataaccess/recordset.h"
#include "editor/datagrid.h"
#include "editor/editingsession.h"
#include "editor/finddialog.h"
#include "editor/form3.h"
#include "style/pushbutton.h"
#include "tables/form2.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QThread>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

namespace {
const QString kProgramChild = QStringLiteral("--window-action-child");   // PORT DB TABLE ACTION ROWS ROUND WIRELOG
const QString kPlainActionChild = QStringLiteral("--plain-action-child");      // PORT DB TABLE ACTION ROWS FIRSTID
const QString kDatabase = QStringLiteral("bench");
const QString kSmall = QStringLiteral("acts");   // paste and taking back a delete
const QString kBig = QStringLiteral("big");      // the delete

enum class Action { Paste, Undo, Delete, Browse };
const std::map<QString, Action> kActions{{QStringLiteral("paste"), Action::Paste},
                                         {QStringLiteral("undo"), Action::Undo},
                                         {QStringLiteral("delete"), Action::Delete},
                                         {QStringLiteral("browse"), Action::Browse}};

int fail(const QString& why)
{
    std::printf("error %s\n", qPrintable(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 1;
}

// Runs the window's events until those posted so far (and those they post) have run.
void runToIdle()
{
    for (int pass = 0; pass < 2; ++pass) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The pasted block: note and amount of `rows` rows, different each round.
QString pastedBlock(int rows, int round)
{
    QString text;
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("pasted %1/%2\t%3.25\n").arg(round).arg(r).arg(r % 100000);
    return text;
}

// A key pressed on the grid as the user presses it; returns when the window has handled it.
void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &up);
}

// The grid's first `rows` rows selected whole.
void selectFirstRows(DataGrid* grid, int rows)
{
    QAbstractItemModel* m = grid->model();
    grid->setCurrentIndex(m->index(0, 0));
    grid->selectionModel()->select(QItemSelection(m->index(0, 0), m->index(rows - 1, m->columnCount() - 1)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// What the program showed other than the delete's question: an error.
QString unexpectedBox(const FakeServices& fake)
{
    for (const auto& box : fake.boxes)
        if (!box.text.startsWith(QLatin1String("Delete ")))
            return box.text;
    return {};
}

// The program started into the chooser and the table opened by "Next >"; its grid, or
// nullptr.
DataGrid* openTable(AppFixture& fx, const QString& port, const QString& database, const QString& table)
{
    if (!startInTheChooser(fx, port, database))
        return nullptr;
    Form2& chooser = fx.app->form2();
    const QList<QListWidgetItem*> found = chooser.List1->findItems(table, Qt::MatchExactly);
    if (found.isEmpty())
        return nullptr;
    chooser.List1->setCurrentItem(found.first());
    chooser.PushButton3->click();
    runToIdle();
    DataGrid* grid = fx.app->form3().DataGrid1;
    return grid->model() ? grid : nullptr;
}

// One run of the program: the table opened through the chooser, then the action's key.
int programChild(const QStringList& a)
{
    const QString port = a[0], table = a[2];
    const Action action = kActions.at(a[3]);
    const int rows = a[4].toInt(), round = a[5].toInt();
    AppFixture fx;
    DataGrid* grid = openTable(fx, port, a[1], table);
    if (!grid || grid->model()->rowCount() < rows)
        return fail(QStringLiteral("the table was not opened"));
    fx.fake.chooseCaption = QStringLiteral("Delete them");
    if (action == Action::Paste) {
        QGuiApplication::clipboard()->setText(pastedBlock(rows, round));
        grid->setCurrentIndex(grid->model()->index(0, columnOf(grid->model(), QStringLiteral("note"))));
    } else {
        selectFirstRows(grid, rows);
    }
    if (action == Action::Undo) {   // the delete to take back, not timed
        press(grid, Qt::Key_Delete);
        runToIdle();
    }
    SentStatements sent(a[6]);
    const auto start = BenchClock::now();
    if (action == Action::Paste)
        press(grid, Qt::Key_V, Qt::ControlModifier);
    else if (action == Action::Undo)
        press(grid, Qt::Key_Z, Qt::ControlModifier);
    else
        press(grid, Qt::Key_Delete);
    runToIdle();
    const double idle = secondsSince(start);
    std::optional<BenchClock::time_point> committed = commitReturnedAfter(start);
    for (const auto waited = BenchClock::now(); !committed && secondsSince(waited) < 5; committed = commitReturnedAfter(start))
        QThread::msleep(1);   // a COMMIT still on its way when the window went idle
    if (const QString box = unexpectedBox(fx.fake); !box.isEmpty())
        return fail(QStringLiteral("a message: %1").arg(box));
    if (!committed || !sent.readToCommit())
        return fail(QStringLiteral("no COMMIT reached the server"));
    std::printf("commit %.6f\nidle %.6f\n", std::chrono::duration<double>(*committed - start).count(), idle);
    for (const auto& [word, count] : sent.byFirstWord())
        std::printf("sent-%s %d\n", qPrintable(word.toLower()), count);
    return 0;
}

// Seconds from `trigger` until the window is idle again.
double toIdle(const std::function<void()>& trigger)
{
    const auto start = BenchClock::now();
    trigger();
    runToIdle();
    return secondsSince(start);
}

// Sort, find and filter over the big table through the window, each with its plain job on
// the same values in this process (as the grid's measures on the model alone do): a click
// on the note column's heading against std::stable_sort of its texts, case-blind; one find
// step from the first cell to a code that only the row at 90% holds, given in lower case,
// against a scan of every cell's text; the find window's "only matching rows" for
// "00-eu" (2 rows in 300) against the same scan keeping rows.
int browseChild(const QStringList& a)
{
    AppFixture fx;
    DataGrid* grid = openTable(fx, a[0], a[1], a[2]);
    if (!grid)
        return fail(QStringLiteral("the table was not opened"));
    QAbstractItemModel* m = grid->model();
    const dataaccess::RecordSet& rs = fx.app->form3().session()->records();
    const int rows = rs.rowCount(), columns = rs.fieldCount();
    const int code = columnOf(m, QStringLiteral("code")), note = columnOf(m, QStringLiteral("note"));
    std::vector<QString> cells;   // every cell as the grid shows it, row by row
    cells.reserve(size_t(rows) * size_t(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells.push_back(rs.value(r, c).toString());

    const int target = rows - rows / 10;
    const QString wanted = rs.value(target, code).toString().section(QLatin1Char('-'), 0, 0).toLower() + QLatin1Char('-');
    grid->setCurrentIndex(m->index(0, 0));
    press(grid, Qt::Key_F, Qt::ControlModifier);
    FindDialog* find = fx.app->form3().findDialog();
    if (!find)
        return fail(QStringLiteral("Ctrl+F showed no find window"));
    find->textField->setText(wanted);
    const double found = toIdle([&] { find->next->click(); });
    auto start = BenchClock::now();
    qint64 at = 1;
    while (at < qint64(cells.size()) && !cells[size_t(at)].contains(wanted, Qt::CaseInsensitive))
        ++at;
    const double foundPlain = secondsSince(start);
    if (grid->currentIndex().row() != target || grid->currentIndex().column() != code || at != qint64(target) * columns + code)
        return fail(QStringLiteral("the find step did not land on row %1").arg(target));

    find->textField->setText(QStringLiteral("00-eu"));
    const double filtered = toIdle([&] { find->onlyMatchingRows->setChecked(true); });
    start = BenchClock::now();
    std::vector<int> kept;
    for (int r = 0; r < rows; ++r) {
        const auto row = cells.begin() + qsizetype(r) * columns;
        if (std::any_of(row, row + columns, [](const QString& cell) { return cell.contains(QLatin1String("00-eu"), Qt::CaseInsensitive); }))
            kept.push_back(r);
    }
    const double filteredPlain = secondsSince(start);
    if (m->rowCount() - 1 != int(kept.size()))   // the empty row for a new one after them
        return fail(QStringLiteral("the filter kept %1 rows, the scan %2").arg(m->rowCount() - 1).arg(kept.size()));
    find->onlyMatchingRows->setChecked(false);
    runToIdle();

    QHeaderView* header = grid->horizontalHeader();
    const QPointF on(header->sectionViewportPosition(note) + 5, 5);
    MemoryProbe probe;   // what the sort takes at its peak, and what it leaves resident
    const double sorted = toIdle([&] {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, on, header->viewport()->mapToGlobal(on), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &click);
        }
    });
    probe.stop();
    std::vector<QString> notes;
    notes.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        notes.push_back(cells[size_t(r) * size_t(columns) + size_t(note)]);
    start = BenchClock::now();
    std::stable_sort(notes.begin(), notes.end(), [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    const double sortedPlain = secondsSince(start);
    if (m->index(0, note).data().toString() != notes.front() || m->index(rows - 1, note).data().toString() != notes.back())
        return fail(QStringLiteral("the grid's sort and std::stable_sort disagree at the ends"));
    qint64 noteBytes = 0;   // the sorted column as text, as the record set holds it
    for (int r = 0; r < rows; ++r)
        noteBytes += rs.cell(r, note).size;
    std::printf("find %.6f\nfind-plain %.6f\nfilter %.6f\nfilter-plain %.6f\nsort %.6f\nsort-plain %.6f\n", found,
                foundPlain, filtered, filteredPlain, sorted, sortedPlain);
    std::printf("sort-peak %lld\nsort-left %lld\nnote-bytes %lld\n", static_cast<long long>(probe.peakBytes()),
                static_cast<long long>(probe.residentAfterBytes()), static_cast<long long>(noteBytes));
    return 0;
}

// The reference, in a process of its own (plainactions.h).
int plainChild(const QStringList& a)
{
    const double seconds = runPlainAction(a[0].toInt(), a[1], a[2], a[3], a[4].toInt(), a[5].toInt());
    std::printf("commit %.6f\n", seconds);
    return 0;
}
}

bool isWindowActionChild(int argc, char* argv[])
{
    return std::any_of(argv + 1, argv + argc, [](const char* a) {
        return QLatin1String(a) == kProgramChild || QLatin1String(a) == kPlainActionChild;
    });
}

int runWindowActionChild(int argc, char* argv[])
{
    const bool program = std::any_of(argv + 1, argv + argc, [](const char* a) { return QLatin1String(a) == kProgramChild; });
    if (program && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = program ? std::make_unique<QApplication>(argc, argv)
                                                          : std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(program ? kProgramChild : kPlainActionChild);
    args = args.mid(at + 1);
    if (args.size() < (program ? 7 : 6) || kActions.count(args[3]) == 0)
        return fail(QStringLiteral("unknown arguments: %1").arg(args.join(QLatin1Char(' '))));
    try {
        if (!program)
            return plainChild(args);
        return kActions.at(args[3]) == Action::Browse ? browseChild(args) : programChild(args);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

namespace {
// SQL on the server's file, beside the server: one number, or -1.
qint64 countOnFile(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    const qint64 n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// The wide table with a row version, as ASE tables an editor meets often have. The rows
// get their version here, as the test server keeps it (tdsserver/schema.cpp: the file's
// counter as 8 bytes, most significant first), which it would otherwise give each row
// with a statement of its own as it starts: minutes for a million rows.
QString makeTable(const QString& path, const QString& table, int rows)
{
    if (QString e = makeWideTable(path, table, rows); !e.isEmpty())
        return e;
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const QByteArray sql = QStringLiteral("ALTER TABLE [%1] ADD COLUMN ts TIMESTAMP;"
                                          "CREATE TABLE IF NOT EXISTS _orvantis_state(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                                          // the server's next versions past every one made here
                                          "INSERT OR REPLACE INTO _orvantis_state VALUES('timestamp', %2);"
                                          "BEGIN;").arg(table).arg(quint64(1) << 33).toUtf8();
    char* error = nullptr;
    QString text;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
        text = QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    sqlite3_stmt* st = nullptr;
    const QByteArray update = QStringLiteral("UPDATE [%1] SET ts = ? WHERE id = ?").arg(table).toUtf8();
    if (text.isEmpty() && sqlite3_prepare_v2(db, update.constData(), -1, &st, nullptr) == SQLITE_OK) {
        // Each table's versions apart from the other's: the big table's start past the small one's.
        const quint64 base = table == kBig ? quint64(1) << 32 : 0;
        for (qint64 id = 1; id <= rows && text.isEmpty(); ++id) {
            unsigned char bytes[8];
            quint64 v = base + quint64(id);
            for (int k = 7; k >= 0; --k, v >>= 8)
                bytes[k] = static_cast<unsigned char>(v & 0xff);
            sqlite3_bind_blob(st, 1, bytes, 8, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, id);
            if (sqlite3_step(st) != SQLITE_DONE)
                text = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, text.isEmpty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return text;
}

struct Run {
    std::map<QString, double> values;
    QString error;
};

Run runChild(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Run run;
    if (!child.waitForFinished(1800000)) {
        child.kill();
        child.waitForFinished();
        run.error = QStringLiteral("%1 did not end").arg(arguments.join(QLatin1Char(' ')));
        return run;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (line.startsWith("error "))
            run.error = QString::fromUtf8(line.mid(6));
        else if (space > 0)
            run.values[QString::fromUtf8(line.left(space))] = line.mid(space + 1).toDouble();
    }
    if (run.error.isEmpty() && (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0))
        run.error = QStringLiteral("%1 ended with code %2").arg(arguments.join(QLatin1Char(' '))).arg(child.exitCode());
    return run;
}

// The tables sorted, searched and filtered, with their rows: the delete's big table where
// a size is its own (as it stands before each round's deletes), one of its own otherwise.
std::vector<std::pair<QString, int>> browseTables(const WindowActionsOptions& o)
{
    std::vector<std::pair<QString, int>> tables;
    for (int rows : o.browseRows.isEmpty() ? QList<int>{o.bigRows} : o.browseRows) {
        const QString table = rows == o.bigRows ? kBig : QStringLiteral("browse%1").arg(rows);
        if (std::none_of(tables.begin(), tables.end(), [&](const auto& t) { return t.first == table; }))
            tables.emplace_back(table, rows);
    }
    return tables;
}

// What the user may wait for a sort, a find step or a filter to idle: 0.3 s on a million
// rows, a second on three million; no goal at other sizes.
std::optional<double> browseGoal(int rows)
{
    if (rows == 1000000)
        return 0.3;
    if (rows == 3000000)
        return 1.0;
    return std::nullopt;
}

// The sort's peak over the resident set before it, against the sorted column as text
// (the index a sort by text builds grows with it); and what stays resident after it.
void sortMemory(Report& report, const QString& rows, const std::vector<std::map<QString, double>>& runs)
{
    std::vector<double> peak, left;
    double text = 0;
    for (const auto& run : runs) {
        peak.push_back(run.at(QStringLiteral("sort-peak")));
        left.push_back(run.at(QStringLiteral("sort-left")));
        text = run.at(QStringLiteral("note-bytes"));
    }
    if (peak.empty() || text <= 0)
        return;
    const double mine = median(peak);
    report.figures << Figure{QStringLiteral("window: sort %1 rows by note, peak memory over the resident set before").arg(rows),
                             megabytes(qint64(text)) + QStringLiteral(" (the note column as text)"), megabytes(qint64(mine)),
                             // What the sort adds, not the goal: the whole program's peak after a
                             // sort against all the data as text is the real-driver measure's.
                             times(mine / text), QStringLiteral("-"), QStringLiteral("-")};
    const auto [low, high] = std::minmax_element(peak.begin(), peak.end());
    report.notes << QStringLiteral("sort %1 rows by note: peak over the resident set before, %2 runs: min %3, max %4; "
                                   "still resident after it: %5 (median)")
                        .arg(rows)
                        .arg(peak.size())
                        .arg(megabytes(qint64(*low)), megabytes(qint64(*high)), megabytes(qint64(median(left))));
}

struct Samples {
    std::vector<double> commit, idle, plain;
    QStringList sent;   // the program's statements before its COMMIT, the last run's
};
}

void benchWindowActions(Report& report, const WindowActionsOptions& o, const QProcessEnvironment& environment)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvantis-actions-XXXXXX"));
    const QString path = shm.filePath(QStringLiteral("actions.db"));
    const std::vector<std::pair<QString, int>> browsed = browseTables(o);
    std::vector<std::pair<QString, int>> made{{kSmall, 2 * o.rows}, {kBig, o.bigRows}};
    std::copy_if(browsed.begin(), browsed.end(), std::back_inserter(made), [](const auto& t) { return t.first != kBig; });
    for (const auto& [table, rows] : made) {
        const QString made = shm.isValid() ? makeTable(path, table, rows) : shm.errorString();
        report.check(made.isEmpty(), QStringLiteral("window actions: making %1: %2").arg(table, made));
        if (!made.isEmpty())
            return;
    }
    TdsServer server;
    TdsServer::Options options;
    options.databases = {{kDatabase, path}};
    options.lockScheme = QStringLiteral("datarows");
    if (!server.start(options)) {
        report.check(false, QStringLiteral("window actions: %1").arg(server.error()));
        return;
    }
    const QString port = QString::number(server.port());
    std::map<QString, Samples> samples;
    std::map<QString, std::vector<std::map<QString, double>>> memory;   // the browse runs' readings, by table
    const int warmUp = o.repeats > 1 ? 1 : 0;
    int deletedByProgram = 0, deletedByPlain = 0;
    for (int round = 0; round < warmUp + o.repeats; ++round) {
        for (const auto& [table, size] : browsed) {
            const Run run = runChild({kProgramChild, port, kDatabase, table, QStringLiteral("browse"), QString::number(o.rows),
                                      QString::number(round), server.wireLogPath()},
                                     environment);
            report.check(run.error.isEmpty(), QStringLiteral("window actions, sort, find, filter on %1: %2").arg(table, run.error));
            if (!run.error.isEmpty())
                return;
            if (round >= warmUp)
                memory[table].push_back(run.values);
            for (const char* what : {"sort", "find", "filter"}) {
                if (round < warmUp)
                    break;
                Samples& s = samples[QStringLiteral("%1 %2").arg(QLatin1String(what), table)];
                s.idle.push_back(run.values.at(QLatin1String(what)));
                s.plain.push_back(run.values.at(QLatin1String(what) + QLatin1String("-plain")));
            }
        }
        for (const QString& name : {QStringLiteral("paste"), QStringLiteral("undo"), QStringLiteral("delete")}) {
            const bool big = name == QLatin1String("delete");
            const QString table = big ? kBig : kSmall;
            // The program works on the grid's first rows, the reference on others alike.
            const int plainFirst = big ? o.bigRows - deletedByPlain - o.rows + 1 : o.rows + 1;
            const QStringList program{kProgramChild, port, kDatabase, table, name, QString::number(o.rows),
                                      QString::number(round), server.wireLogPath()};
            const QStringList plain{kPlainActionChild, port, kDatabase, table, name, QString::number(o.rows),
                                    QString::number(plainFirst)};
            Run ours, theirs;
            for (int turn = 0; turn < 2; ++turn) {   // a different one first each round
                if ((turn + round) % 2 == 1) {
                    theirs = runChild(plain, environment);
                    deletedByPlain += big ? o.rows : 0;
                    continue;
                }
                ours = runChild(program, environment);
                deletedByProgram += big ? o.rows : 0;
                const QString landed = name == QLatin1String("paste")
                    ? QStringLiteral("SELECT count(*) = %1 FROM acts WHERE note LIKE 'pasted %2/%'").arg(o.rows).arg(round)
                    : name == QLatin1String("undo")
                    ? QStringLiteral("SELECT count(*) = %1 FROM acts WHERE id <= %1").arg(o.rows)
                    : QStringLiteral("SELECT count(*) = 0 FROM big WHERE id <= %1").arg(deletedByProgram);
                report.check(!ours.error.isEmpty() || countOnFile(path, landed) == 1,
                             QStringLiteral("window actions, %1: the server's file does not hold what it should (%2)")
                                 .arg(name, landed));
            }
            report.check(ours.error.isEmpty(), QStringLiteral("window actions, %1: %2").arg(name, ours.error));
            report.check(theirs.error.isEmpty(), QStringLiteral("window actions, %1 reference: %2").arg(name, theirs.error));
            if (!ours.error.isEmpty() || !theirs.error.isEmpty())
                return;
            report.check(countOnFile(path, QStringLiteral("SELECT count(*) FROM big")) == o.bigRows - deletedByProgram - deletedByPlain,
                         QStringLiteral("window actions, %1: the big table has not the rows it should").arg(name));
            if (round < warmUp)
                continue;
            Samples& s = samples[name];
            s.commit.push_back(ours.values["commit"]);
            s.idle.push_back(ours.values["idle"]);
            s.plain.push_back(theirs.values["commit"]);
            s.sent.clear();
            for (const auto& [key, value] : ours.values)
                if (key.startsWith(QLatin1String("sent-")))
                    s.sent << QStringLiteral("%1 %2").arg(value).arg(key.mid(5).toUpper());
        }
    }
    const QString n = QLocale::c().toString(o.rows), big = QLocale::c().toString(o.bigRows);
    const auto figure = [&](const QString& what, const QString& reference, const Samples& s, double goal, bool toIdle) {
        const double ref = median(s.plain);
        for (bool idle : {false, true}) {
            const double mine = median(idle ? s.idle : s.commit);
            const bool target = idle == toIdle;
            report.figures << Figure{QStringLiteral("window: %1, %2").arg(what, idle ? QStringLiteral("key to idle")
                                                                                     : QStringLiteral("key to COMMIT")),
                                     seconds(ref) + QStringLiteral(" (%1)").arg(reference), seconds(mine), times(mine / ref),
                                     target ? QStringLiteral("<= %1x").arg(goal) : QStringLiteral("-"),
                                     target ? met(mine <= goal * ref) : QStringLiteral("-")};
        }
        report.samples(QStringLiteral("%1, key to COMMIT").arg(what), s.commit);
        report.samples(QStringLiteral("%1, key to idle").arg(what), s.idle);
        report.samples(QStringLiteral("%1, reference (%2)").arg(what, reference), s.plain);
        report.notes << QStringLiteral("%1: the program sent %2 before its COMMIT").arg(what, s.sent.join(QLatin1String(", ")));
    };
    figure(QStringLiteral("paste %1 rows").arg(n), QStringLiteral("bare UPDATEs"), samples["paste"], 1.2, false);
    figure(QStringLiteral("take back a %1-row delete").arg(n), QStringLiteral("bare INSERTs"), samples["undo"], 1.2, false);
    figure(QStringLiteral("delete %1 of %2 rows").arg(n, big), QStringLiteral("bare DELETEs"), samples["delete"], 2, true);
    const auto browsing = [&](const QString& what, const QString& reference, const Samples& s, std::optional<double> goal) {
        const double ref = median(s.plain), mine = median(s.idle);
        report.figures << Figure{QStringLiteral("window: %1, to idle").arg(what), seconds(ref) + QStringLiteral(" (%1)").arg(reference),
                                 seconds(mine), times(mine / ref),
                                 goal ? QStringLiteral("<= %1").arg(seconds(*goal)) : QStringLiteral("-"),
                                 goal ? met(mine <= *goal) : QStringLiteral("-")};
        report.samples(QStringLiteral("%1, to idle").arg(what), s.idle);
        report.samples(QStringLiteral("%1, reference (%2)").arg(what, reference), s.plain);
    };
    for (const auto& [table, size] : browsed) {
        const QString rows = QLocale::c().toString(size), at = QLatin1Char(' ') + table;
        const std::optional<double> goal = browseGoal(size);
        browsing(QStringLiteral("sort %1 rows by note (heading click)").arg(rows), QStringLiteral("std::stable_sort"),
                 samples[QStringLiteral("sort") + at], goal);
        browsing(QStringLiteral("find step over %1 rows (Find next)").arg(rows), QStringLiteral("QString::contains scan"),
                 samples[QStringLiteral("find") + at], goal);
        browsing(QStringLiteral("filter %1 rows (only matching rows)").arg(rows), QStringLiteral("QString::contains scan"),
                 samples[QStringLiteral("filter") + at], goal);
        sortMemory(report, rows, memory[table]);
    }
}
