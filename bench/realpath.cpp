#include "realpath.h"

#include "benchdata.h"
#include "plainodbc.h"
#include "realchildren.h"
#include "tdsserver.h"
#include "wholeactions.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/recordset.h"
#include "dataaccess/statement.h"
#include "editor/opentable.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using dataaccess::Connection;
using dataaccess::RecordSet;

void openAsTheChooserDoes(Connection& cn, const QString& connectionString)
{
    cn.setCommandTimeout(cn.limits().openSeconds);
    cn.setConnectionTimeout(cn.limits().openSeconds);
    cn.open(connectionString);
}

namespace {
const QString kUser = QStringLiteral("sa");
const QString kPassword = QStringLiteral("secret");
const QString kDatabase = QStringLiteral("bench");

// The child's report on stdout: one line per figure, note or failed check, fields
// apart by tabs (which the texts never hold).
const QString kFigure = QStringLiteral("figure");
const QString kNote = QStringLiteral("note");
const QString kFailure = QStringLiteral("failure");

QString field(QString s)
{
    return s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void write(QTextStream& out, const Report& report)
{
    for (const Figure& f : report.figures) {
        out << kFigure;
        for (const QString& s : {f.measure, f.reference, f.ours, f.ratio, f.target, f.met})
            out << '\t' << field(s);
        out << '\n';
    }
    for (const QString& n : report.notes)
        out << kNote << '\t' << field(n) << '\n';
    for (const QString& f : report.failures)
        out << kFailure << '\t' << field(f) << '\n';
    out.flush();
}

// Reads back what write() wrote; false for a line it does not know.
bool read(const QByteArray& output, Report& report)
{
    for (const QByteArray& raw : output.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (parts[0] == kFigure && parts.size() == 7)
            report.figures << Figure{parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]};
        else if (parts[0] == kNote && parts.size() == 2)
            report.notes << parts[1];
        else if (parts[0] == kFailure && parts.size() == 2)
            report.failures << parts[1];
        else
            return false;
    }
    return true;
}

// The record set's values in the digest's order, as UTF-8: what the fetch loop read as
// SQL_C_CHAR through the same driver, if every value was kept as it came.
quint64 recordSetDigest(const RecordSet& rs)
{
    CellDigest digest;
    for (int r = 0; r < rs.rowCount(); ++r) {
        for (int c = 0; c < rs.fieldCount(); ++c) {
            const QVariant v = rs.value(r, c);
            if (!v.isValid()) {
                digest.addNull();
                continue;
            }
            const QByteArray text = v.toString().toUtf8();
            digest.add(text.constData(), size_t(text.size()));
        }
    }
    return digest.value();
}

// A child's "name value" lines; an "error" line, or none at all, is a failed check.
struct ChildFigures {
    QMap<QString, double> values;
    QString error;
    double operator[](const QString& name) const { return values.value(name, -1); }
};

ChildFigures readFigures(const QByteArray& output)
{
    ChildFigures f;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QString name = QString::fromUtf8(line.left(space));
        if (name == QLatin1String("error"))
            f.error = QString::fromUtf8(line.mid(space + 1));
        else
            f.values[name] = line.mid(space + 1).toDouble();
    }
    return f;
}

// Rounds of a measure: one to warm up, then the counted ones. A single run (the smoke
// run, whose timings mean nothing) is counted without a warm-up.
int warmUpRounds(int repeats)
{
    return repeats > 1 ? 1 : 0;
}

// The longest any one child may take: far more than a run takes, so that a hung server
// or child ends the bench instead of holding it.
constexpr int kChildMilliseconds = 600000;

ChildFigures runChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildFigures f;
    if (!child.waitForFinished(kChildMilliseconds)) {
        child.kill();
        child.waitForFinished();
        f.error = QStringLiteral("the child %1 did not end").arg(arguments.join(QLatin1Char(' ')));
        return f;
    }
    f = readFigures(child.readAllStandardOutput());
    if (f.error.isEmpty() && (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0))
        f.error = QStringLiteral("the child %1 ended with code %2").arg(arguments.join(QLatin1Char(' '))).arg(child.exitCode());
    return f;
}

