#include "form3.h"

#include "style/lookandfeel.h"
#include "style/pushbutton.h"
#include "style/twips.h"
#include "kernel/serverwords.h"
#include "kernel/services.h"
#include "kernel/windowcontext.h"
#include "dataaccess/connection.h"
#include "dataaccess/dataerror.h"
#include "dataaccess/limits.h"
#include "dataaccess/recordset.h"
#include "dataaccess/worker.h"
#include "dataaccess/workerconnection.h"
#include "editor/cellclipboard.h"
#include "editor/csvwriter.h"
#include "editor/datagrid.h"
#include "editor/editingsession.h"
#include "editor/columnfilterdialog.h"
#include "editor/finddialog.h"
#include "editor/gridmenus.h"
#include "editor/longvalueeditor.h"
#include "editor/outcomewords.h"
#include "editor/recordsetmodel.h"
#include "editor/tableactions.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QSaveFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <algorithm>

namespace {
constexpr double designFrameWidth = 260;
constexpr double designFrameHeight = 540;
}

Form3::Form3(const WindowContext& context, std::function<ConnectionDetails()> details)
    : QWidget(nullptr, Qt::Window)
    , m_context(context)
    , m_details(std::move(details))
{
    setObjectName(QStringLiteral("Form3"));
    createControls();
    connectControls();
    layOut();
}

Form3::~Form3() = default;

