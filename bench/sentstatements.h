#pragma once

#include <QFile>
#include <QString>
#include <map>

// The statements that reached the test server from now until the first COMMIT, read from
// its wire log (one line per request) once the action is over: nothing watches the log
// while the program runs, so nothing of the count's shares the machine with it.
class SentStatements {
public:
    explicit SentStatements(const QString& wireLog);   // from the log's end as it is now
    // Reads what was added since; false when no COMMIT is among it.
    bool readToCommit();
    // By their first word (upper case), the COMMIT not counted.
    const std::map<QString, int>& byFirstWord() const { return m_statements; }

private:
    QFile m_file;
    std::map<QString, int> m_statements;
};
