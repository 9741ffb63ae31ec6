#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

namespace dataaccess {

// One diagnostic record as the driver reported it.
struct Diagnostic {
    QString sqlState;
    int nativeCode = 0;
    QString message;
};

// Every failure of a database operation: the driver's diagnostics, all of them.
class DataError : public std::runtime_error {
public:
    explicit DataError(QList<Diagnostic> diagnostics);
    // An error of the data-access layer itself (not a driver's), with a fixed state.
    DataError(const QString& sqlState, const QString& message);

    QString description() const { return m_description; }
    QString sqlState() const;
    int nativeCode() const;
    const QList<Diagnostic>& diagnostics() const { return m_diagnostics; }

private:
    QList<Diagnostic> m_diagnostics;
    QString m_description;
};

// `error` with the program's own words first, for the user, the driver's diagnostics kept
// after them (the first keeps its state and code, so that callers still tell it apart).
DataError explained(const DataError& error, const QString& words);

// Misuse of the layer by the program (a field that does not exist, a row out of range):
// a bug of ours, kept apart from what the database says.
class UsageError : public std::logic_error {
public:
    explicit UsageError(const QString& message);
};

// The object a step works on, or the error a step meets when an earlier step could not
// make it ("Object required").
template <class Pointer>
auto& required(const Pointer& object)
{
    if (!object)
        throw DataError(QStringLiteral("HY000"), QStringLiteral("Object required"));
    return *object;
}

} // namespace dataaccess