void Form3::createControls()
{
    setFont(designFont(9, true));
    setDesignBackground(this);
    DataGrid1 = new DataGrid(this);
    DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
    DataGrid1->setFont(designFont(9, true));
    DataGrid1->horizontalHeader()->setFont(designFont(9, true));
    // Rows as tight as the text, so the designed size shows several of them.
    const int rowHeight = QFontMetrics(DataGrid1->font()).height() + 4;
    DataGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    DataGrid1->verticalHeader()->setMinimumSectionSize(rowHeight);
    Label2 = new QLabel(QStringLiteral(" Table: "), this);
    setDesignBackground(Label2);
    Label1 = new QLabel(QStringLiteral(" Changes you make are automatically saved as you make them."), this);
    setDesignBackground(Label1);
    QPalette notice = Label1->palette();
    notice.setColor(QPalette::WindowText, QColor(192, 0, 0));
    Label1->setPalette(notice);
    PushButton1 = new PushButton(QStringLiteral("< Back"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
}

// A grid key's work, when a table is open and no wait for the server is under way, with
// its errors ended here.
template <class Work>
void Form3::withTable(Work&& work)
{
    m_context.atBoundary([&] {
        if (m_session && !waiting())
            work();
    });
}

void Form3::connectControls()
{
    connect(PushButton1, &QPushButton::clicked, this, &Form3::PushButton1_Click);
    connect(DataGrid1, &DataGrid::inputRefused, this, &Form3::tellAndReturn);
    connect(DataGrid1, &DataGrid::informationAsked, this, &Form3::tellAndReturn);
    connect(DataGrid1, &DataGrid::cancelAsked, this, &Form3::cancelWait);
    connectMenus();
    connectMovingAround();
    connectTableWork();
    DataGrid1->setErrorHandler([this](const std::exception& e) { m_context.runTimeError(e); });
    wireHover(this, {this, Label1, Label2, DataGrid1}, {PushButton1});
}

// The grid's menus are filled here: their actions are the window's.
void Form3::connectMenus()
{
    const auto showMenu = [this](const QPoint& at, const std::function<void(QMenu&)>& fill) {
        m_context.atBoundary([&] {
            QMenu menu(this);
            fill(menu);
            menu.exec(at);
        });
    };
    connect(DataGrid1, &DataGrid::cellMenuAsked, this, [this, showMenu](const QModelIndex& cell, const QPoint& at) {
        showMenu(at, [&](QMenu& menu) { gridmenus::fillCellMenu(*DataGrid1, cell, menu); });
    });
    connect(DataGrid1, &DataGrid::rowMenuAsked, this, [this, showMenu](int row, const QPoint& at) {
        showMenu(at, [&](QMenu& menu) { gridmenus::fillRowMenu(*DataGrid1, row, menu); });
    });
    connect(DataGrid1, &DataGrid::headingMenuAsked, this, [this, showMenu](int column, const QPoint& at) {
        showMenu(at, [&](QMenu& menu) { gridmenus::fillHeadingMenu(*DataGrid1, column, menu); });
    });
}

// Finding and filtering move around the rows: they go on while the table waits.
void Form3::connectMovingAround()
{
    const auto withRows = [this](const std::function<void()>& work) {
        m_context.atBoundary([&] {
            if (m_session)
                work();
        });
    };
    connect(DataGrid1, &DataGrid::findAsked, this, [=, this] { withRows([this] { find(); }); });
    connect(DataGrid1, &DataGrid::columnFilterAsked, this, [=, this](const ColumnFilter& filter) {
        withRows([&] { m_session->model()->addColumnFilter(filter); });
    });
    connect(DataGrid1, &DataGrid::filterDialogAsked, this, [=, this](int column) { withRows([&] { filterColumn(column); }); });
}

// Keys whose work changes the table or starts a statement: not while it waits (withTable).
void Form3::connectTableWork()
{
    connect(DataGrid1, &DataGrid::pasteAsked, this, [this] { withTable([this] { paste(); }); });
    connect(DataGrid1, &DataGrid::undoAsked, this, [this] { withTable([this] { m_actions->undo(); }); });
    connect(DataGrid1, &DataGrid::redoAsked, this, [this] { withTable([this] { m_actions->redo(); }); });
    connect(DataGrid1, &DataGrid::longValueAsked, this, [this] { withTable([this] { editLongValue(); }); });
    connect(DataGrid1, &DataGrid::insertAsked, this, [this] { withTable([this] { addRow(); }); });
    connect(DataGrid1, &DataGrid::refreshAsked, this, [this] {
        m_context.atBoundary([this] {
            if (waiting())
                return;
            if (m_session)
                refresh();
            else if (!m_statement.isEmpty())
                readTableAgain();   // the open read no rows: F5 reads the table now
        });
    });
    connect(DataGrid1, &DataGrid::deleteAsked, this, [this] {
        withTable([this] { m_actions->deleteRecords(DataGrid1->selectedRecords()); });
    });
    connect(DataGrid1, &DataGrid::dropAsked, this, [this](int row) {
        withTable([&] { m_session->dropEdits(m_session->model()->recordOf(row)); });
    });
    connect(DataGrid1, &DataGrid::saveCsvAsked, this, [this] { withTable([this] { saveCsv(); }); });
    connect(DataGrid1, &DataGrid::statusLinkActivated, this, [this](const QString& link) {
        if (link == QLatin1String("clear-filter"))
            withTable([this] { clearFilter(); });
    });
}

void Form3::layOut()
{
    twips::setClientSize(this, 5880, 2790);
    twips::place(DataGrid1, 120, 480, 5640, 1360);
    twips::place(Label2, 240, 120, 5175, 255);
    twips::place(Label1, 120, 1920, 5535, 255);
    twips::place(PushButton1, 120, 2280, 5655, 405);
    setTabOrder(DataGrid1, PushButton1);
}

void Form3::Form_Load()
{
    SetFaceColors(this);
    SetAppIcon(this);
    CenterForm(this);
    LoadHandPointer(this, m_context.programFolder);
    setWindowTitle(QStringLiteral("Orvantis"));
}

void Form3::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void Form3::Form_Resize()
{
    // W and H are the outer size, frame and title bar included. The offsets below were
    // laid out against a Windows frame of 260 x 540 twips; here the window manager draws
    // a frame of its own (or none, and Qt learns its size only after the first show), so
    // the outer size is taken as the client area plus that designed frame: the designed
    // size then gives the designed layout on every desktop. A size that would come out
    // negative is skipped; the other assignments still happen.
    const double w = twips::fromPixels(width()) + designFrameWidth;
    const double h = twips::fromPixels(height()) + designFrameHeight;
    if (w - 500 >= 0)
        DataGrid1->resize(twips::toPixels(w - 500), DataGrid1->height());
    if (h - 1970 >= 0)
        DataGrid1->resize(DataGrid1->width(), twips::toPixels(h - 1970));
    Label1->move(Label1->x(), twips::toPixels(h - 1420));
    PushButton1->move(PushButton1->x(), twips::toPixels(h - 1070));
}

void Form3::setDataSource(std::shared_ptr<dataaccess::RecordSet> recordSet, std::unique_ptr<dataaccess::Worker> worker)
{
    DataGrid1->setModel(nullptr);
    m_actions.reset();
    m_session.reset();   // the previous table's record set and connection go with it
    if (m_find)
        m_find->reject();   // its filter belonged to that table
    if (!recordSet || !recordSet->isOpen()) {
        // Nothing read: an empty grid, and F5 reads the table again.
        if (m_notRead.isEmpty() && recordSet)
            notRead(false);
        else
            updateStatus();
        return;
    }
    m_notRead.clear();
    if (!worker)
        worker = std::make_unique<dataaccess::Worker>();
    auto server = std::make_unique<TableServer>(std::move(recordSet), std::move(worker), m_context.limits);
    m_session = std::make_unique<EditingSession>(std::move(server), m_context, this, this, m_details,
                                                 m_selectedTableName);
    m_actions = std::make_unique<TableActions>(*m_session);
    connect(m_session.get(), &EditingSession::showRow, DataGrid1, &DataGrid::goToRow);
    RecordSetModel* model = m_session->model();
    DataGrid1->setModel(model);
    DataGrid1->fitColumnsToValues();
    // The status line follows what the grid shows.
    connect(model, &QAbstractItemModel::modelReset, this, &Form3::updateStatus);
    connect(model, &QAbstractItemModel::layoutChanged, this, &Form3::updateStatus);
    connect(model, &QAbstractItemModel::rowsInserted, this, &Form3::updateStatus);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Form3::updateStatus);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &Form3::updateStatus);
    updateStatus();
}

