#include "realchildren.h"

#include "measure.h"
#include "plainodbc.h"

#include "appfixture.h"
#include "modelcolumns.h"

#include "app/application.h"
#include "connection/connectionstring.h"
#include "dataaccess/connectionattributes.h"
#include "editor/datagrid.h"
#include "editor/form3.h"
#include "style/pushbutton.h"
#include "tables/form2.h"
#include "tables/tablelist.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {
const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("secret");

void print(const char* name, double value)
{
    std::printf("%s %.6f\n", name, value);
}

void print(const char* name, qint64 value)
{
    std::printf("%s %lld\n", name, static_cast<long long>(value));
}

int fail(const QString& why)
{
    std::printf("error %s\n", qPrintable(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 1;
}

int openChild(const QString& port, const QString& database, const QString& table)
{
    AppFixture fx;
    if (!startInTheChooser(fx, port, database))
        return fail(QStringLiteral("the chooser was not shown"));
    Form2& chooser = fx.app->form2();
    const QList<QListWidgetItem*> found = chooser.List1->findItems(table, Qt::MatchExactly);
    if (found.isEmpty())
        return fail(QStringLiteral("the chooser does not list %1").arg(table));
    chooser.List1->setCurrentItem(found.first());
    chooser.List1->setFocus();
    QCoreApplication::processEvents();
    const qint64 atChooser = residentBytes();
    Form3& editor = fx.app->form3();
    PaintWatch gridPainted(insideOf(editor.DataGrid1->viewport()));

    const auto start = BenchClock::now();
    const double cpu = processCpuSeconds();
    chooser.PushButton3->click();                     // "Next >": the table is read before this returns
    gridPainted.reset();                              // the rows' paint, not an earlier one
    const bool painted = gridPainted.wait();
    const double seconds = secondsSince(start);
    const double cpuSeconds = processCpuSeconds() - cpu;
    if (!painted)
        return fail(QStringLiteral("the grid was never painted"));
    if (!fx.fake.boxes.isEmpty())
        return fail(QStringLiteral("a message: %1").arg(fx.fake.boxes.first().text));
    print("seconds", seconds);
    print("cpu", cpuSeconds);
    print("chooser", atChooser);
    print("peak", peakResidentBytes());
    print("resident", residentBytes());
    print("rows", qint64(editor.DataGrid1->model() ? editor.DataGrid1->model()->rowCount() : -1));
    // Then the rows sorted by the note column, as its heading's click sorts them: the
    // program's high-water mark from then on, and what it keeps once the sort is done.
    QAbstractItemModel* model = editor.DataGrid1->model();
    const int note = model ? columnOf(model, QStringLiteral("note")) : -1;
    if (note < 0)
        return fail(QStringLiteral("the grid has no note column"));
    model->sort(note, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    print("sorted-peak", peakResidentBytes());
    print("sorted-resident", residentBytes());
    return 0;
}

int plainChild(const QString& port, const QString& database, const QString& table)
{
    const auto start = BenchClock::now();
    const double cpu = processCpuSeconds();
    FetchLoopResult result;
    {
        PlainConnection cn(testServerOdbcString(port.toInt(), database));
        result = plainBlockLoop(cn.handle(), QStringLiteral("SELECT * FROM [%1]").arg(table));
    }
    print("seconds", secondsSince(start));
    print("cpu", processCpuSeconds() - cpu);
    print("rows", result.rows);
    print("text", result.textBytes);
    print("peak", peakResidentBytes());
    return 0;
}

int tablesChild(const QString& port, const QString& database, int listed)
{
    AppFixture fx;
    if (!startInTheChooser(fx, port, database))   // the load's fill warms the server and the driver
        return fail(QStringLiteral("the chooser was not shown"));
    Form2& chooser = fx.app->form2();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line) && line == "f5") {
        PaintWatch listPainted(insideOf(chooser.List1->viewport()));
        const auto start = BenchClock::now();
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(&chooser, &f5);   // the list is filled again before this returns
        listPainted.reset();
        const bool painted = listPainted.wait();
        const double seconds = secondsSince(start);
        if (!painted)
            return fail(QStringLiteral("the list was never painted"));
        if (chooser.List1->count() != listed || !fx.fake.boxes.isEmpty())
            return fail(QStringLiteral("the chooser listed %1 of %2 tables").arg(chooser.List1->count()).arg(listed));
        print("seconds", seconds);
        std::fflush(stdout);
    }
    return 0;
}
}

bool startInTheChooser(AppFixture& fx, const QString& port, const QString& database)
{
    fx.storeDetails(QStringLiteral("127.0.0.1"), port, kUser, kPassword, database);
    PaintWatch chooserPainted([&fx](QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        return w && fx.app && fx.app->chooserLoaded() && w->window() == &fx.app->form2();
    });
    fx.restart().start();
    return chooserPainted.wait() && fx.app->chooserLoaded() && fx.app->form2().isVisible();
}

bool isRealChild(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == kOpenChild || a == kPlainChild || a == kTablesChild)
            return true;
    }
    return false;
}

QString testServerOdbcString(int port, const QString& database)
{
    const QString provider = BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(port), kUser,
                                                   kPassword, database);
    return dataaccess::OdbcLogin::fromProviderString(provider).odbcConnectionString();
}

int runRealChild(int argc, char* argv[])
{
    const bool windows = std::none_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--plain-child") == 0; });
    if (windows && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = windows ? std::make_unique<QApplication>(argc, argv)
                                                          : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto at = [&args](const QString& flag) { return args.indexOf(flag); };
    try {
        if (const qsizetype i = at(kOpenChild); i >= 0 && i + 3 < args.size())
            return openChild(args[i + 1], args[i + 2], args[i + 3]);
        if (const qsizetype i = at(kPlainChild); i >= 0 && i + 3 < args.size())
            return plainChild(args[i + 1], args[i + 2], args[i + 3]);
        if (const qsizetype i = at(kTablesChild); i >= 0 && i + 3 < args.size())
            return tablesChild(args[i + 1], args[i + 2], args[i + 3].toInt());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return fail(QStringLiteral("unknown arguments: %1").arg(args.join(QLatin1Char(' '))));
}
