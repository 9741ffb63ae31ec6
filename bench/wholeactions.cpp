#include "wholeactions.h"

#include "editload.h"
#include "plainodbc.h"
#include "tdsserver.h"

#include "connection/connectionstring.h"
#include "dataaccess/connection.h"
#include "dataaccess/connectionattributes.h"
#include "dataaccess/limits.h"
#include "dataaccess/recordset.h"
#include "dataaccess/valuetext.h"
#include "editor/csvwriter.h"
#include "editor/editbuffer.h"
#include "editor/recordsetmodel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <cstdio>

using dataaccess::ActionResult;
using dataaccess::Connection;
using dataaccess::RecordSet;
using dataaccess::RowChange;

namespace {
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The plainest writer of the same bytes: stored values straight into a buffer, quoted by
// the same rules, written in the same chunks.
void plainCsv(const RecordSet& rs, QFile& out)
{
    QByteArray chunk;
    const auto text = [&chunk](const char* data, qsizetype size) {
        if (size == 0) {
            chunk += "\"\"";
            return;
        }
        bool quote = false;
        for (qsizetype i = 0; i < size && !quote; ++i)
            quote = data[i] == ',' || data[i] == '"' || data[i] == '\r' || data[i] == '\n';
        if (!quote) {
            chunk.append(data, size);
            return;
        }
        chunk += '"';
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] == '"')
                chunk += '"';
            chunk += data[i];
        }
        chunk += '"';
    };
    for (int c = 0; c < rs.fieldCount(); ++c) {
        if (c > 0)
            chunk += ',';
        const QByteArray name = rs.field(c).name.toUtf8();
        text(name.constData(), name.size());
    }
    chunk += "\r\n";
    for (int r = 0; r < rs.rowCount(); ++r) {
        for (int c = 0; c < rs.fieldCount(); ++c) {
            if (c > 0)
                chunk += ',';
            char buffer[dataaccess::kValueTextRoom];
            const dataaccess::CellRef cell = rs.cellText(r, c, buffer);
            if (cell.null)
                continue;
            if (rs.isBinaryColumn(c)) {
                const QByteArray hex = "0x" + QByteArray(cell.data, cell.size).toHex().toUpper();
                text(hex.constData(), hex.size());
            } else {
                text(cell.data, cell.size);
            }
        }
        chunk += "\r\n";
        if (chunk.size() >= (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
}

QString execSqlite(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char* error = nullptr;
    QString text;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        text = QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    sqlite3_close(db);
    return text;
}
}

void benchCsv(Report& report, const std::shared_ptr<RecordSet>& records, const QTemporaryDir& work, int repeats)
{
    EditBuffer edits;
    const RecordSetModel model(*records, edits);
    const QString ours = work.filePath(QStringLiteral("ours.csv"));
    const QString plain = work.filePath(QStringLiteral("plain.csv"));
    std::vector<double> ourTime, plainTime;
    for (int k = 0; k < repeats; ++k) {
        {
            QFile file(plain);
            file.open(QIODevice::WriteOnly);
            const auto start = BenchClock::now();
            plainCsv(*records, file);
            file.close();
            plainTime.push_back(secondsSince(start));
        }
        QFile file(ours);
        file.open(QIODevice::WriteOnly);
        const auto start = BenchClock::now();
        const QString error = writeCsv(model, file);
        file.close();
        ourTime.push_back(secondsSince(start));
        report.check(error.isEmpty(), QStringLiteral("CSV: %1").arg(error));
    }
    report.check(digestOf(ours) == digestOf(plain), QStringLiteral("CSV: the file differs from the plain loop's"));
    const double ref = median(plainTime), mine = median(ourTime);
    const QString size = QLocale::c().toString(records->rowCount());
    report.figures << Figure{QStringLiteral("save %1 rows as CSV").arg(size), seconds(ref) + QStringLiteral(" (plain loop)"),
                             seconds(mine), times(mine / ref), QStringLiteral("<= 1.5x"), met(mine <= 1.5 * ref)};
    report.samples(QStringLiteral("plain loop writing the CSV bytes, %1 rows").arg(size), plainTime);
    report.samples(QStringLiteral("writeCsv, %1 rows").arg(size), ourTime);
}

int runLoad(double seconds, int sessions)
{
    const dataaccess::Limits limits;   // the program's own
    QTextStream out(stdout);
    out << "| table | lock scheme | written | a second | conflicts | retried | deadlocks | lock time-outs | other | longest write |\n"
        << "|---|---|---|---|---|---|---|---|---|---|\n";
    bool ok = true;
    for (const char* scheme : {"datarows", "allpages"}) {
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("load.db"));
        const QString made = execSqlite(path, QStringLiteral(
            "create table counted(id int not null primary key, n int not null, ts timestamp);"
            "create table plain(id int not null primary key, n int not null);"
            "create table textual(id int not null primary key, n varchar(10) not null);"
            "create table varkeyed(code varchar(20) not null primary key, n int not null);"
            "create table longtext(id int not null primary key, n text null);"
            "with recursive k(i) as (select 1 union all select i + 1 from k where i < 20)"
            "  insert into counted(id, n) select i, 0 from k;"
            "insert into plain select id, n from counted; insert into textual select id, '0' from counted;"
            "insert into varkeyed select 'Code ' || id, 0 from counted; insert into longtext select id, '0' from counted;"));
        TdsServer server;
        TdsServer::Options options;
        options.databases = {{QStringLiteral("load"), path}};
        options.lockScheme = QLatin1String(scheme);
        if (!made.isEmpty() || !server.start(options)) {
            out << "cannot start: " << made << server.error() << "\n";
            return 1;
        }
        const QString details = BuildConnectionString(QStringLiteral("127.0.0.1"), QString::number(server.port()),
                                                      QStringLiteral("sa"), QStringLiteral("secret"), QStringLiteral("load"));
        for (const char* table : {"counted", "plain", "textual", "varkeyed", "longtext"}) {
            const LoadFigures f = runEditLoad(details, QLatin1String(table), sessions, seconds, 20, limits);
            sqlite3* db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, QStringLiteral("select sum(cast(n as integer)) from %1").arg(QLatin1String(table)).toUtf8().constData(),
                               -1, &st, nullptr);
            const long long total = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
            sqlite3_finalize(st);
            sqlite3_close(db);
            const bool right = total == f.written && !f.stuck;
            ok = ok && right;
            out << "| " << table << (right ? "" : " (COUNTERS DIFFER)") << " | " << scheme << " | " << f.written << " | "
                << QString::number(f.written / seconds, 'f', 0) << " | " << f.conflicts << " | " << f.retried << " | "
                << f.deadlocks << " | " << f.lockTimeouts << " | " << f.otherFailures << " | "
                << QString::number(f.longestWrite, 'f', 2) << " s |\n";
            out.flush();
        }
    }
    out << "lock wait " << limits.lockWaitSeconds << " s, " << sessions << " sessions, " << seconds
        << " s each, 20 rows\n";
    return ok ? 0 : 1;
}