void Form3::readTable(const std::shared_ptr<dataaccess::RecordSet>& records,
                      const std::shared_ptr<dataaccess::Connection>& connection, dataaccess::Worker& worker)
{
    ServerWait wait(this);
    wait.setWhat(readingWords(m_selectedTableName));
    wait.setLockWatch({connection->session(), [this] { return m_details().connectionString(); }});
    // The read fills a record set nobody else holds yet: a cancel the server does not
    // answer leaves it behind.
    wait.mayLeaveBehind();
    m_notRead.clear();
    try {
        wait.run(worker, [records, connection, statement = m_statement] { records->open(statement, *connection); });
    } catch (const dataaccess::DataError& e) {
        notRead(dataaccess::isCancel(e));
        throw;
    }
}

void Form3::notRead(bool cancelled)
{
    m_notRead = cancelled ? tr("Not read: cancelled \u2014 F5 reads it again") : tr("Not read \u2014 F5 reads it again");
    updateStatus();
}

// After an open that read no rows: a new connection, and the table read through it, as
// the open does. What stops it is told here; the grid stays empty then.
void Form3::readTableAgain()
{
    dataaccess::WorkerConnection link;   // a connection that read nothing goes on its worker
    auto connection = std::make_shared<dataaccess::Connection>(m_context.limits);
    link.connection = connection;
    connection->setCommandTimeout(m_context.limits.openSeconds);
    connection->setConnectionTimeout(m_context.limits.openSeconds);
    auto records = std::make_shared<dataaccess::RecordSet>();
    try {
        loginWaiting(this, link, m_details().connectionString(),
                     tr("Connecting to read %1\u2026").arg(m_selectedTableName));
        readTable(records, connection, *link.worker);
        setDataSource(records, std::move(link.worker));
        DataGrid1->setFocus();
    } catch (const dataaccess::DataError& e) {
        notRead(dataaccess::isCancel(e));
        if (!dataaccess::isCancel(e))
            tellAndReturn(tr("The table could not be read.\r%1").arg(serverSaid(e)));
    }
}

