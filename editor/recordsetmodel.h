#pragma once

#include "editor/editbuffer.h"
#include "editor/rowview.h"

#include <QAbstractTableModel>
#include <vector>

namespace dataaccess {
class RecordSet;
}

// The grid's model: a thin adapter that shows the record set's rows through the edits
// not yet written. data() never touches the database. What the user types comes in
// through setData and is checked against its column here, and nowhere else; a refusal
// keeps its reason. Leaving a row (submit(), which the grid calls on a row change) asks
// for it to be written: the editing session writes it and tells the model what changed.
// Rows are the grid's; records the record set's (a record hidden by a filter keeps its
// edits), or a new row's number (see EditBuffer). Which records are shown, and in which
// order, is the row view's (RowView); the new rows follow them.
class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RowStateRole = Qt::UserRole + 1;   // vertical header: an EditBuffer::RowState
    static constexpr int IsNullRole = Qt::UserRole + 2;
    static constexpr int ValueRole = Qt::UserRole + 3;      // QVariant() for NULL, QByteArray for binary, else QString

    RecordSetModel(dataaccess::RecordSet& records, EditBuffer& edits, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // `typed` is what the user typed (QString), QVariant() for NULL, or a check state for
    // a bit's box. False when the column refuses it (refusal() says why) or nothing changed.
    bool setData(const QModelIndex& index, const QVariant& typed, int role = Qt::EditRole) override;
    // Sorts the grid's rows by a column's values (typed, NULLs first); nothing is written.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The row the user left (see setCurrentRow), when it holds edits, is to be written:
    // rowLeft says so. Always true: a write's outcome comes from the session.
    bool submit() override;

    // Why `typed` cannot go into the cell, empty when it can; `value` gets it as the
    // record set takes it.
    QString check(const QModelIndex& index, const QVariant& typed, QVariant* value = nullptr) const;
    QString refusal() const { return m_refusal; }

    int recordOf(int row) const;
    int rowOf(int record) const;   // -1 when not shown
    const dataaccess::RecordSet& records() const { return m_records; }
    const EditBuffer& edits() const { return m_edits; }

    // What the window's status line says of the grid.
    struct Summary {
        int shown = 0;         // rows of the table shown (the new rows after them left out)
        int total = 0;         // rows of the table
        QString filter;        // the text shown rows hold; empty: no filter
        QStringList columnFilters;   // each column's condition, as the status line lists it
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        int edited = 0;        // rows with changes not yet written
        int notSaved = 0;      // of those, rows whose write failed
    };
    Summary summary() const;
    // The row the user is on; the row before it is the one left.
    void setCurrentRow(int row);
    // While the table waits for the server no cell takes input: the rows being written
    // must stay as they are sent.
    void setWaiting(bool waiting);
    bool waiting() const { return m_waiting; }
    // Shows only the rows holding `text` in some column; an empty text shows every row.
    void setFilter(const QString& text, bool caseSensitive);
    // Shows only the rows whose column holds what `filter` asks, with the filters already
    // set (a filter of the same column and kind takes its place); clearColumnFilters() ends
    // them all.
    void addColumnFilter(const ColumnFilter& filter);
    void clearColumnFilters();
    // The next (or previous) cell after `from` holding `text`, row by row, wrapping round.
    QModelIndex find(const QModelIndex& from, const QString& text, bool forward, bool caseSensitive) const;

    // What the session tells after it wrote or dropped: rows to paint again, rows gone
    // (deleted), rows added, a new row written (now `record`), every row read again (the
    // edits gone; sort and filter kept).
    void recordsChanged(const QList<int>& records);
    void recordsRemoved(const QList<int>& records);
    void recordsAdded(const QList<int>& records);   // shown after the rows read
    void newRowWritten(int newRow, int record);
    void reload();

signals:
    // The user left a row that holds edits: write it.
    void rowLeft(int record);

private:
    enum class Kind { Other, Number, Bit };
    bool isNewRow(int row) const;
    bool isEmptyRow(int record) const;
    QVariant valueOf(int record, int column, bool* edited) const;
    QVariant roleData(const QModelIndex& index, int role, const QVariant& value, bool edited) const;
    QVariant rowHeader(int row, int role) const;
    QVariant columnHeader(int column, int role) const;
    QString whyReadOnly(int column) const;
    void relayout(const std::function<void()>& change);
    void addEmptyRow();
    void keepEmptyRow();
    bool startsAtZero(int column) const;

    dataaccess::RecordSet& m_records;
    EditBuffer& m_edits;
    std::vector<Kind> m_kinds;   // per column
    RowView m_rowView;
    int m_current = -1;   // the record the user is on
    int m_left = -1;      // the record the user left, not yet submitted
    bool m_waiting = false;
    mutable QString m_refusal;
};
