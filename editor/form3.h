#pragma once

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
namespace dataaccess {
class RecordSet;
}

// The table editor: the chosen table in an editable grid. Every row the grid commits is
// written at once; the editing session behind the grid tells the user what became of a
// write that did not go in. The window keeps its controls and its keys.
class Form3 : public QWidget {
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
    // the previous table go).
    void setDataSource(std::shared_ptr<dataaccess::RecordSet> recordSet);
    EditingSession* session() const { return m_session.get(); }
    FindDialog* findDialog() const { return m_find; }
    // The name of the table being edited, as the chooser listed it.
    QString selectedTableName() const { return m_selectedTableName; }
    void setSelectedTableName(const QString& name) { m_selectedTableName = name; }
    // Writes every row that holds edits; false when one of them is still not saved.
    bool commitEdits();
    // Runs `read`, a read of the table into `records`, saying in the grid's status line what
    // it waits for and how far it got, at once and then every tenth of a second (the window
    // paints meanwhile, but takes no input); once the read ends, however it ends, the status
    // line says what the grid holds.
    void readShowingProgress(dataaccess::RecordSet& records, const std::function<void()>& read);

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
    void updateStatus();
    template <class Work>
    void withTable(Work&& work);

    const WindowContext& m_context;
    std::function<ConnectionDetails()> m_details;
    std::unique_ptr<EditingSession> m_session;
    std::unique_ptr<TableActions> m_actions;
    QPointer<FindDialog> m_find;
    QString m_selectedTableName;
};