void Form3::waitBegins(const QString& words, const std::function<void()>& cancel)
{
    if (m_waits.begin(cancel)) {
        m_busy = std::make_unique<BusyPointer>(this);
        // Text typed into a cell before the wait goes into its row (another row than the
        // ones being written: those left the editor already); from now no cell takes input.
        DataGrid1->commitOpenEditor();
        DataGrid1->setWaiting(true);
    }
    DataGrid1->setStatus(words.toHtmlEscaped());
}

void Form3::waitSays(const QString& words)
{
    DataGrid1->showWait(words);
}

void Form3::waitEnds()
{
    if (!m_waits.end())
        return;
    DataGrid1->setWaiting(false);
    m_busy.reset();
    updateStatus();
    // "< Back" or the window's close, asked while it waited, now that the wait is over.
    if (std::exchange(m_closeAfterWait, false))
        QTimer::singleShot(0, this, [this] { close(); });
    else if (std::exchange(m_backAfterWait, false))
        QTimer::singleShot(0, this, [this] { PushButton1_Click(); });
}

void Form3::cancelWait()
{
    m_waits.cancelNewest();
}

void Form3::updateStatus()
{
    if (waiting())
        return;   // the wait's words stand until it ends
    if (!m_session) {
        DataGrid1->setStatus(m_notRead.toHtmlEscaped());
        return;
    }
    const RecordSetModel::Summary s = m_session->model()->summary();
    QStringList parts;
    const bool filtered = !s.filter.isEmpty() || !s.columnFilters.isEmpty();
    parts << (filtered ? tr("%L1 of %L2 rows").arg(s.shown).arg(s.total) : tr("%L1 rows").arg(s.total));
    if (filtered) {
        QStringList filters = s.columnFilters;
        if (!s.filter.isEmpty())
            filters << QLatin1Char('"') + s.filter + QLatin1Char('"');
        // Rich text: the values' own <, > and & escaped; their quotes are shown as they are.
        parts << tr("filtered: %1 (<a href=\"clear-filter\">show all</a>)")
                     .arg(filters.join(QStringLiteral(", ")).toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\"")));
    }
    if (s.sortColumn >= 0)
        parts << tr("sorted by %1 %2")
                     .arg(m_session->model()->headerData(s.sortColumn, Qt::Horizontal).toString().toHtmlEscaped(),
                          s.sortOrder == Qt::AscendingOrder ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
    if (s.notSaved > 0)
        parts << QStringLiteral("<span style=\"color:#c00000\">%1 (%2)</span>")
                     .arg(s.notSaved == 1 ? tr("1 row not saved") : tr("%L1 rows not saved").arg(s.notSaved), notSavedMark());
    if (const int edited = s.edited - s.notSaved; edited > 0)
        parts << (edited == 1 ? tr("1 row edited") : tr("%L1 rows edited").arg(edited));
    DataGrid1->setStatus(parts.join(QStringLiteral(" \u00B7 ")));
}

void Form3::clearFilter()
{
    if (m_find)
        m_find->onlyMatchingRows->setChecked(false);   // its filter goes with the box's tick
    m_session->model()->setFilter(QString(), false);
    m_session->model()->clearColumnFilters();
}

