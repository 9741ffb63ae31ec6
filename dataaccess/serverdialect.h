#pragma once

#include "field.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace dataaccess {

class DataError;
class Parameters;
class TableDescription;
struct Limits;
struct Session;

// How a new row's identifying values that the user left out are learnt, inside the
// insert's transaction: returned by the INSERT itself, or read by a query after it.
struct MadeValues {
    enum How { None, Returning, Query };
    How how = None;
    QList<int> columns;   // the columns whose values the server makes, in the order they come
    QString whyNot;       // why they cannot be learnt; empty when they can
};

// How a value goes to the server as a statement's parameter: as its column's SQL type, or
// as text that the server converts itself.
struct BoundValue {
    QVariant value;
    bool asText = false;
};

// Another session that holds a lock one of ours waits for, as the server names it.
struct LockHolder {
    int processId = 0;
    QString login;
};

// Statements run just before and just after another one, on its session and inside its
// transaction: a setting of the session and what ends it.
struct AroundStatement {
    QString before;
    QString after;
};

// What differs between servers in the statements the program writes. The program holds
// the one it serves (AseDialect) and a plain one for any other driver (PlainDialect);
// dialects.h chooses between them. What this base answers is standard SQL and nothing
// any one server adds.
class ServerDialect {
public:
    virtual ~ServerDialect() = default;

    // A name as statements write it.
    virtual QString quote(const QString& name) const = 0;
    // Statements run on a table's connection before it reads anything: they bound its
    // waits for other sessions' locks and fix what it reads whole.
    virtual QStringList sessionSettings(const Limits& limits) const;
    // A SELECT of `columns` from `target` whose rows stay locked against change by other
    // sessions until the transaction ends; `where` is empty or starts with " WHERE ".
    virtual QString lockedSelect(const QString& columns, const QString& target, const QString& where) const;
    // Whether the column's declared size counts bytes of the server's character set
    // (rather than characters).
    virtual bool countsBytes(const Field& field) const;
    // The end of an INSERT that gives no column (the server's defaults everywhere);
    // empty where the server takes none.
    virtual QString defaultValuesInsert() const;
    // How the values the server makes for the identifying columns `missing` of a new row
    // are learnt.
    virtual MadeValues madeValues(const TableDescription& table, const QList<int>& missing) const;
    // MadeValues::Returning: what ends the INSERT so that it returns `columns`.
    virtual QString returning(const QString& columns) const;
    // MadeValues::Query: after the INSERT, on its connection, the made values into `row`.
    // Throws DataError when the server gives none.
    virtual void readMadeValues(const std::shared_ptr<Session>& session, const TableDescription& table,
                                const MadeValues& made, QList<QVariant>& row) const;
    // Before a table is read again through the same connection.
    virtual void beforeReread(const std::shared_ptr<Session>& session, const QString& source) const;
    // Whether the server compares the column's values in a WHERE clause exactly as they
    // were read, by the term sameValueTerm gives: numbers and bits, bytes of a fixed size
    // by default. Not text, which `=` compares by the server's sort order (case-blind on
    // some servers, trailing blanks ignored), nor floating point.
    virtual bool comparesExactly(const Field& field) const;
    // The WHERE term that holds where the column `name` holds `value` (not NULL), binding
    // what it compares into `params`. By default `name = ?`: exact only where
    // comparesExactly says so.
    virtual QString sameValueTerm(const QString& name, const Field& field, const QVariant& value,
                                  Parameters& params) const;
    // A statement that locks the rows `where` names exclusively to the end of the
    // transaction and changes nothing (`column` set to itself), so that the rows can be read
    // and compared before they are written without a shared lock that two writers would
    // both need to convert. Empty (the default) where the server has none; the rows are
    // then read by lockedSelect.
    virtual QString touchRows(const QString& target, const QString& column, const QString& where) const;
    // The most bytes of a text or image value the server sends on this session, where it
    // cuts longer ones; nullopt where it sends every byte.
    virtual std::optional<qint64> textSize(const std::shared_ptr<Session>& session) const;
    // The owner whose tables every user reaches by their bare names; a table of another
    // owner than this one or the user is named with its owner. Empty by default: every
    // owner but the user is named.
    virtual QString commonOwner() const;
    // How a value of the column goes as a parameter. By default as the column's type.
    virtual BoundValue bound(const Field& field, const QVariant& value) const;
    // Whether a result is read in the values' own forms (numbers and dates as such, text as
    // the UTF-8 the connection asks the driver for) rather than as the driver's text.
    virtual bool readsOwnForms() const;
    // A deadlock or a lock wait that ran out: the server says to run the command again.
    virtual bool isLockContention(const DataError& error) const;
    // How an UPDATE or DELETE is kept to one row, for one of several rows that hold the
    // same values in every column; nullopt (the default) where the server has no way, and
    // such a row is then not written.
    virtual std::optional<AroundStatement> oneRowLimit() const;
    // A query whose one value is how many transactions the session has open, run after each
    // statement that can fire a trigger; nullopt (the default) where it is not checked.
    virtual std::optional<QString> openTransactionsQuery() const;
    // What lets an INSERT into `target` give its identity column a value of its own;
    // nullopt (the default) where the server has no way.
    virtual std::optional<AroundStatement> identityInsert(const QString& target) const;
    // The server's number for the session (see Session::processId); 0 where it gives none.
    virtual int processId(const std::shared_ptr<Session>& session) const;
    // Who holds the lock the session numbered `waiting` waits for, asked on another
    // session (`monitor`); nullopt when it waits for none, or the server cannot tell.
    virtual std::optional<LockHolder> lockHolder(const std::shared_ptr<Session>& monitor, int waiting) const;
};

// Runs the dialect's session settings on a session, with the limits it carries (see
// sessionSettings). A setting the server refuses is logged, not fatal.
void applySessionSettings(const std::shared_ptr<Session>& session, const ServerDialect& dialect);

} // namespace dataaccess
