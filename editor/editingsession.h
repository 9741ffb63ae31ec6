#pragma once

#include "kernel/serverwait.h"
#include "connection/connectiondetails.h"
#include "dataaccess/recordset.h"
#include "editor/editbuffer.h"
#include "editor/tableserver.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct WindowContext;
class RecordSetModel;
class QWidget;

// The table being edited, apart from any widget: its record set, the edits not yet
// written, the grid's model over both, and the writing of rows. Each action that writes
// (a row left, a paste, rows added or deleted, a step back or forward) is one transaction:
// every row in it written, or none. Where the user must decide (someone else changed or
// deleted a row, the connection is gone) the session asks; every choice that could lose
// data is a deliberate click, and Return and Esc keep the edit.
//
// This is the half on the window's thread, which asks, tells and marks; what talks to the
// server is the TableServer's, run on its worker while `waits` shows the wait.
class EditingSession : public QObject {
    Q_OBJECT
public:
    // `server` holds the record set and the worker that owns its connection; `window` is
    // the parent of the session's questions; `waits` shows each wait for the server;
    // `details` reads the connection details as they stand (to connect again when the
    // connection was lost, and to ask who holds a lock a write waits for); `tableName`
    // names the table in questions.
    EditingSession(std::unique_ptr<TableServer> server, const WindowContext& context, QWidget* window,
                   WaitView* waits, std::function<ConnectionDetails()> details, QString tableName);
    ~EditingSession() override;

    RecordSetModel* model() const { return m_model; }
    dataaccess::RecordSet& records() const { return m_server->records(); }
    EditBuffer& edits() { return m_edits; }
    QString tableName() const { return m_tableName; }

    // One change of an action: what to send, and the grid's record it comes from (a new
    // row's number for an insert of a row typed in the grid; -1 for none).
    struct Change {
        dataaccess::RowChange change;
        int record = -1;
    };
    // Writes the changes in one transaction and asks what the user must decide; true when
    // they are in the table. `what` names the action in the history ("the paste into 3
    // rows"). Rows not written keep their edits, marked not saved.
    bool write(QList<Change> changes, const QString& what);
    // The changes in one transaction, the wait shown; nothing asked, nothing kept.
    // `what` names the action in the wait ("the paste into 3 rows").
    dataaccess::ActionResult apply(const QList<dataaccess::RowChange>& changes, const QString& what);
    // Reads the table again (F5): the rows read replace those held once every one is in;
    // the read's progress is shown. Throws DataError (Cancelled: the user's cancel).
    void readAgain();
    // Whether a wait for the server is under way (a handler run meanwhile starts no work).
    bool waiting() const { return m_waiting > 0; }
    // The change a row's edits make: a new row's INSERT, else an UPDATE of the record.
    // The row must hold edits.
    Change changeOf(int record) const;
    // The row's edits (a new row: its INSERT); true when written or there was nothing.
    bool writeRow(int record);
    // Every row holding edits, each on its own; true when none is left.
    bool writeAll();
    // Before the table goes (the window goes back, closes, reads the table again): every
    // edited row written, then the user asked about those that could not be. True when
    // the table may go; their edits are dropped then.
    bool mayLeave(const QString& question, const QString& stay, const QString& leave);
    // Drops the row's edits: it shows what was read (a new row goes).
    void dropEdits(int record);
    // Reads the row again: it shows what the table holds, or leaves the grid when gone.
    void showAsInTable(int record);

    // How a message names a row: by its key ("loan_id 5100"), its place in the grid beside
    // it ("(row 5092)"); a new row by its place alone.
    QString rowName(int record) const;
    // A row someone else changed, as a message lists it: each column whose value differs
    // between `was` (as `wasLabel` names it: "you read") and `now`, and each column the user
    // changed (`mine`), with the change.
    QString changedColumns(const QList<QVariant>& was, const QString& wasLabel, const QList<QVariant>& now,
                           const QMap<int, QVariant>& mine = {}) const;
    // Why `change` did not go, as whyNotWritten words it for the action's `result`.
    QString whyNotDone(const dataaccess::RowChange& change, const dataaccess::ActionResult& result) const;
    void tell(const QString& text) const;
    // The connection is gone: asks to connect again with the details as they stand now.
    // True when the record set writes through a new connection.
    bool reconnect();
    // A choice whose first button, the safe one, is also what Return and Esc give.
    int ask(const QString& text, const QStringList& buttons) const;

signals:
    // The grid is to go to this row (one not saved, for the user to correct or drop).
    void showRow(int row);

private:
    enum class Decision { Keep, Retry, Dropped };
    // Runs `work` on the server's worker, showing the wait as `what`; what a write meets
    // is watched for the session that holds its lock. A job that changes nothing held
    // here may be left behind after a cancel the server does not answer.
    template <class Work>
    auto onServer(std::function<QString(qint64 rows)> what, Work work, bool mayLeaveBehind) -> decltype(work());
    static std::function<QString(qint64 rows)> writingWords(const QString& what, qsizetype rows);
    void rowLeft(int record);
    void written(const QList<Change>& changes, const dataaccess::ActionResult& result);
    void markNotSaved(const QList<Change>& changes);
    Decision decide(QList<Change>& changes, const dataaccess::ActionResult& result);
    Decision askAboutConflict(Change& change);
    void tellUndone(const Change& failed, const dataaccess::ActionResult& result, const QString& why,
                    const QString& whole) const;
    Decision askAboutGone(QList<Change>& changes, int failed);
    bool mayChangeOneOfIdentical(const dataaccess::RowChange& change) const;
    Decision askAboutIdentical(Change& change, int rows);
    void forgetRow(int record);
    QString keyOf(int record) const;

    std::unique_ptr<TableServer> m_server;
    dataaccess::RecordSet* m_records;
    const WindowContext& m_context;
    QWidget* m_window;
    WaitView* m_waits;
    int m_waiting = 0;
    std::function<ConnectionDetails()> m_details;
    QString m_tableName;
    EditBuffer m_edits;
    RecordSetModel* m_model;   // a child of the session
};

// The words of a wait that reads a table: "Reading Orders: 1,234 rows".
std::function<QString(qint64 rows)> readingWords(const QString& table);