void Form3::filterColumn(int column)
{
    RecordSetModel* model = m_session->model();
    ColumnFilterDialog dialog(model->headerData(column, Qt::Horizontal).toString(), column, this);
    if (dialog.exec() == QDialog::Accepted)
        model->addColumnFilter(dialog.filter());
    DataGrid1->setFocus();
}

void Form3::saveCsv()
{
    if (!DataGrid1->commitOpenEditor())
        return;
    const QStringList markers = csvNullMarkers();
    SaveChoice nullAs{tr("NULL as:"), {}, m_csvNullChoice};
    for (const QString& marker : markers)
        nullAs.options << (marker.isEmpty() ? tr("an empty field (empty text is \"\")") : marker);
    const QString path = m_context.files.saveFileName(this, tr("Save rows as CSV"), m_selectedTableName + QStringLiteral(".csv"),
                                                      tr("CSV files (*.csv);;All files (*)"), &nullAs);
    if (path.isEmpty())
        return;
    m_csvNullChoice = std::clamp(nullAs.chosen, 0, int(markers.size()) - 1);
    QSaveFile file(path);
    QString error;
    {
        const BusyPointer busy(this);
        const int total = m_session->model()->summary().shown;
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
        } else {
            error = writeCsv(*m_session->model(), file, markers[m_csvNullChoice], [&](int rows) {
                DataGrid1->setStatus(tr("Saving: %L1 of %L2 rows\u2026").arg(rows).arg(total));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
            if (error.isEmpty() && !file.commit())
                error = file.errorString();
        }
    }
    updateStatus();
    if (!error.isEmpty())
        tellAndReturn(tr("The rows could not be saved in %1: %2").arg(QDir::toNativeSeparators(path), error));
}

// A message about the grid, after which the focus is back where the user was.
void Form3::tellAndReturn(const QString& text)
{
    QWidget* const focus = QApplication::focusWidget();
    m_context.showMessage(this, text);
    if (focus)
        focus->setFocus();
}

bool Form3::commitEdits()
{
    if (!DataGrid1->commitOpenEditor())
        return false;   // typed text the column refuses: the user corrects it first
    return !m_session || m_session->writeAll();
}

bool Form3::mayLeave(const QString& question, const QString& stay, const QString& leave)
{
    // Text typed that the column refuses keeps the window, to be corrected; the rows
    // edited are written, and a row that cannot be is not dropped without the user's word.
    if (!DataGrid1->commitOpenEditor())
        return false;
    return !m_session || m_session->mayLeave(question, stay, leave);
}

void Form3::PushButton1_Click()
{
    if (waiting()) {
        // The wait is cancelled first; the way back is taken once it is over.
        m_backAfterWait = true;
        cancelWait();
        return;
    }
    bool leave = false;
    m_context.atBoundary(
        [&] { leave = mayLeave(tr("Go back and drop them?"), tr("Stay with the table"), tr("Drop them and go back")); });
    if (!leave || m_context.flow.ended())
        return;
    GuardedProcedure guard = m_context.guard(QStringLiteral("in Orvantis11/7/2013.Form3.PushButton1_Click "), this);
    guard.step(100, [&] { m_context.flow.showChooserAgain(); });
    guard.step(102, [&] { hide(); });
}

void Form3::closeEvent(QCloseEvent* event)
{
    if (waiting()) {
        // The wait is cancelled first; the window closes once it is over, as it does now.
        event->ignore();
        m_closeAfterWait = true;
        cancelWait();
        return;
    }
    bool leave = true;
    m_context.atBoundary(
        [&] { leave = mayLeave(tr("Close and lose them?"), tr("Back to the table"), tr("Close without them")); });
    if (!leave) {
        event->ignore();
        return;
    }
    event->accept();
    m_context.flow.endProgram();
}

void Form3::find()
{
    if (!m_find) {
        m_find = new FindDialog(this);
        connect(m_find, &FindDialog::findRequested, this,
                [this](bool forward) { withTable([&] { findStep(forward); }); });
        connect(m_find, &FindDialog::filterChanged, this, [this] { withTable([this] { applyFilter(); }); });
    }
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    m_find->textField->setFocus();
    m_find->textField->selectAll();
}

void Form3::findStep(bool forward)
{
    RecordSetModel* model = m_session->model();
    const QModelIndex found = model->find(DataGrid1->currentIndex(), m_find->text(), forward, m_find->caseSensitive());
    if (!found.isValid()) {
        m_find->setStatus(tr("\"%1\" is in no cell shown.").arg(m_find->text()));
        return;
    }
    m_find->setStatus(tr("Row %1, column \"%2\".").arg(found.row() + 1).arg(model->headerData(found.column(), Qt::Horizontal).toString()));
    DataGrid1->setCurrentIndex(found);
    DataGrid1->scrollTo(found);
}

void Form3::applyFilter()
{
    RecordSetModel* model = m_session->model();
    model->setFilter(m_find->filtering() ? m_find->text() : QString(), m_find->caseSensitive());
    m_find->setStatus(m_find->filtering() ? tr("%L1 rows hold it.").arg(model->summary().shown) : QString());
    if (DataGrid1->currentIndex().isValid())
        DataGrid1->scrollTo(DataGrid1->currentIndex());
}

void Form3::paste()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    if (const std::optional<PastedCells> pasted = cellclipboard::read(*mime)) {
        // What became of empty fields stands in the status line until the grid changes next.
        if (const QString note = m_actions->paste(DataGrid1->currentIndex(), *pasted); !note.isEmpty() && !waiting())
            DataGrid1->setStatus(DataGrid1->status() + QStringLiteral(" \u00B7 ") + note.toHtmlEscaped());
    }
    DataGrid1->setFocus();
}

