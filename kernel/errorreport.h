#pragma once

#include <QString>
#include <functional>

class MessageBoxes;
class QWidget;

// The "Application Error" box of the guarded handlers.
namespace errorreport {

// Where users send a screenshot of the report.
inline constexpr const char* supportAddress = "support@orvantis.example";

// The report's text: description, CR LF, the location literal, "at line " N, CR CR,
// the support line. Exactly as shown in the report, before any conversion for display.
QString message(const QString& description, const QString& location, int line);

} // namespace errorreport

// Runs the numbered steps of one guarded procedure. A step that fails shows the report
// with its number and the procedure's location literal; the next step then runs as if
// the failing one had completed. Nothing is passed to the caller. A loop whose head
// fails ends there (step() returns false): it would otherwise report without end.
class GuardedProcedure {
public:
    GuardedProcedure(QString location, MessageBoxes& boxes, QWidget* parent,
                     std::function<bool()> programEnded = {});

    // A plain step. Returns whether it completed without an error.
    bool step(int line, const std::function<void()>& body);
    // The test of a condition: a test that fails counts as passed (returns true).
    bool test(int line, const std::function<bool()>& condition);

    // Errors `quiet` accepts end their step without a report (the user's own cancel).
    void setQuiet(std::function<bool(const std::exception&)> quiet) { m_quiet = std::move(quiet); }

    // True once the program has ended: a handler stops running its steps then.
    bool ended() const;
    int reportsShown() const { return m_reports; }

private:
    void report(int line, const QString& description);

    QString m_location;
    MessageBoxes& m_boxes;
    QWidget* m_parent;
    std::function<bool()> m_programEnded;
    std::function<bool(const std::exception&)> m_quiet;
    int m_reports = 0;
};
