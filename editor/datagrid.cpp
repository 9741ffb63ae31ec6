#include "datagrid.h"

#include "dataaccess/recordset.h"
#include "editor/recordsetmodel.h"

#include "editor/cellclipboard.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>

namespace {
// Hands what was typed to the model, which checks it: text the column cannot take is
// refused, and the view gets it back to correct.
class CheckedDelegate final : public QStyledItemDelegate {
public:
    explicit CheckedDelegate(DataGrid* grid) : QStyledItemDelegate(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A line edit keeps 32,767 characters by default and cuts the rest silently.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(std::numeric_limits<int>::max());
        m_open = editor;
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        auto* records = qobject_cast<RecordSetModel*>(model);
        if (!line || !records) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QString text = line->text();
        const bool wasNull = index.data(RecordSetModel::IsNullRole).toBool();
        // Confirmed as it was, nothing changes. A NULL cell the user typed into and
        // emptied again becomes empty text.
        if (text == index.data(Qt::EditRole).toString() && !(wasNull && line->isModified()))
            return;
        if (!records->setData(index, text))
            m_refused = {index, text, records->refusal()};
    }

    struct Refusal {
        QPersistentModelIndex index;
        QString text;
        QString reason;
    };
    mutable std::optional<Refusal> m_refused;
    mutable QPointer<QWidget> m_open;   // the editor made last
};
}

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent)
    , m_status(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
{
    setUpStatusLine();
    setItemDelegate(new CheckedDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);   // blocks of cells, to copy
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setSectionsClickable(true);
    // A heading sorts; it does not select its column (Delete would then reach every row).
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::sortByClicked);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(verticalHeader(), &QWidget::customContextMenuRequested, this, &DataGrid::rowHeaderMenu);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, &DataGrid::headingMenu);
    // The refusal is told once the event that closed the editor is done: a box opened in
    // the middle of a focus change (a click on "< Back") would run that click inside it.
    connect(static_cast<CheckedDelegate*>(itemDelegate()), &QAbstractItemDelegate::closeEditor, this,
            [this] {
                auto* delegate = static_cast<CheckedDelegate*>(itemDelegate());
                if (!delegate->m_refused || m_refusalPending)
                    return;
                m_refusalPending = true;
                QTimer::singleShot(0, this, [this, delegate] {
                    m_refusalPending = false;
                    if (!delegate->m_refused)
                        return;
                    const auto refusal = *delegate->m_refused;
                    delegate->m_refused.reset();
                    guarded([&] {
                        emit inputRefused(refusal.reason);
                        reopenEditor(refusal.index, refusal.text);
                    });
                });
            });
}

void DataGrid::setUpStatusLine()
{
    // The status sits at the foot of the grid, where the horizontal scroll bar is: always
    // there, and the grid keeps its designed place in the window.
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::RichText);
    m_status->setContentsMargins(4, 0, 8, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Cancel stands beside the status line while the table waits for the server. (The
    // scroll bar lays the widgets at its left out newest first.)
    m_cancel->setObjectName(QStringLiteral("cancelWait"));
    m_cancel->setAccessibleName(tr("Cancel the wait for the server"));
    m_cancel->setFocusPolicy(Qt::NoFocus);   // the focus stays in the rows meanwhile
    m_cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addScrollBarWidget(m_cancel, Qt::AlignLeft);
    addScrollBarWidget(m_status, Qt::AlignLeft);
    m_cancel->hide();   // (adding it showed it)
    // A screen reader hears the status line, and what the table waits for, as they change.
    m_status->setAccessibleName(tr("Status"));
    connect(m_cancel, &QPushButton::clicked, this, &DataGrid::cancelAsked);
    connect(m_status, &QLabel::linkActivated, this, &DataGrid::statusLinkActivated);
}

// The grid's event handlers end here whatever their code throws.
template <class Body>
void DataGrid::guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        if (!m_errorHandler)
            throw;
        m_errorHandler(e);
    }
}

RecordSetModel* DataGrid::recordModel() const
{
    return qobject_cast<RecordSetModel*>(model());
}

void DataGrid::reopenEditor(const QModelIndex& index, const QString& text)
{
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    QTableView::edit(index);
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index) ? indexWidget(index) : focusWidget())) {
        line->setText(text);
        line->setModified(true);
    }
}

