#pragma once

#include <QList>
#include <QModelIndexList>
#include <QString>
#include <optional>

class QMimeData;

// A block of cells as the clipboard carries it: rows of values, nullopt for NULL.
using CellBlock = QList<QList<std::optional<QString>>>;

// What a paste takes. From this program's own form the cells are exact. From text
// (another program's, or ours without our form) a nullopt is an empty field, which
// stands for NULL where the column takes NULL and for empty text where it does not;
// `""` in the text is empty text.
struct PastedCells {
    CellBlock cells;
    bool fromText = false;
};

namespace cellclipboard {

// The selected cells, row by row in the grid's order, as tab-separated text (NULL as an
// empty field, empty text as "", a field holding a tab, a line break or starting with a
// quote in double quotes) and, for pasting back into this program, in a form of its own
// that keeps NULL apart from empty text. Cells outside the selection's rows and columns
// are empty fields in the text and empty text in the program's own form. With `headings`, the text's first line holds the columns' names (for other
// programs; the program's own form stays values only).
QMimeData* copy(const QModelIndexList& selection, bool headings = false);

// The block the clipboard holds: this program's own form where it is there, else
// tab-separated text.
std::optional<PastedCells> read(const QMimeData& mime);

// The tab-separated text of a block, and back (used by copy and read): NULL is an empty
// field, empty text "".
QString toText(const CellBlock& block);
CellBlock fromText(const QString& text);

} // namespace cellclipboard
