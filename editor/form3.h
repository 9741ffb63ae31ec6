#pragma once

#include "kernel/serverwait.h"
#include "connection/connectiondetails.h"
#include "editor/finddialog.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

struct WindowContext;
class DataGrid;
class EditingSession;
class PushButton;
class QLabel;
class TableActions;
class BusyPointer;
namespace dataaccess {
class Connection;
class RecordSet;
class Worker;
}

// The table editor: the chosen table in an editable grid. Every row the grid commits is
// written at once; the editing session behind the grid tells the user what became of a
// write that did not go in. The window keeps its controls and its keys. While the table
// waits for the server the window says so in the grid's status line, with Cancel beside
// it; "< Back" and closing the window cancel the wait first.
class Form3 : public QWidget, public WaitView {
    Q_OBJECT
public:
    // `details` reads the connection details as they stand (to connect again when the
    // editing connection was lost).
    Form3(const WindowContext& context, std::function<ConnectionDetails()> details);
    ~Form3() override;

    void Form_Load();
    void Form_Resize();
    void PushButton1_Click();   // "< Back"

    // The grid's data source: binding a record set shows it; nullptr unbinds (and lets
    // the previous table go). `worker` owns the record set's connection from now on (one
    // is made when none is given). A record set that could not be read binds nothing: the
    // grid stays empty, and F5 reads the table again.
    void setDataSource(std::shared_ptr<dataaccess::RecordSet> recordSet,
                       std::unique_ptr<dataaccess::Worker> worker = nullptr);
    EditingSession* session() const { return m_session.get(); }
    FindDialog* findDialog() const { return m_find; }
    // The name of the table being edited, as the chooser listed it.
    QString selectedTableName() const { return m_selectedTableName; }
    void setSelectedTableName(const QString& name) { m_selectedTableName = name; }
    // The statement that reads the table shown (set as it opens): F5 runs it again after
    // an open that read no rows.
    void setTableStatement(const QString& statement) { m_statement = statement; }
    // Writes every row that holds edits; false when one of them is still not saved.
    bool commitEdits();
    // Reads the table through `connection` (open, on `worker`) into `records`, the status
    // line saying how far it got and what it waits for, with Cancel. Throws DataError
    // (Cancelled: the user's cancel); the status line then says the table was not read.
    void readTable(const std::shared_ptr<dataaccess::RecordSet>& records,
                   const std::shared_ptr<dataaccess::Connection>& connection, dataaccess::Worker& worker);

    // WaitView: the table's waits for the server, in the grid's status line.
    void waitBegins(const QString& words, const std::function<void()>& cancel) override;
    void waitSays(const QString& words) override;
    void waitEnds() override;
    // Whether a wait for the server is under way.
    bool waiting() const { return m_waits.waiting(); }

    DataGrid* DataGrid1;
    QLabel* Label2;
    QLabel* Label1;
    PushButton* PushButton1;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void connectControls();
    void connectMenus();
    void connectMovingAround();
    void connectTableWork();
    void layOut();
    void tellAndReturn(const QString& text);
    // Leaving the table: edits written first; false keeps the window.
    bool mayLeave(const QString& question, const QString& stay, const QString& leave);
    // Grid keys whose work is the table's.
    void find();
    void findStep(bool forward);
    void applyFilter();
    void paste();
    void editLongValue();
    void addRow();
    void refresh();
    void saveCsv();
    void clearFilter();
    void filterColumn(int column);
    void updateStatus();
    void readTableAgain();
    // The grid holds no rows after an open: the status line says why, and what F5 does.
    void notRead(bool cancelled);
    void cancelWait();
    template <class Work>
    void withTable(Work&& work);

    const WindowContext& m_context;
    std::function<ConnectionDetails()> m_details;
    std::unique_ptr<EditingSession> m_session;
    std::unique_ptr<TableActions> m_actions;
    QPointer<FindDialog> m_find;
    QString m_selectedTableName;
    QString m_statement;
    QString m_notRead;   // why the grid holds no rows after an open, with what F5 does
    WaitStack m_waits;   // the waits under way
    std::unique_ptr<BusyPointer> m_busy;
    int m_csvNullChoice = 0;   // the NULL marker the last CSV save took (csvNullMarkers())
    bool m_closeAfterWait = false;
    bool m_backAfterWait = false;
};
