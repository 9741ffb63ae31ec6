#pragma once

#include <QList>
#include <QModelIndexList>
#include <QString>
#include <optional>

class QMimeData;

// A block of cells as the clipboard carries it: rows of values, nullopt for NULL.
using CellBlock = QList<QList<std::optional<QString>>>;

namespace cellclipboard {

// The selected cells, row by row in the grid's order, as tab-separated text (NULL as an
// empty field; a field holding a tab, a line break or a quote in double quotes) and, for
// pasting back into this program, in a form of its own that keeps NULL apart from empty
// text. Cells outside the selection's rows and columns are empty fields. With
// `headings`, the text's first line holds the columns' names (for other programs; the
// program's own form stays values only).
QMimeData* copy(const QModelIndexList& selection, bool headings = false);

// The block the clipboard holds: this program's own form where it is there, else
// tab-separated text (quoted fields as copy writes them; an empty field is empty text).
std::optional<CellBlock> read(const QMimeData& mime);

// The tab-separated text of a block, and back (used by copy and read).
QString toText(const CellBlock& block);
CellBlock fromText(const QString& text);

} // namespace cellclipboard
