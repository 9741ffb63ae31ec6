// The benchmark: each measure of the program against a reference doing the same job in
// the plainest way, in the same process, on SQLite databases reached through the ODBC
// driver name "FreeTDS"; and, in a child process, the open of a table through the real
// FreeTDS driver. See README.md for how to run it and what each figure means.
#include "benchdata.h"
#include "gridactions.h"
#include "measure.h"
#include "wholeactions.h"
#include "windowactions.h"
#include "plainodbc.h"
#include "realchildren.h"
#include "realpath.h"
#include "statementcount.h"

#include "appfixture.h"
#include "odbcredirect.h"

#include "app/application.h"
#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/connectionattributes.h"
#include "dataaccess/recordset.h"
#include "dataaccess/statement.h"
#include "connection/form1.h"
#include "editor/datagrid.h"
#include "editor/form3.h"
#include "editor/opentable.h"
#include "tables/form2.h"
#include "tables/sybasease.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using dataaccess::Connection;
using dataaccess::RecordSet;

namespace {
struct Options {
    QList<int> rows{100000, 1000000};
    QList<int> realRows{100000, 1000000};   // through the real driver
    int gridRows = 1000000;   // the table sorted, searched and pasted into
    int tables = 10000;
    int repeats = 5;
    int commits = 41;
    int startups = 11;
    bool smoke = false;
    bool actionsOnly = false;   // --actions: only the window's whole actions
    WindowActionsOptions actions;
};

QString connectionStringFor(const QString& path)
{
    return BuildConnectionString(QStringLiteral("localhost"), QStringLiteral("5000"), QStringLiteral("sa"),
                                 QString(), path);
}

QString odbcStringFor(const QString& path)
{
    return dataaccess::OdbcLogin::fromProviderString(connectionStringFor(path)).odbcConnectionString();
}

// The SQLite file at `path`, opened as the chooser opens a table's connection.
void openFile(Connection& cn, const QString& path)
{
    openAsTheChooserDoes(cn, connectionStringFor(path));
}

// 1 and 2: the record set's open against the plain fetch loop, its peak memory against
// the data as text, and the grid's first screen against the open.
void benchOpen(Report& report, const QTemporaryDir& work, int rows, const Options& o)
{
    const QString size = QLocale::c().toString(rows);
    const QString path = work.filePath(QStringLiteral("wide_%1.db").arg(rows));
    const QString table = QStringLiteral("t");
    const QString made = makeWideTable(path, table, rows);
    report.check(made.isEmpty(), QStringLiteral("making the %1-row table: %2").arg(size, made));
    if (!made.isEmpty())
        return;
    const QString sql = selectStatement(table);

    Connection cn;
    openFile(cn, path);
    const SQLHDBC dbc = cn.session()->dbc.get();

    // The editor as the program shows it: loaded and on screen before the table opens.
    AppFixture fx;
    Form3& editor = fx.app->form3();
    fx.app->showEditor();
    {
        PaintWatch shown(insideOf(&editor));
        report.check(shown.wait(), QStringLiteral("the editor window was never painted"));
    }
    PaintWatch gridPainted(insideOf(editor.DataGrid1->viewport()));

    // Once each unmeasured: the file in the page cache, the driver and our code warm.
    plainFetchLoop(dbc, sql);
    {
        RecordSet warm;
        warm.open(sql, cn);
    }

    std::vector<double> refTime, ourTime, gridTime, refPeak, ourPeak, ourKept;
    qint64 textBytes = 0;
    for (int r = 0; r < o.repeats; ++r) {
        {
            MemoryProbe memory;
            const auto start = BenchClock::now();
            const FetchLoopResult plain = plainFetchLoop(dbc, sql);
            refTime.push_back(secondsSince(start));
            memory.stop();
            refPeak.push_back(double(memory.peakBytes()));
            textBytes = plain.textBytes;
            report.check(plain.rows == rows, QStringLiteral("the fetch loop read %1 of %2 rows").arg(plain.rows).arg(rows));
        }
        auto rs = std::make_shared<RecordSet>();
        {
            MemoryProbe memory;
            const auto start = BenchClock::now();
            rs->open(sql, cn);
            ourTime.push_back(secondsSince(start));
            memory.stop();
            ourPeak.push_back(double(memory.peakBytes()));
            ourKept.push_back(double(memory.keptHeapBytes()));
        }
        report.check(rs->rowCount() == rows && rs->fieldCount() == 8,
                     QStringLiteral("the record set holds %1 rows, %2 columns").arg(rs->rowCount()).arg(rs->fieldCount()));
        report.check(rs->value(rows - 1, 0).toString() == QString::number(rows),
                     QStringLiteral("the last row's key reads %1").arg(rs->value(rows - 1, 0).toString()));

        // The grid: bind the open record set and wait for its first screen.
        gridPainted.reset();
        const auto start = BenchClock::now();
        editor.setDataSource(rs);
        const bool painted = gridPainted.wait();
        gridTime.push_back(secondsSince(start));
        // Every row of the table; a table that takes new rows adds an empty line for one.
        const int shown = editor.DataGrid1->model() ? editor.DataGrid1->model()->rowCount() : -1;
        report.check(painted && (shown == rows || shown == rows + 1),
                     QStringLiteral("the grid shows %1 rows of the %2-row table").arg(shown).arg(size));
        editor.setDataSource(nullptr);   // the grid lets the record set go; so does this loop
    }

    const double ref = median(refTime), ours = median(ourTime);
    report.figures << Figure{QStringLiteral("open %1 rows: time").arg(size),
                             seconds(ref) + QStringLiteral(" (fetch loop)"), seconds(ours), times(ours / ref),
                             QStringLiteral("<= 1.30x"), met(ours / ref <= 1.3)};
    const double peak = median(ourPeak);
    report.figures << Figure{QStringLiteral("open %1 rows: peak memory").arg(size),
                             megabytes(textBytes) + QStringLiteral(" (data as text)"),
                             QStringLiteral("%1 (kept %2)").arg(megabytes(qint64(peak)), megabytes(qint64(median(ourKept)))),
                             times(peak / double(textBytes)), QStringLiteral("<= 3.00x"),
                             met(peak <= 3.0 * double(textBytes))};
    const double grid = median(gridTime);
    report.figures << Figure{QStringLiteral("grid first screen, %1 rows").arg(size),
                             seconds(ours) + QStringLiteral(" (our open)"), seconds(grid),
                             QStringLiteral("%1%").arg(100 * grid / ours, 0, 'f', 2),
                             QStringLiteral("< 5% of open"), met(grid < 0.05 * ours)};
    report.samples(QStringLiteral("fetch loop, %1 rows").arg(size), refTime);
    report.samples(QStringLiteral("record set open, %1 rows").arg(size), ourTime);
    report.samples(QStringLiteral("grid first screen, %1 rows").arg(size), gridTime);
    report.notes << QStringLiteral("fetch loop's own peak memory, %1 rows (the driver's share): %2 = %3 of the text")
                        .arg(size, megabytes(qint64(median(refPeak))), times(median(refPeak) / double(textBytes)));
}

// 3: the table enumeration against a plain SQLTables loop; both open their own connection.
void benchTables(Report& report, const QTemporaryDir& work, const Options& o)
{
    const QString size = QLocale::c().toString(o.tables);
    const QString path = work.filePath(QStringLiteral("tables.db"));
    const QString made = makeManyTables(path, o.tables);
    report.check(made.isEmpty(), QStringLiteral("making %1 tables: %2").arg(size, made));
    if (!made.isEmpty())
        return;
    AppFixture fx;
    Form1& f1 = fx.app->form1();
    f1.Text1->setText(QStringLiteral("localhost"));
    f1.Text2->setText(QStringLiteral("5000"));
    f1.Text3->setText(QStringLiteral("sa"));
    f1.Text5->setText(path);
    Form2& chooser = fx.app->form2();   // its load fills the list once: the warm-up
    chooser.show();
    {
        PaintWatch shown(insideOf(&chooser));
        report.check(shown.wait(), QStringLiteral("the chooser was never painted"));
    }
    {
        PlainConnection warm(odbcStringFor(path));
        plainTablesLoop(warm.handle());
    }
    const int expected = listedOfManyTables(o.tables);
    std::vector<double> refTime, ourTime;
    for (int r = 0; r < o.repeats; ++r) {
        {
            const auto start = BenchClock::now();
            PlainConnection cn(odbcStringFor(path));
            const int n = plainTablesLoop(cn.handle());
            refTime.push_back(secondsSince(start));
            report.check(n == o.tables, QStringLiteral("the SQLTables loop saw %1 of %2 tables").arg(n).arg(o.tables));
        }
        // As the chooser's load runs it: disabled while the list fills; done when the
        // filled list has been painted.
        chooser.setEnabled(false);
        const auto start = BenchClock::now();
        ListFills fills;
        AddTablesToSybaseASEListbox(*chooser.List1, fx.app->form1().details(), fx.app->windowContext(), fills);
        chooser.setEnabled(true);
        PaintWatch listPainted(insideOf(chooser.List1));   // not earlier: it sees every event
        const bool painted = listPainted.wait();
        ourTime.push_back(secondsSince(start));
        report.check(painted, QStringLiteral("the filled list was never painted"));
        report.check(chooser.List1->count() == expected && fx.fake.boxes.isEmpty(),
                     QStringLiteral("the chooser listed %1 of %2 tables").arg(chooser.List1->count()).arg(expected));
    }
    const double ref = median(refTime), ours = median(ourTime);
    report.figures << Figure{QStringLiteral("table list, %1 tables").arg(size),
                             seconds(ref) + QStringLiteral(" (SQLTables loop)"), seconds(ours), times(ours / ref),
                             QStringLiteral("none set"), QStringLiteral("-")};
    report.samples(QStringLiteral("SQLTables loop, %1 tables").arg(size), refTime);
    report.samples(QStringLiteral("AddTablesToSybaseASEListbox, %1 tables").arg(size), ourTime);
}

// 4: one committed row through the record set against a bare UPDATE on the same connection.
void benchCommit(Report& report, const QTemporaryDir& work, int rows, const Options& o)
{
    const QString path = work.filePath(QStringLiteral("wide_%1.db").arg(rows));   // made by benchOpen
    const QString table = QStringLiteral("t");
    Connection cn;
    openFile(cn, path);
    RecordSet rs;
    rs.open(selectStatement(table), cn);
    const int row = rows / 2;
    const qint64 id = row + 1;   // rows come in key order
    const qint64 otherId = id + 1;   // the reference writes a row the record set does not
    report.check(rs.value(row, 0).toString() == QString::number(id),
                 QStringLiteral("row %1 holds key %2").arg(row).arg(rs.value(row, 0).toString()));
    const SQLHDBC dbc = cn.session()->dbc.get();
    const QString bare = QStringLiteral("UPDATE [t] SET code = ? WHERE id = ?");

    std::vector<double> refTime, ourTime;
    StatementCount ourCount, refCount;
    QString last;
    for (int k = 0; k < o.commits; ++k) {
        const QString ours = QStringLiteral("edited %1").arg(k);
        const StatementCount before = statementsSoFar();
        auto start = BenchClock::now();
        const dataaccess::Outcome outcome = rs.updateRow(row, {{1, ours}});
        const double t = secondsSince(start);
        const StatementCount sent = statementsSoFar() - before;
        report.check(outcome == dataaccess::Outcome::Written, QStringLiteral("commit %1 was not written").arg(k));
        report.check(k == 0 || sent.describe() == ourCount.describe(),
                     QStringLiteral("commit %1 sent %2, the first %3").arg(k).arg(sent.describe(), ourCount.describe()));
        ourCount = sent;
        last = ours;

        const StatementCount refBefore = statementsSoFar();
        start = BenchClock::now();
        const SQLLEN changed = plainUpdate(dbc, bare, QStringLiteral("plain %1").arg(k), QString::number(otherId));
        const double tr = secondsSince(start);
        refCount = statementsSoFar() - refBefore;
        report.check(changed == 1, QStringLiteral("the bare UPDATE changed %1 rows").arg(changed));
        // The counter itself: the bare UPDATE is one statement and nothing else.
        report.check(refCount.updates == 1 && refCount.statements() == 1 && refCount.commits == 0,
                     QStringLiteral("the counter saw %1 for the bare UPDATE").arg(refCount.describe()));
        if (k > 0) {   // the first of each warms up
            ourTime.push_back(t);
            refTime.push_back(tr);
        }
    }
    const QString stored = readCode(path, table, id);
    report.check(stored == last, QStringLiteral("the table holds \"%1\", not the last value written").arg(stored));
    report.check(rs.value(row, 1).toString() == last, QStringLiteral("the record set does not show the written value"));

    const double ref = median(refTime), ours = median(ourTime);
    const QString size = QLocale::c().toString(rows);
    report.figures << Figure{QStringLiteral("commit one row (%1-row table): time").arg(size),
                             seconds(ref) + QStringLiteral(" (bare UPDATE)"), seconds(ours), times(ours / ref),
                             QStringLiteral("none set"), QStringLiteral("-")};
    const bool oneUpdate = ourCount.updates == 1 && ourCount.selects <= 1 && ourCount.otherSql == 0
                        && ourCount.catalog == 0;
    report.figures << Figure{QStringLiteral("commit one row: statements"), refCount.describe(), ourCount.describe(),
                             QStringLiteral("%1 / %2").arg(ourCount.statements()).arg(refCount.statements()),
                             QStringLiteral("1 UPDATE + read-back"), met(oneUpdate)};
    report.samples(QStringLiteral("bare UPDATE"), refTime);
    report.samples(QStringLiteral("RecordSet::updateRow"), ourTime);
}

// 5: start-up to the chooser on screen against a bare QWidget shown, in this process.
void benchStartUp(Report& report, const QTemporaryDir& work, const Options& o)
{
    const int tables = 20;
    const QString path = work.filePath(QStringLiteral("startup.db"));
    const QString made = makeManyTables(path, tables);
    report.check(made.isEmpty(), QStringLiteral("making the start-up database: %1").arg(made));
    if (!made.isEmpty())
        return;
    AppFixture fx;
    fx.storeDetails(QStringLiteral("localhost"), QStringLiteral("5000"), QStringLiteral("sa"), QString(), path);
    PaintWatch chooserPainted([&fx](QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        return w && fx.app && fx.app->chooserLoaded() && w->window() == &fx.app->form2();
    });
    std::unique_ptr<QWidget> plain;
    PaintWatch plainPainted([&plain](QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        return w && plain && w->window() == plain.get();
    });

    std::vector<double> refTime, ourTime;
    for (int r = 0; r <= o.startups; ++r) {   // the first of each warms up
        fx.app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        chooserPainted.reset();
        auto start = BenchClock::now();
        fx.restart().start();
        const bool painted = chooserPainted.wait();
        const double t = secondsSince(start);
        report.check(painted && fx.app->chooserLoaded() && fx.app->form2().isVisible()
                         && fx.app->form2().List1->count() == listedOfManyTables(tables),
                     QStringLiteral("start-up did not end with the filled chooser on screen"));

        plainPainted.reset();
        start = BenchClock::now();
        plain = std::make_unique<QWidget>();
        plain->resize(400, 300);
        plain->show();
        const bool shown = plainPainted.wait();
        const double tr = secondsSince(start);
        report.check(shown, QStringLiteral("the plain window was never painted"));
        plain.reset();
        if (r > 0) {
            ourTime.push_back(t);
            refTime.push_back(tr);
        }
    }
    fx.app.reset();
    const double ref = median(refTime), ours = median(ourTime);
    report.figures << Figure{QStringLiteral("start-up to the chooser shown"),
                             seconds(ref) + QStringLiteral(" (QWidget show)"), seconds(ours), times(ours / ref),
                             QStringLiteral("none set"), QStringLiteral("-")};
    report.samples(QStringLiteral("QWidget shown"), refTime);
    report.samples(QStringLiteral("Application::start to the chooser painted"), ourTime);
}

// 6: sorting, finding, filtering and pasting in the grid's model (gridactions.cpp), on
// the table the opens made where they made one of that size.
void benchGrid(Report& report, const QTemporaryDir& work, const Options& o)
{
    const QString path = work.filePath(QStringLiteral("wide_%1.db").arg(o.gridRows));
    const QString table = QStringLiteral("t");
    if (!QFileInfo::exists(path)) {
        const QString made = makeWideTable(path, table, o.gridRows);
        report.check(made.isEmpty(), QStringLiteral("making the %1-row table: %2").arg(o.gridRows).arg(made));
        if (!made.isEmpty())
            return;
    }
    Connection cn;
    openFile(cn, path);
    auto rs = std::make_shared<RecordSet>();
    rs->open(selectStatement(table), cn);
    report.check(rs->rowCount() == o.gridRows && rs->fieldCount() == 8,
                 QStringLiteral("the grid's record set holds %1 rows, %2 columns").arg(rs->rowCount()).arg(rs->fieldCount()));
    benchGridActions(report, rs, o.repeats);
    benchCsv(report, rs, work, o.repeats);
}

// A comma-separated list of table sizes of at least 10 rows; "none" for no table where
// `noneAllowed`.
bool sizes(const QString& text, const QString& option, bool noneAllowed, QList<int>* out, QString* error)
{
    out->clear();
    if (noneAllowed && text == QLatin1String("none"))
        return true;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 10) {
            *error = QStringLiteral("--%1 wants sizes of at least 10").arg(option);
            return false;
        }
        *out << n;
    }
    if (out->isEmpty()) {
        *error = QStringLiteral("--%1 wants at least one size").arg(option);
        return false;
    }
    return true;
}

