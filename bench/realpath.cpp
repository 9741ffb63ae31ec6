#include "realpath.h"

#include "benchdata.h"
#include "plainodbc.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "connection/dataaccess/connection.h"
#include "connection/dataaccess/recordset.h"
#include "connection/dataaccess/statement.h"
#include "editor/opentable.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>

using dataaccess::Connection;
using dataaccess::RecordSet;

void openAsTheChooserDoes(Connection& cn, const QString& connectionString)
{
    cn.setCommandTimeout(5000);
    cn.setConnectionTimeout(5000);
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

// The timed runs of one table, one sample per run.
struct OpenSamples {
    std::vector<double> refTime, wideTime, ourTime, readTime, refCpu, ourCpu, refPeak, ourPeak, ourKept, ourResident;
    qint64 textBytes = 0;
};

// One run of each, in turn on the same connection: the fetch loop, the fetch loop with
// text as UTF-16, and the record set's open.
void measureOnce(Report& report, Connection& cn, const QString& sql, int rows, OpenSamples& s)
{
    const SQLHDBC dbc = cn.session()->dbc.get();
    {
        MemoryProbe memory;
        const double cpu = processCpuSeconds();
        const auto start = BenchClock::now();
        const FetchLoopResult plain = plainFetchLoop(dbc, sql);
        s.refTime.push_back(secondsSince(start));
        s.refCpu.push_back(processCpuSeconds() - cpu);
        memory.stop();
        s.refPeak.push_back(double(memory.peakBytes()));
        s.textBytes = plain.textBytes;
        report.check(plain.rows == rows, QStringLiteral("real driver: the fetch loop read %1 of %2 rows").arg(plain.rows).arg(rows));
    }
    {
        const auto start = BenchClock::now();
        const qint64 read = plainFetchLoopUtf16(dbc, sql);
        s.wideTime.push_back(secondsSince(start));
        report.check(read == rows, QStringLiteral("real driver: the UTF-16 fetch loop read %1 of %2 rows").arg(read).arg(rows));
    }
    RecordSet rs;
    // As the editor shows it while a table opens; the last call comes as the last rows
    // are read, before the table is described.
    BenchClock::time_point lastRows;
    rs.setProgress([&lastRows](int) { lastRows = BenchClock::now(); });
    MemoryProbe memory;
    const double cpu = processCpuSeconds();
    const auto start = BenchClock::now();
    rs.open(sql, cn);
    s.ourTime.push_back(secondsSince(start));
    s.ourCpu.push_back(processCpuSeconds() - cpu);
    s.readTime.push_back(std::chrono::duration<double>(lastRows - start).count());
    memory.stop();
    s.ourPeak.push_back(double(memory.peakBytes()));
    s.ourKept.push_back(double(memory.keptHeapBytes()));
    s.ourResident.push_back(double(memory.residentAfterBytes()));
    report.check(rs.rowCount() == rows && rs.fieldCount() == 8,
                 QStringLiteral("real driver: the record set holds %1 rows, %2 columns").arg(rs.rowCount()).arg(rs.fieldCount()));
    report.check(rs.value(rows - 1, 0).toString() == QString::number(rows),
                 QStringLiteral("real driver: the last row's key reads %1").arg(rs.value(rows - 1, 0).toString()));
}

void reportOpen(Report& report, const QString& size, const OpenSamples& s)
{
    const double text = double(s.textBytes);
    const double ref = median(s.refTime), ours = median(s.ourTime);
    report.figures << Figure{QStringLiteral("real driver, open %1 rows: time").arg(size),
                             seconds(ref) + QStringLiteral(" (fetch loop)"), seconds(ours), times(ours / ref),
                             QStringLiteral("<= 1.20x"), met(ours / ref <= 1.2)};
    const double peak = median(s.ourPeak), kept = median(s.ourKept), resident = median(s.ourResident);
    report.figures << Figure{QStringLiteral("real driver, open %1 rows: peak memory").arg(size),
                             megabytes(s.textBytes) + QStringLiteral(" (data as text)"),
                             QStringLiteral("%1 (kept %2, resident after %3)")
                                 .arg(megabytes(qint64(peak)), megabytes(qint64(kept)), megabytes(qint64(resident))),
                             times(peak / text), QStringLiteral("<= 1.20x"), met(peak <= 1.2 * text)};
    report.samples(QStringLiteral("real driver: fetch loop, %1 rows").arg(size), s.refTime);
    report.samples(QStringLiteral("real driver: record set open, %1 rows").arg(size), s.ourTime);
    report.samples(QStringLiteral("real driver: fetch loop with text as UTF-16, %1 rows").arg(size), s.wideTime);
    const double read = median(s.readTime), wide = median(s.wideTime);
    report.notes << QStringLiteral("real driver, %1 rows: the fetch loop with text as UTF-16, as the record set must "
                                   "ask for it: %2 = %3 of the fetch loop; our open is %4 of it")
                        .arg(size, seconds(wide), times(wide / ref), times(ours / wide));
    report.notes << QStringLiteral("real driver, %1 rows: the rows read after %2 = %3 of the fetch loop; the table's "
                                   "description (catalog procedures) and the rest of the open take %4")
                        .arg(size, seconds(read), times(read / ref), seconds(ours - read));
    const double refCpu = median(s.refCpu), ourCpu = median(s.ourCpu);
    report.notes << QStringLiteral("real driver, %1 rows: CPU time of this process, open %2, fetch loop %3: %4")
                        .arg(size, seconds(ourCpu), seconds(refCpu), times(ourCpu / refCpu));
    report.notes << QStringLiteral("real driver, %1 rows: kept %2 of the text, resident after the open %3; "
                                   "the fetch loop's own peak %4")
                        .arg(size, times(kept / text), times(resident / text), times(median(s.refPeak) / text));
}

// The open of one table: the record set against the plain fetch loop on the same
// connection, interleaved run by run.
void openThroughTheDriver(Report& report, const QTemporaryDir& work, int rows, int repeats)
{
    const QString size = QLocale::c().toString(rows);
    const QString path = work.filePath(QStringLiteral("ase_%1.db").arg(rows));
    const QString table = QStringLiteral("t");
    const QString made = makeWideTable(path, table, rows);
    report.check(made.isEmpty(), QStringLiteral("real driver: making the %1-row table: %2").arg(size, made));
    if (!made.isEmpty())
        return;
    TdsServer server;
    TdsServer::Options options;
    options.logins = {{kUser, kPassword}};
    options.databases = {{kDatabase, path}};
    if (!server.start(options)) {
        report.check(false, QStringLiteral("real driver: the TDS server did not start: %1").arg(server.error()));
        return;
    }
    Connection cn;
    openAsTheChooserDoes(cn, BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(server.port()), kUser,
                                                   kPassword, kDatabase));
    const QString sql = selectStatement(table);

    // Once each unmeasured: the file in the page cache, the server, the driver and our
    // code warm, and every value compared between the two readings.
    CellDigest plainDigest;
    const FetchLoopResult checked = plainFetchDigest(cn.session()->dbc.get(), sql, plainDigest);
    report.check(checked.rows == rows, QStringLiteral("real driver: the fetch loop read %1 of %2 rows").arg(checked.rows).arg(rows));
    const auto selects = [&server, &sql] {
        return server.wireLog().filter(QStringLiteral("LANGUAGE ") + sql).size();
    };
    {
        const qsizetype before = selects();
        RecordSet warm;
        warm.open(sql, cn);
        report.check(recordSetDigest(warm) == plainDigest.value(),
                     QStringLiteral("real driver, %1 rows: the record set's values differ from the fetch loop's").arg(size));
        // One pass: no value made the reader read the table again.
        report.check(selects() - before == 1, QStringLiteral("real driver, %1 rows: the record set sent the SELECT %2 times")
                                                  .arg(size)
                                                  .arg(selects() - before));
    }
    OpenSamples samples;
    for (int r = 0; r < repeats; ++r)
        measureOnce(report, cn, sql, rows, samples);
    reportOpen(report, size, samples);
}
}

int runRealPath(const RealPathOptions& o)
{
    QTemporaryDir work;
    Report report;
    if (!work.isValid()) {
        report.check(false, QStringLiteral("real driver: no temporary folder: %1").arg(work.errorString()));
    } else {
        for (int rows : o.rows) {
            std::fprintf(stderr, "bench: real driver, open %d rows\n", rows);
            try {
                openThroughTheDriver(report, work, rows, o.repeats);
            } catch (const std::exception& e) {
                report.check(false, QStringLiteral("real driver, open %1 rows: %2").arg(rows).arg(QString::fromUtf8(e.what())));
            }
        }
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
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--real-path"), QStringLiteral("--real-rows"), sizes.join(QLatin1Char(',')),
                 QStringLiteral("--repeats"), QString::number(o.repeats)});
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