void Form3::editLongValue()
{
    RecordSetModel* model = m_session->model();
    const QModelIndex index = DataGrid1->currentIndex();
    if (!index.isValid())
        return;
    LongValueEditor editor(m_session->records().field(index.column()), index.data(RecordSetModel::ValueRole),
                           [model, index](const QVariant& typed) { return model->check(index, typed); }, this);
    if (!(model->flags(index) & Qt::ItemIsEditable))
        editor.setReadOnly(model->check(index, QString()));
    editor.exec();
    if (const std::optional<QVariant> value = editor.result())
        model->setData(index, LongValueEditor::typedForm(*value));
    DataGrid1->setFocus();
}

void Form3::addRow()
{
    RecordSetModel* model = m_session->model();
    if (const QString why = m_session->records().whyNotWritable(); !why.isEmpty()) {
        tellAndReturn(tr("No row can be added: %1.").arg(why));
        return;
    }
    // The empty row at the end takes the new row's values, from its first editable column.
    int column = 0;
    while (column < model->columnCount() - 1 && !(model->flags(model->index(0, column)) & Qt::ItemIsEditable))
        ++column;
    const QModelIndex last = model->index(model->rowCount() - 1, column);
    DataGrid1->setCurrentIndex(last);
    DataGrid1->scrollTo(last);
    DataGrid1->setFocus();
}

void Form3::refresh()
{
    if (!DataGrid1->commitOpenEditor())
        return;   // typed text the column refuses: the user corrects it first
    if (!m_session->mayLeave(tr("Read the table again and drop them?"), tr("Keep them"), tr("Drop them and read again")))
        return;
    RecordSetModel* model = m_session->model();
    const QModelIndex current = DataGrid1->currentIndex();
    const int record = current.isValid() ? model->recordOf(current.row()) : -1;
    // The read says how far it got, as when the table opened.
    const std::optional<int> row = m_actions->refresh(record >= 0 ? record : -1);
    if (row && *row >= 0) {
        DataGrid1->setCurrentIndex(model->index(*row, current.column()));
        DataGrid1->scrollTo(DataGrid1->currentIndex());
    }
    DataGrid1->setFocus();
}