// FreeTDS's own command-line client, set up as the program sets up its connection:
// TDS 5.0, client charset UTF-8, the same packet size.
class Tsql {
public:
    explicit Tsql(const QTemporaryDir& work)
        : m_conf(work.filePath(QStringLiteral("freetds.conf")))
    {
        QFile f(m_conf);
        if (f.open(QIODevice::WriteOnly))
            f.write("[global]\n\ttds version = 5.0\n\tclient charset = UTF-8\n\tinitial block size = 8192\n");
    }
    // Runs `sql` in a fresh tsql; its output goes to `output` (the null device when empty).
    // The wall time from start to end, or -1 with the reason in *error.
    double run(int port, const QString& database, const QString& sql, const QString& output, QString* error) const
    {
        QProcess tsql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FREETDSCONF"), m_conf);
        tsql.setProcessEnvironment(env);
        tsql.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
        tsql.setStandardErrorFile(QProcess::nullDevice());
        const auto start = BenchClock::now();
        tsql.start(QStringLiteral("tsql"), {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                            QString::number(port), QStringLiteral("-U"), kUser, QStringLiteral("-P"),
                                            kPassword, QStringLiteral("-D"), database, QStringLiteral("-o"),
                                            QStringLiteral("q")});
        if (!tsql.waitForStarted(10000)) {
            *error = QStringLiteral("tsql did not start (freetds-bin): %1").arg(tsql.errorString());
            return -1;
        }
        tsql.write((sql + QStringLiteral("\ngo\nexit\n")).toUtf8());
        tsql.closeWriteChannel();
        if (!tsql.waitForFinished(kChildMilliseconds)) {
            tsql.kill();
            tsql.waitForFinished();
            *error = QStringLiteral("tsql did not end");
            return -1;
        }
        const double seconds = secondsSince(start);
        if (tsql.exitStatus() != QProcess::NormalExit || tsql.exitCode() != 0) {
            *error = QStringLiteral("tsql ended with code %1").arg(tsql.exitCode());
            return -1;
        }
        return seconds;
    }

private:
    QString m_conf;
};

qsizetype linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qsizetype n = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        n += chunk.count('\n');
    }
    return n;
}

QString spread(const QString& what, const std::vector<double>& s)
{
    if (s.empty())
        return what + QStringLiteral(": no runs");
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    return QStringLiteral("%1: median %2 of %3 runs (min %4, max %5)")
        .arg(what, seconds(median(s)))
        .arg(s.size())
        .arg(seconds(*lo), seconds(*hi));
}

// Once, not timed: the record set reads every value as the driver's text of it (floats
// as their shortest text), and sends its SELECT once.
void checkValues(Report& report, const TdsServer& server, const QString& label, const QString& sql, int rows)
{
    Connection cn;
    openAsTheChooserDoes(cn, BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(server.port()), kUser,
                                                   kPassword, kDatabase));
    CellDigest plainDigest;
    const FetchLoopResult checked = plainFetchDigest(cn.session()->dbc.get(), sql, plainDigest);
    report.check(checked.rows == rows, QStringLiteral("%1: the fetch loop read %2 of %3 rows").arg(label).arg(checked.rows).arg(rows));
    const auto selects = [&server, &sql] { return server.wireLog().filter(QStringLiteral("LANGUAGE ") + sql).size(); };
    const qsizetype before = selects();
    RecordSet rs;
    MemoryProbe memory;
    rs.open(sql, cn);
    memory.stop();
    report.notes << QStringLiteral("%1: the record set alone keeps %2 (heap), %3 of the data as text")
                        .arg(label, megabytes(memory.keptHeapBytes()))
                        .arg(times(double(memory.keptHeapBytes()) / double(checked.textBytes)));
    report.check(recordSetDigest(rs) == plainDigest.value(),
                 QStringLiteral("%1: the record set's values differ from the fetch loop's").arg(label));
    report.check(selects() - before == 1,
                 QStringLiteral("%1: the record set sent the SELECT %2 times").arg(label).arg(selects() - before));
}

