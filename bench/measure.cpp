#include "measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <malloc.h>
#include <sys/resource.h>

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

namespace {
// A "Vm...:  1234 kB" line of /proc/self/status, in bytes; -1 when missing.
qint64 statusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qint64 maxRss()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

bool g_peakResets = true;
}

qint64 residentBytes()
{
    return statusBytes("VmRSS");
}

qint64 peakResidentBytes()
{
    return statusBytes("VmHWM");
}

MemoryProbe::MemoryProbe()
{
    malloc_trim(0);
    m_heapBefore = heapInUse();
    m_rssBefore = statusBytes("VmRSS");
    g_peakResets = resetPeak() && statusBytes("VmHWM") >= 0;
}

void MemoryProbe::stop()
{
    const qint64 high = g_peakResets ? statusBytes("VmHWM") : maxRss();
    m_peak = std::max<qint64>(high - m_rssBefore, 0);
    m_kept = heapInUse() - m_heapBefore;
    m_resident = statusBytes("VmRSS") - m_rssBefore;
}

QString MemoryProbe::method()
{
    return g_peakResets ? QStringLiteral("peak RSS (VmHWM after, reset by /proc/self/clear_refs) less RSS before")
                        : QStringLiteral("getrusage maxrss after less RSS before (only a new peak shows)");
}

PaintWatch::PaintWatch(std::function<bool(QObject*)> match)
    : m_match(std::move(match))
{
    QCoreApplication::instance()->installEventFilter(this);
}

PaintWatch::~PaintWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The paint runs right after this returns, inside the same event delivery: once
    // the event loop pass that delivered it is over, the widget has been painted.
    if (event->type() == QEvent::Paint && m_match(watched))
        m_painted = true;
    return false;
}

bool PaintWatch::wait(double timeoutSeconds)
{
    const auto start = BenchClock::now();
    while (!m_painted && secondsSince(start) < timeoutSeconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return m_painted;
}

std::function<bool(QObject*)> insideOf(const QWidget* window)
{
    return [window](QObject* o) {
        for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
            if (w == window)
                return true;
        }
        return false;
    };
}

QString formatTable(const QList<Figure>& figures)
{
    const QStringList head = {QStringLiteral("measure"), QStringLiteral("reference"), QStringLiteral("ours"),
                              QStringLiteral("ratio"),   QStringLiteral("target"),    QStringLiteral("met?")};
    QList<QStringList> rows{head};
    for (const Figure& f : figures)
        rows << QStringList{f.measure, f.reference, f.ours, f.ratio, f.target, f.met};
    QList<qsizetype> widths(head.size(), 0);
    for (const QStringList& r : rows)
        for (qsizetype i = 0; i < r.size(); ++i)
            widths[i] = std::max(widths[i], r[i].size());
    QString out;
    const auto line = [&] {
        for (qsizetype i = 0; i < widths.size(); ++i)
            out += QLatin1Char('+') + QString(widths[i] + 2, QLatin1Char('-'));
        out += QLatin1String("+\n");
    };
    line();
    for (qsizetype n = 0; n < rows.size(); ++n) {
        for (qsizetype i = 0; i < widths.size(); ++i)
            out += QLatin1String("| ") + rows[n][i].leftJustified(widths[i]) + QLatin1Char(' ');
        out += QLatin1String("|\n");
        if (n == 0)
            line();
    }
    line();
    return out;
}

void Report::samples(const QString& what, const std::vector<double>& s)
{
    if (s.empty())
        return;
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    notes << QStringLiteral("%1: median %2 of %3 runs (min %4, max %5)")
                 .arg(what, seconds(median(s)))
                 .arg(s.size())
                 .arg(seconds(*lo), seconds(*hi));
}

QString met(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("no");
}

QString seconds(double s)
{
    if (s < 0.001)
        return QStringLiteral("%1 us").arg(s * 1e6, 0, 'f', 0);
    if (s < 1)
        return QStringLiteral("%1 ms").arg(s * 1e3, 0, 'f', s < 0.01 ? 2 : 1);
    return QStringLiteral("%1 s").arg(s, 0, 'f', 3);
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString times(double ratio)
{
    return QStringLiteral("%1x").arg(ratio, 0, 'f', 2);
}