bool DataGrid::commitOpenEditor()
{
    auto* delegate = static_cast<CheckedDelegate*>(itemDelegate());
    QWidget* editor = delegate->m_open;
    if (state() == QAbstractItemView::EditingState && editor && editor->isVisible()) {
        commitData(editor);
        // As the editor itself closes: through the delegate, so that a refusal is told.
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    return !m_refusalPending;
}

void DataGrid::setCurrentCellToNull()
{
    const QModelIndex index = currentIndex();
    RecordSetModel* m = recordModel();
    if (m && index.isValid() && !m->setData(index, QVariant()))
        emit inputRefused(m->refusal());
}

void DataGrid::setCurrentCellToEmptyText()
{
    const QModelIndex index = currentIndex();
    RecordSetModel* m = recordModel();
    if (m && index.isValid() && !m->setData(index, QString(QLatin1String(""))))
        emit inputRefused(m->refusal());
}

void DataGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (RecordSetModel* m = recordModel())
        m->setWaiting(m_waiting);
    // The sort arrow belongs to the table it sorted.
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    horizontalHeader()->setSortIndicatorShown(false);
}

QList<int> DataGrid::selectedRecords() const
{
    RecordSetModel* m = recordModel();
    if (!m)
        return {};
    // By the selection's ranges, not its cells: a selection of many rows holds their
    // rows times the columns in cells.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    if (rows.empty() && currentIndex().isValid())
        rows.push_back(currentIndex().row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> records;
    for (int row : rows)
        records << m->recordOf(row);
    return records;
}

void DataGrid::sortByClicked(int column)
{
    sortBy(column, column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataGrid::sortBy(int column, Qt::SortOrder order)
{
    RecordSetModel* m = recordModel();
    if (!m)
        return;
    m_sortOrder = order;
    m_sortColumn = column;
    guarded([&] {
        m->sort(column, m_sortOrder);
        // Qt's header draws the arrow of Qt::AscendingOrder pointing down (QHeaderView gives
        // the style SortDown for it); the arrow here points up for ascending, as the status
        // line's ↑ does and as database tools show it.
        horizontalHeader()->setSortIndicator(column, m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                       : Qt::AscendingOrder);
        horizontalHeader()->setSortIndicatorShown(true);
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
}

void DataGrid::copySelection(bool headings)
{
    QModelIndexList cells = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty() && currentIndex().isValid())
        cells << currentIndex();
    if (!cells.isEmpty())
        QGuiApplication::clipboard()->setMimeData(cellclipboard::copy(cells, headings));
}

void DataGrid::setStatus(const QString& text)
{
    if (text == m_status->text())
        return;
    m_status->setText(text);
    emit statusChanged(text);
}

QString DataGrid::status() const
{
    return m_status->text();
}

void DataGrid::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (RecordSetModel* m = recordModel())
        m->setWaiting(waiting);
    if (!waiting) {
        m_cancel->hide();
        m_status->setToolTip(QString());
        m_status->setAccessibleDescription(QString());
    }
}

void DataGrid::showWait(const QString& words)
{
    m_cancel->setVisible(m_waiting);
    // Whole in the tooltip and for a screen reader; cut in the middle where the grid is
    // too narrow, so that the time waited still shows.
    const int room = m_status->maximumWidth() - m_status->contentsMargins().left() - m_status->contentsMargins().right()
                   - (m_waiting ? m_cancel->sizeHint().width() : 0);
    setStatus(m_status->fontMetrics().elidedText(words, Qt::ElideMiddle, std::max(room, 40)).toHtmlEscaped());
    m_status->setToolTip(words);
    m_status->setAccessibleDescription(words);
}

void DataGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    m_status->setMaximumWidth(width() * 3 / 4);   // room left for the scroll bar
}

void DataGrid::fitColumnsToValues()
{
    RecordSetModel* m = recordModel();
    if (!m)
        return;
    constexpr int kWidestShown = 40;   // characters; a longer value is read in its cell or editor
    // Per column, the characters of its widest value read, as the grid shows it: "0x"
    // and two digits a byte for binary, "NULL" at the least.
    const dataaccess::RecordSet& records = m->records();
    std::vector<int> widest;
    for (int c = 0; c < m->columnCount(); ++c) {
        const qsizetype read = records.widestRead(c);
        const qsizetype shown = records.isBinaryColumn(c) ? 2 + 2 * read : read;
        widest.push_back(int(std::clamp<qsizetype>(shown, 4, kWidestShown)));
    }
    const QFontMetrics values(font());
    const QFontMetrics headings(horizontalHeader()->font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    for (int c = 0; c < int(widest.size()); ++c) {
        const int forValues = values.horizontalAdvance(QLatin1Char('0')) * widest[size_t(c)] + padding;
        const int forHeading = headings.horizontalAdvance(m->headerData(c, Qt::Horizontal).toString()) + padding + 8;
        setColumnWidth(c, std::max(forValues, forHeading));
    }
}

void DataGrid::goToRow(int row)
{
    RecordSetModel* m = recordModel();
    if (!m || row < 0 || row >= m->rowCount())
        return;
    const QModelIndex index = m->index(row, qMax(0, currentIndex().column()));
    setCurrentIndex(index);
    scrollTo(index);
    setFocus();
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    guarded([&] {
        RecordSetModel* m = recordModel();
        // A refused input can move the current cell back while the editor closes.
        if (!m || currentIndex() != current)
            return;
        m->setCurrentRow(current.row());
        m->submit();   // the row left, if it holds edits, is written
    });
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool asked = trigger & (DoubleClicked | EditKeyPressed | AnyKeyPressed);
    if (m_waiting)
        return false;   // said in the status line already
    RecordSetModel* m = recordModel();
    if (asked && m && index.isValid() && !(m->flags(index) & Qt::ItemIsEditable)) {
        emit inputRefused(m->check(index, QString()));
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

// While the table waits: copying, finding and moving around; Esc cancels the wait.
bool DataGrid::waitingKey(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelAsked();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        guarded([this] { copySelection(); });
        return true;
    }
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        guarded([this] { copySelection(true); });
        return true;
    }
    if (event->matches(QKeySequence::Find)) {
        emit findAsked();
        return true;
    }
    // Any other key with a modifier, or a key that would start work, does nothing now.
    const bool moves = event->matches(QKeySequence::MoveToNextLine) || event->matches(QKeySequence::MoveToPreviousLine)
                    || event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToPreviousChar)
                    || event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::MoveToPreviousPage)
                    || event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToEndOfLine)
                    || event->matches(QKeySequence::MoveToStartOfDocument)
                    || event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_Tab
                    || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Home || event->key() == Qt::Key_End
                    || (event->modifiers() == Qt::ShiftModifier
                        && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down
                            || event->key() == Qt::Key_Left || event->key() == Qt::Key_Right));
    if (moves)
        QTableView::keyPressEvent(event);
    return true;
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    if (m_waiting && waitingKey(event))
        return;
    RecordSetModel* m = recordModel();
    // F5 also where no table is shown: an open that read nothing reads it now.
    if (!m && event->matches(QKeySequence::Refresh)) {
        emit refreshAsked();
        return;
    }
    if (m && state() != QAbstractItemView::EditingState) {
        if (event->matches(QKeySequence::Copy)) {
            guarded([this] { copySelection(); });
            return;
        }
        if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
            guarded([this] { copySelection(true); });
            return;
        }
        // Ctrl+Y as well as the platform's redo key (Ctrl+Shift+Z).
        if (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier) {
            emit redoAsked();
            return;
        }
        const std::pair<QKeySequence::StandardKey, void (DataGrid::*)()> windowKeys[] = {
            {QKeySequence::Find, &DataGrid::findAsked},
            {QKeySequence::Paste, &DataGrid::pasteAsked},
            {QKeySequence::Undo, &DataGrid::undoAsked},
            {QKeySequence::Redo, &DataGrid::redoAsked},
            {QKeySequence::Refresh, &DataGrid::refreshAsked},
            {QKeySequence::Delete, &DataGrid::deleteAsked},
        };
        for (const auto& [key, signal] : windowKeys) {
            if (event->matches(key)) {
                emit(this->*signal)();
                return;
            }
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && event->modifiers() == Qt::ShiftModifier && currentIndex().isValid()) {
            emit longValueAsked();
            return;
        }
        if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
            emit insertAsked();
            return;
        }
        if (event->key() == Qt::Key_Escape && currentIndex().isValid()) {
            emit dropAsked(currentIndex().row());
            return;
        }
        if (event->key() == Qt::Key_0 && event->modifiers() == Qt::ControlModifier) {
            guarded([&] { setCurrentCellToNull(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// The menus are the window's (see gridmenus.h): the grid says where one is asked for.
void DataGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!recordModel() || !index.isValid())
        return;
    setCurrentIndex(index);
    emit cellMenuAsked(index, event->globalPos());
}

// The row header's menu reaches any row's edits, wherever the current cell is.
void DataGrid::rowHeaderMenu(const QPoint& at)
{
    const int row = verticalHeader()->logicalIndexAt(at);
    if (recordModel() && row >= 0)
        emit rowMenuAsked(row, verticalHeader()->mapToGlobal(at));
}

void DataGrid::headingMenu(const QPoint& at)
{
    const int column = horizontalHeader()->logicalIndexAt(at);
    if (recordModel() && column >= 0)
        emit headingMenuAsked(column, horizontalHeader()->mapToGlobal(at));
}