// "Next >" in the chooser until the rows are painted, in a fresh program each run, against
// The TDS 5.0 test server over the file; false, with the failure reported, when it does
// not start.
bool startServer(TdsServer& server, const QString& path, const QString& label, Report& report)
{
    TdsServer::Options options;
    options.logins = {{kUser, kPassword}};
    options.databases = {{kDatabase, path}};
    if (server.start(options))
        return true;
    report.check(false, QStringLiteral("%1: the TDS server did not start: %2").arg(label, server.error()));
    return false;
}

// the plain block loop and tsql, each a fresh process too, in turn run by run.
void openThroughTheDriver(Report& report, const QTemporaryDir& work, int rows, LastColumn last, int repeats)
{
    const QString size = QLocale::c().toString(rows);
    const QString kind = last == LastColumn::Text ? QStringLiteral("with a text column") : QStringLiteral("no text column");
    const QString label = QStringLiteral("real driver, %1 rows %2").arg(size, kind);
    const QString path = work.filePath(QStringLiteral("ase_%1_%2.db").arg(rows).arg(int(last)));
    const QString table = QStringLiteral("t");
    const QString made = makeWideTable(path, table, rows, last);
    report.check(made.isEmpty(), QStringLiteral("%1: making the table: %2").arg(label, made));
    if (!made.isEmpty())
        return;
    TdsServer server;
    if (!startServer(server, path, label, report))
        return;
    const QString sql = selectStatement(table);
    checkValues(report, server, label, sql, rows);

    const Tsql tsql(work);
    QString error;
    const QString tsqlOutput = work.filePath(QStringLiteral("tsql.out"));
    tsql.run(server.port(), kDatabase, sql, tsqlOutput, &error);   // warms up, and shows it reads every row
    report.check(error.isEmpty() && linesOf(tsqlOutput) == rows + 1,
                 QStringLiteral("%1: tsql printed %2 lines for %3 rows %4").arg(label).arg(linesOf(tsqlOutput)).arg(rows).arg(error));
    QFile::remove(tsqlOutput);

    const QString port = QString::number(server.port());
    std::vector<double> ourTime, plainTime, tsqlTime, peak, growth, ourCpu, plainCpu, sortedPeak, sortKept;
    double text = 0;
    const int warmUp = warmUpRounds(repeats);
    for (int r = 0; r < repeats + warmUp; ++r) {
        ChildFigures ours, plain;
        double viaTsql = -1;
        for (int k = 0; k < 3; ++k) {   // a different one first each round
            switch ((k + r) % 3) {
            case 0:
                ours = runChild({kOpenChild, port, kDatabase, table});
                break;
            case 1:
                plain = runChild({kPlainChild, port, kDatabase, table});
                break;
            default:
                viaTsql = tsql.run(server.port(), kDatabase, sql, QString(), &error);
                break;
            }
        }
        report.check(ours.error.isEmpty() && plain.error.isEmpty() && error.isEmpty(),
                     QStringLiteral("%1: %2").arg(label, ours.error + plain.error + error));
        const int shown = int(ours[QStringLiteral("rows")]);
        report.check(shown == rows || shown == rows + 1, QStringLiteral("%1: the grid shows %2 rows").arg(label).arg(shown));
        report.check(plain[QStringLiteral("rows")] == rows,
                     QStringLiteral("%1: the plain loop read %2 rows").arg(label).arg(plain[QStringLiteral("rows")]));
        if (r < warmUp || !ours.error.isEmpty() || !plain.error.isEmpty() || viaTsql < 0)
            continue;
        text = plain[QStringLiteral("text")];
        ourTime.push_back(ours[QStringLiteral("seconds")]);
        plainTime.push_back(plain[QStringLiteral("seconds")]);
        tsqlTime.push_back(viaTsql);
        ourCpu.push_back(ours[QStringLiteral("cpu")]);
        plainCpu.push_back(plain[QStringLiteral("cpu")]);
        peak.push_back(ours[QStringLiteral("peak")]);
        sortedPeak.push_back(ours[QStringLiteral("sorted-peak")]);
        sortKept.push_back(ours[QStringLiteral("sorted-resident")] - ours[QStringLiteral("resident")]);
        growth.push_back(ours[QStringLiteral("peak")] - ours[QStringLiteral("chooser")]);
    }
    if (ourTime.empty())
        return;
    const double ours = median(ourTime), plain = median(plainTime), viaTsql = median(tsqlTime);
    report.figures << Figure{label + QStringLiteral(": Next to rows painted"),
                             seconds(plain) + QStringLiteral(" (plain block loop)"), seconds(ours), times(ours / plain),
                             QStringLiteral("<= 1.00x"), met(ours <= plain)};
    report.figures << Figure{label + QStringLiteral(": Next to rows painted"), seconds(viaTsql) + QStringLiteral(" (tsql)"),
                             seconds(ours), times(ours / viaTsql), QStringLiteral("<= 0.80x"), met(ours <= 0.8 * viaTsql)};
    const double top = median(peak), grown = median(growth);
    report.figures << Figure{label + QStringLiteral(": peak memory, whole program"),
                             megabytes(qint64(text)) + QStringLiteral(" (data as text)"), megabytes(qint64(top)),
                             times(top / text), QStringLiteral("<= 1.15x"), met(top <= 1.15 * text)};
    const double sortTop = median(sortedPeak);
    report.figures << Figure{label + QStringLiteral(": peak memory, whole program, after a sort by note"),
                             megabytes(qint64(text)) + QStringLiteral(" (data as text)"), megabytes(qint64(sortTop)),
                             times(sortTop / text), QStringLiteral("<= 1.30x"), met(sortTop <= 1.3 * text)};
    report.notes << QStringLiteral("%1: resident after the sort less before it (what the sort kept), median %2")
                        .arg(label, megabytes(qint64(median(sortKept))));
    report.figures << Figure{label + QStringLiteral(": peak memory over the chooser's"),
                             megabytes(qint64(text)) + QStringLiteral(" (data as text)"), megabytes(qint64(grown)),
                             times(grown / text), QStringLiteral("<= 1.10x"), met(grown <= 1.1 * text)};
    report.notes << spread(label + QStringLiteral(": Next to rows painted"), ourTime)
                 << spread(label + QStringLiteral(": plain block loop, connect to last row"), plainTime)
                 << spread(label + QStringLiteral(": tsql, whole process"), tsqlTime);
    report.notes << QStringLiteral("%1: CPU time of the process, median: Next to rows painted %2, plain block loop %3 "
                                   "(%4); the server's own is in neither")
                        .arg(label, seconds(median(ourCpu)), seconds(median(plainCpu)),
                             times(median(ourCpu) / median(plainCpu)));
    const auto [lo, hi] = std::minmax_element(peak.begin(), peak.end());
    report.notes << QStringLiteral("%1: peak memory of the program from %2 to %3; over the chooser's: median %4")
                        .arg(label, megabytes(qint64(*lo)), megabytes(qint64(*hi)), megabytes(qint64(grown)));
}

