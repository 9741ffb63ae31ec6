#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

class QWidget;

using BenchClock = std::chrono::steady_clock;

inline double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// CPU time this process has used so far, user and system, in seconds: what its own work
// costs, apart from waiting on a server that shares the machine.
double processCpuSeconds();

// The process's resident set now, and its high-water mark so far (VmRSS, VmHWM); -1
// where /proc/self/status does not tell.
qint64 residentBytes();
qint64 peakResidentBytes();

// The middle sample (the mean of the two middle ones for an even count).
double median(std::vector<double> samples);

// Peak memory of the process around one operation: the resident set's high-water mark
// after it, less the resident set before it. The mark is reset before the operation
// (Linux's /proc/self/clear_refs, "5"), and the allocator gives its free memory back to
// the system first, so that memory freed by earlier runs cannot hide the growth. Where
// the mark cannot be reset, getrusage's lifetime maximum is used, which only sees a new
// peak. Also records the heap bytes in use (mallinfo2) after less before: what the
// operation keeps; and the resident set after less before: what it leaves resident,
// kept or freed but not handed back.
class MemoryProbe {
public:
    MemoryProbe();   // takes the "before" readings and resets the mark
    void stop();     // takes the "after" readings
    qint64 peakBytes() const { return m_peak; }
    qint64 keptHeapBytes() const { return m_kept; }
    qint64 residentAfterBytes() const { return m_resident; }
    static QString method();

private:
    qint64 m_rssBefore = 0;
    qint64 m_heapBefore = 0;
    qint64 m_peak = 0;
    qint64 m_kept = 0;
    qint64 m_resident = 0;
};

// Runs window events until a widget that `match` accepts has been painted, or until
// the time-out; true when it was. Watches every object's events while it lives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<bool(QObject*)> match);
    ~PaintWatch() override;
    void reset() { m_painted = false; }
    bool wait(double timeoutSeconds = 30);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QObject*)> m_match;
    bool m_painted = false;
};
// A matcher for PaintWatch: the widget itself or any widget inside it.
std::function<bool(QObject*)> insideOf(const QWidget* window);

// The figures, as a table: measure, reference, ours, ratio, target, met?
struct Figure {
    QString measure;
    QString reference;
    QString ours;
    QString ratio;
    QString target;
    QString met;   // "yes", "no", or "-" where there is no target
};
QString formatTable(const QList<Figure>& figures);

// Collects the figures, the notes under the table, and the checks that the bench
// measured what it claims (right row counts, rows really written).
struct Report {
    QList<Figure> figures;
    QStringList notes;
    QStringList failures;

    void check(bool ok, const QString& what)
    {
        if (!ok)
            failures << what;
    }
    // A note with the median, minimum and maximum of a timed step's runs.
    void samples(const QString& what, const std::vector<double>& s);
};

QString met(bool ok);         // "yes", "no"
QString seconds(double s);    // "812 ms", "1.234 s"
QString megabytes(qint64 bytes);
QString times(double ratio);  // "1.12x"
