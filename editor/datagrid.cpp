#include "datagrid.h"

#include "connection/dataaccess/recordset.h"
#include "editor/recordsetmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
// Checks what was typed before it reaches the model: text the column cannot take is
// refused, and the view gets it back to correct.
class CheckedDelegate final : public QStyledItemDelegate {
public:
    explicit CheckedDelegate(DataGrid* grid) : QStyledItemDelegate(grid) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        auto* records = qobject_cast<RecordSetModel*>(model);
        if (!line || !records) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QString text = line->text();
        if (text == index.data(Qt::EditRole).toString())
            return;   // nothing changed (a NULL cell left empty stays NULL)
        QVariant value;
        const QString reason = records->checkInput(index, text, &value);
        if (!reason.isEmpty()) {
            m_refused = {index, text, reason};
            return;
        }
        records->setData(index, value);
    }

    struct Refusal {
        QPersistentModelIndex index;
        QString text;
        QString reason;
    };
    mutable std::optional<Refusal> m_refused;
};
}

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent)
{
    setItemDelegate(new CheckedDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(static_cast<CheckedDelegate*>(itemDelegate()), &QAbstractItemDelegate::closeEditor, this,
            [this] {
                auto* delegate = static_cast<CheckedDelegate*>(itemDelegate());
                if (!delegate->m_refused)
                    return;
                const auto refusal = *delegate->m_refused;
                delegate->m_refused.reset();
                emit inputRefused(refusal.reason);
                reopenEditor(refusal.index, refusal.text);
            });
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
    edit(index);
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index) ? indexWidget(index) : focusWidget()))
        line->setText(text);
}

void DataGrid::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget* editor = focusWidget(); editor && editor != this && isAncestorOf(editor)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DataGrid::setCurrentCellToNull()
{
    const QModelIndex index = currentIndex();
    if (auto* m = recordModel(); m && index.isValid())
        m->setData(index, QVariant());
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    RecordSetModel* m = recordModel();
    // A refused input can move the current cell back while the editor closes.
    if (!m || currentIndex() != current)
        return;
    m->setCurrentRow(current.row());
    if (previous.isValid() && previous.row() != current.row() && m->hasEdits(previous.row()))
        emit rowLeft(previous.row());
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    RecordSetModel* m = recordModel();
    if (m && state() != QAbstractItemView::EditingState) {
        if (event->key() == Qt::Key_Escape && currentIndex().isValid()) {
            m->revertRow(currentIndex().row());
            return;
        }
        if (event->key() == Qt::Key_0 && event->modifiers() == Qt::ControlModifier) {
            setCurrentCellToNull();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::contextMenuEvent(QContextMenuEvent* event)
{
    RecordSetModel* m = recordModel();
    const QModelIndex index = indexAt(event->pos());
    if (!m || !index.isValid())
        return;
    setCurrentIndex(index);
    QMenu menu(this);
    QAction* setNull = menu.addAction(tr("Set to NULL\tCtrl+0"), this, &DataGrid::setCurrentCellToNull);
    setNull->setEnabled((m->flags(index) & Qt::ItemIsEditable)
                        && m->recordSet()->field(index.column()).nullable
                        && !index.data(RecordSetModel::IsNullRole).toBool());
    QAction* drop = menu.addAction(tr("Drop the changes of this row\tEsc"), this,
                                   [m, index] { m->revertRow(index.row()); });
    drop->setEnabled(m->hasEdits(index.row()));
    menu.exec(event->globalPos());
}