// F5 in the chooser over many tables, in one program kept running, against a fresh tsql
// running sp_tables, in turn.
void tableListThroughTheDriver(Report& report, const QTemporaryDir& work, int tables, int repeats)
{
    const QString label = QStringLiteral("real driver, F5 over %1 tables").arg(QLocale::c().toString(tables));
    const QString path = work.filePath(QStringLiteral("ase_tables.db"));
    const QString made = makeManyTables(path, tables);
    report.check(made.isEmpty(), QStringLiteral("%1: making the tables: %2").arg(label, made));
    if (!made.isEmpty())
        return;
    TdsServer server;
    if (!startServer(server, path, label, report))
        return;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  {kTablesChild, QString::number(server.port()), kDatabase, QString::number(listedOfManyTables(tables))});
    const auto readLine = [&program]() -> QByteArray {
        const auto start = BenchClock::now();
        while (!program.canReadLine() && secondsSince(start) < kChildMilliseconds / 1000.0)
            if (!program.waitForReadyRead(1000) && program.state() != QProcess::Running)
                break;
        return program.readLine().trimmed();
    };
    const QByteArray ready = readLine();
    report.check(ready == "ready", QStringLiteral("%1: the program said %2").arg(label, QString::fromUtf8(ready)));
    const Tsql tsql(work);
    QString error;
    std::vector<double> ourTime, tsqlTime;
    const int warmUp = warmUpRounds(repeats);
    for (int r = 0; ready == "ready" && r < repeats + warmUp; ++r) {
        const double viaTsql = tsql.run(server.port(), kDatabase, QStringLiteral("exec sp_tables"), QString(), &error);
        program.write("f5\n");
        const ChildFigures ours = readFigures(readLine());
        report.check(error.isEmpty() && ours.error.isEmpty() && ours[QStringLiteral("seconds")] >= 0,
                     QStringLiteral("%1: %2 %3").arg(label, error, ours.error));
        if (r >= warmUp && viaTsql >= 0 && ours[QStringLiteral("seconds")] >= 0) {
            tsqlTime.push_back(viaTsql);
            ourTime.push_back(ours[QStringLiteral("seconds")]);
        }
    }
    program.closeWriteChannel();
    if (!program.waitForFinished(30000))
        program.kill();
    if (ourTime.empty())
        return;
    const double ours = median(ourTime), viaTsql = median(tsqlTime);
    report.figures << Figure{label + QStringLiteral(": filled list painted"),
                             seconds(viaTsql) + QStringLiteral(" (tsql: exec sp_tables)"), seconds(ours),
                             times(ours / viaTsql), QStringLiteral("<= 1.50x"), met(ours <= 1.5 * viaTsql)};
    report.notes << spread(label + QStringLiteral(": F5 to the list painted"), ourTime)
                 << spread(label + QStringLiteral(": tsql, whole process"), tsqlTime);
}
}

