#include "cellclipboard.h"

#include "editor/recordsetmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <algorithm>

namespace {
const QString kCellsMime = QStringLiteral("application/x-orvantis-cells");

QString field(const std::optional<QString>& value)
{
    if (!value)
        return {};
    const QString& v = *value;
    if (v.isEmpty())
        return QStringLiteral("\"\"");   // empty text, apart from NULL's empty field
    if (!v.contains(QLatin1Char('\t')) && !v.contains(QLatin1Char('\n')) && !v.contains(QLatin1Char('\r'))
        && !v.startsWith(QLatin1Char('"')))
        return v;
    QString quoted = v;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
}

namespace cellclipboard {

QString toText(const CellBlock& block)
{
    QStringList lines;
    for (const auto& row : block) {
        QStringList fields;
        for (const auto& value : row)
            fields << field(value);
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

CellBlock fromText(const QString& text)
{
    CellBlock block;
    QList<std::optional<QString>> row;
    QString value;
    bool quoted = false;
    bool wasQuoted = false;   // "" is empty text; an empty field is not
    bool any = false;
    const auto endField = [&] {
        row << (value.isEmpty() && !wasQuoted ? std::nullopt : std::optional<QString>(value));
        value.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                value += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                value += c;
            }
            continue;
        }
        any = true;
        if (c == QLatin1Char('"') && value.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char('\t')) {
            endField();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endField();
            block << row;
            row.clear();
            any = false;
        } else {
            value += c;
        }
    }
    if (any || !value.isEmpty() || !row.isEmpty()) {
        endField();
        block << row;
    }
    return block;
}

QMimeData* copy(const QModelIndexList& selection, bool headings)
{
    auto* mime = new QMimeData;
    if (selection.isEmpty())
        return mime;
    int top = selection.first().row(), bottom = top, left = selection.first().column(), right = left;
    for (const QModelIndex& i : selection) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
    }
    // Cells outside the selection: empty fields for other programs, empty text for ours.
    CellBlock block(bottom - top + 1, QList<std::optional<QString>>(right - left + 1, std::nullopt));
    CellBlock own(bottom - top + 1, QList<std::optional<QString>>(right - left + 1, QString()));
    for (const QModelIndex& i : selection) {
        const bool isNull = i.data(RecordSetModel::IsNullRole).toBool();
        own[i.row() - top][i.column() - left] = block[i.row() - top][i.column() - left] =
            isNull ? std::nullopt : std::optional<QString>(i.data(Qt::EditRole).toString());
    }
    QString text = toText(block);
    if (headings) {
        const QAbstractItemModel* model = selection.first().model();
        QList<std::optional<QString>> names;
        for (int c = left; c <= right; ++c)
            names << model->headerData(c, Qt::Horizontal).toString();
        text.prepend(toText({names}));
    }
    mime->setText(text);
    QJsonArray rows;
    for (const auto& row : own) {
        QJsonArray values;
        for (const auto& v : row)
            values.append(v ? QJsonValue(*v) : QJsonValue());
        rows.append(values);
    }
    mime->setData(kCellsMime, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    return mime;
}

std::optional<PastedCells> read(const QMimeData& mime)
{
    if (mime.hasFormat(kCellsMime)) {
        const QJsonDocument document = QJsonDocument::fromJson(mime.data(kCellsMime));
        CellBlock block;
        for (const QJsonValue& row : document.array()) {
            QList<std::optional<QString>> values;
            for (const QJsonValue& v : row.toArray())
                values << (v.isNull() ? std::nullopt : std::optional<QString>(v.toString()));
            block << values;
        }
        if (!block.isEmpty())
            return PastedCells{block, false};
    }
    if (!mime.hasText())
        return std::nullopt;
    CellBlock block = fromText(mime.text());
    if (block.isEmpty())
        return std::nullopt;
    return PastedCells{block, true};
}

} // namespace cellclipboard