bool parse(const QStringList& arguments, Options& o, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvantis benchmark: each measure against a reference run."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("Table sizes to open, comma-separated."),
                                  QStringLiteral("n,n"), QStringLiteral("100000,1000000"));
    const QCommandLineOption realRows(QStringLiteral("real-rows"),
                                      QStringLiteral("Table sizes to open through the real FreeTDS driver, or none."),
                                      QStringLiteral("n,n"), QStringLiteral("100000,1000000"));
    const QCommandLineOption gridRows(QStringLiteral("grid-rows"),
                                      QStringLiteral("Rows of the table sorted, searched and pasted into."),
                                      QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption tables(QStringLiteral("tables"), QStringLiteral("Tables to enumerate."),
                                    QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption repeats(QStringLiteral("repeats"), QStringLiteral("Runs of each open, enumeration and grid action."),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption commits(QStringLiteral("commits"), QStringLiteral("Committed rows (the first warms up)."),
                                     QStringLiteral("n"), QStringLiteral("41"));
    const QCommandLineOption startups(QStringLiteral("startups"), QStringLiteral("Start-ups, after one to warm up."),
                                      QStringLiteral("n"), QStringLiteral("11"));
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Tiny sizes, one run each: that everything runs, not how fast."));
    // Read by main() before anything else; listed here for --help and the parser.
    const QCommandLineOption realPath(QStringLiteral("real-path"),
                                      QStringLiteral("Only the opens through the real driver (--real-rows, --repeats), "
                                                     "reported as lines for the bench: what it runs in its child."));
    const QCommandLineOption actions(QStringLiteral("actions"),
                                     QStringLiteral("Only the whole actions through the editor window and the real "
                                                    "driver (--action-rows, --action-table, --browse-rows, --repeats)."));
    const QCommandLineOption actionRows(QStringLiteral("action-rows"),
                                        QStringLiteral("Rows pasted, deleted and taken back through the window."),
                                        QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption actionTable(QStringLiteral("action-table"),
                                         QStringLiteral("Rows of the table the window deletes from."),
                                         QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption browseRows(QStringLiteral("browse-rows"),
                                        QStringLiteral("Tables sorted, searched and filtered through the window, "
                                                       "comma-separated."),
                                        QStringLiteral("n,n"), QStringLiteral("1000000,3000000"));
    parser.addOptions({rows, realRows, gridRows, tables, repeats, commits, startups, smoke, realPath, actions,
                       actionRows, actionTable, browseRows});
    parser.process(arguments);   // --help and unknown options end the program here

    const auto number = [&](const QCommandLineOption& option, int minimum, int* value) {
        bool ok = false;
        const int n = parser.value(option).toInt(&ok);
        if (!ok || n < minimum) {
            *error = QStringLiteral("--%1 wants a number of at least %2").arg(option.names().first()).arg(minimum);
            return false;
        }
        *value = n;
        return true;
    };
    if (!sizes(parser.value(rows), QStringLiteral("rows"), false, &o.rows, error)
        || !sizes(parser.value(realRows), QStringLiteral("real-rows"), true, &o.realRows, error)
        || !sizes(parser.value(browseRows), QStringLiteral("browse-rows"), false, &o.actions.browseRows, error))
        return false;
    if (!number(gridRows, 10, &o.gridRows) || !number(tables, 1, &o.tables) || !number(repeats, 1, &o.repeats)
        || !number(commits, 2, &o.commits) || !number(startups, 1, &o.startups)
        || !number(actionRows, 1, &o.actions.rows) || !number(actionTable, 1, &o.actions.bigRows))
        return false;
    o.actionsOnly = parser.isSet(actions);
    o.actions.repeats = o.repeats;
    if (o.actions.bigRows < 4 * o.actions.rows * (o.actions.repeats + 1)) {
        *error = QStringLiteral("--action-table wants room for every run's deletes: 4 x rows x (repeats + 1)");
        return false;
    }
    if (parser.isSet(smoke)) {
        o.smoke = true;
        o.rows = {200, 2000};
        o.realRows = {2000};   // more than one block of rows
        o.gridRows = 2000;
        o.tables = 300;
        o.repeats = 1;
        o.commits = 3;
        o.startups = 1;
        o.actions = {20, 200, 1, {}};
    }
    return true;
}
}

int main(int argc, char* argv[])
{
    // --load SECONDS: editors sharing rows through the real driver, a minute by default.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0) {
            QCoreApplication qapp(argc, argv);
            return runLoad(std::atof(argv[i + 1]), 8);
        }
    }
    // A process the real-driver measures start for one run (realchildren.h, windowactions.h).
    if (isWindowActionChild(argc, argv))
        return runWindowActionChild(argc, argv);
    if (isRealChild(argc, argv))
        return runRealChild(argc, argv);
    // The child that opens tables through the real driver: no redirect, no windows.
    if (std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--real-path") == 0; })) {
        QCoreApplication app(argc, argv);
        Options o;
        QString error;
        if (!parse(QCoreApplication::arguments(), o, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        return runRealPath({o.realRows, o.repeats, o.tables, o.smoke});
    }
    // Offscreen unless told otherwise: the figures should not depend on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The environment as it came, for the child that uses the real driver.
    const QProcessEnvironment started = QProcessEnvironment::systemEnvironment();
    // Before the first ODBC call: "FreeTDS" is the SQLite driver for this process.
    const OdbcRedirect redirect(OdbcRedirect::Sqlite);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Options o;
    QString error;
    if (!parse(QApplication::arguments(), o, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(work.errorString()));
        return 2;
    }

    Report report;
    const auto run = [&report](const QString& what, const std::function<void()>& body) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(what));
        try {
            body();
        } catch (const std::exception& e) {
            report.failures << QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what()));
        }
    };
    if (o.actionsOnly || o.smoke)
        run(QStringLiteral("whole actions through the window"), [&] { benchWindowActions(report, o.actions, started); });
    if (!o.actionsOnly) {
        for (int rows : o.rows)
            run(QStringLiteral("open %1 rows").arg(rows), [&] { benchOpen(report, work, rows, o); });
        if (!o.realRows.isEmpty())
            run(QStringLiteral("real driver"), [&] { benchRealPath(report, {o.realRows, o.repeats, o.tables, o.smoke}, started); });
        run(QStringLiteral("enumerate %1 tables").arg(o.tables), [&] { benchTables(report, work, o); });
        const int commitRows = *std::min_element(o.rows.begin(), o.rows.end());
        run(QStringLiteral("commit rows"), [&] { benchCommit(report, work, commitRows, o); });
        run(QStringLiteral("start-up"), [&] { benchStartUp(report, work, o); });
        run(QStringLiteral("grid actions on %1 rows").arg(o.gridRows), [&] { benchGrid(report, work, o); });
    }
    QTextStream out(stdout);
    out << formatTable(report.figures) << '\n';
    out << "Medians of the runs; ratio = ours / reference. Memory: " << MemoryProbe::method()
        << "; kept = heap in use after the open less before (mallinfo2).\n"
        << "Statements: counted at the ODBC calls that send them (SQLExecDirect by first word, catalog calls,"
           " SQLEndTran), by wrappers in this executable around the driver manager's functions.\n";
    for (const QString& note : report.notes)
        out << "  " << note << '\n';
    if (!report.failures.isEmpty()) {
        out << "\nCHECKS FAILED:\n";
        for (const QString& f : report.failures)
            out << "  " << f << '\n';
        return 1;
    }
    out << "\nAll checks passed (rows read, lists filled, rows written); timings are not checked.\n";
    return 0;
}