int runRealPath(const RealPathOptions& o)
{
    QTemporaryDir work;
    Report report;
    if (!work.isValid()) {
        report.check(false, QStringLiteral("real driver: no temporary folder: %1").arg(work.errorString()));
    } else {
        const auto guarded = [&report](const QString& what, const std::function<void()>& body) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(what));
            try {
                body();
            } catch (const std::exception& e) {
                report.check(false, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
            }
        };
        for (int rows : o.rows) {
            const QList<LastColumn> tables = o.smoke ? QList<LastColumn>{LastColumn::Text}
                                                     : QList<LastColumn>{LastColumn::Text, LastColumn::Bit};
            for (LastColumn last : tables)
                guarded(QStringLiteral("real driver, open %1 rows").arg(rows),
                        [&] { openThroughTheDriver(report, work, rows, last, o.repeats); });
        }
        guarded(QStringLiteral("real driver, F5 over %1 tables").arg(o.tables),
                [&] { tableListThroughTheDriver(report, work, o.tables, o.repeats); });
    }
    QTextStream out(stdout);
    write(out, report);
    return report.failures.isEmpty() ? 0 : 1;
}

void benchRealPath(Report& report, const RealPathOptions& o, const QProcessEnvironment& environment)
{
    QStringList sizes;
    for (int rows : o.rows)
        sizes << QString::number(rows);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--real-path"), QStringLiteral("--real-rows"), sizes.join(QLatin1Char(',')),
                          QStringLiteral("--repeats"), QString::number(o.repeats), QStringLiteral("--tables"),
                          QString::number(o.tables)};
    if (o.smoke)
        arguments << QStringLiteral("--smoke");
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(10000)) {
        report.check(false, QStringLiteral("real driver: the child did not start: %1").arg(child.errorString()));
        return;
    }
    child.waitForFinished(-1);
    const bool readBack = read(child.readAllStandardOutput(), report);
    report.check(readBack, QStringLiteral("real driver: the child wrote lines the bench does not know"));
    report.check(child.exitStatus() == QProcess::NormalExit && (child.exitCode() == 0 || child.exitCode() == 1),
                 QStringLiteral("real driver: the child ended with status %1, code %2")
                     .arg(int(child.exitStatus()))
                     .arg(child.exitCode()));
}
