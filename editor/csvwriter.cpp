#include "csvwriter.h"

#include "dataaccess/recordset.h"
#include "dataaccess/valuetext.h"
#include "editor/recordsetmodel.h"
#include "editor/displaytext.h"

#include <QIODevice>

namespace {
// Bytes go out in chunks of about this size: one write per row would cost a call each.
constexpr qsizetype kChunk = 1 << 20;

bool needsQuotes(const char* data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// One field at a time, NULL as the marker the user chose.
class CsvFields {
public:
    explicit CsvFields(const QString& nullMarker) : m_nullMarker(nullMarker.toUtf8()) {}

    void addNull(QByteArray& out) const { out += m_nullMarker; }

    void addText(QByteArray& out, const char* data, qsizetype size) const
    {
        if (size == 0) {
            out += "\"\"";   // empty text, apart from NULL
            return;
        }
        const bool isMarker = !m_nullMarker.isEmpty() && QByteArrayView(data, size) == m_nullMarker;
        if (!isMarker && !needsQuotes(data, size)) {
            out.append(data, size);
            return;
        }
        out += '"';
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] == '"')
                out += '"';
            out += data[i];
        }
        out += '"';
    }

    void addValue(QByteArray& out, const QVariant& value) const
    {
        if (!value.isValid()) {
            addNull(out);
            return;
        }
        const QByteArray text = shownValue(value).toUtf8();
        addText(out, text.constData(), text.size());
    }

private:
    const QByteArray m_nullMarker;
};
}

QStringList csvNullMarkers()
{
    return {QString(), QStringLiteral("NULL"), QStringLiteral("\\N")};
}

QString writeCsv(const RecordSetModel& model, QIODevice& out, const QString& nullMarker,
                 const std::function<void(int rows)>& progress)
{
    const CsvFields fields(nullMarker);
    const dataaccess::RecordSet& records = model.records();
    const int columns = model.columnCount();
    QByteArray chunk;
    chunk.reserve(kChunk + 4096);
    const auto flush = [&]() {
        if (out.write(chunk) != chunk.size())
            return false;
        chunk.clear();
        return true;
    };
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            chunk += ',';
        fields.addValue(chunk, model.headerData(c, Qt::Horizontal));
    }
    chunk += "\r\n";
    const int rows = model.summary().shown;
    for (int row = 0; row < rows; ++row) {
        const int record = model.recordOf(row);
        const bool edited = model.edits().hasEdits(record);
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                chunk += ',';
            if (edited) {
                fields.addValue(chunk, model.index(row, c).data(RecordSetModel::ValueRole));
                continue;
            }
            // The stored value itself, without a copy: text is UTF-8 already; a packed
            // number or date is made into its text on the stack.
            char buffer[dataaccess::kValueTextRoom];
            const dataaccess::CellRef cell = records.cellText(record, c, buffer);
            if (cell.null)
                fields.addNull(chunk);
            else if (records.isBinaryColumn(c))
                fields.addValue(chunk, QByteArray(cell.data, cell.size));
            else
                fields.addText(chunk, cell.data, cell.size);
        }
        chunk += "\r\n";
        if (chunk.size() >= kChunk) {
            if (!flush())
                return out.errorString();
            if (progress)
                progress(row + 1);
        }
    }
    if (!flush())
        return out.errorString();
    return {};
}
