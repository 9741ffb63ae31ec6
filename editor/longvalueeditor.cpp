#include "longvalueeditor.h"

#include "dataaccess/columntypes.h"
#include "editor/findbar.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

using dataaccess::Field;

namespace {

// A QTextDocument holds every line end as one paragraph separator, so the characters
// each one stood for (CR LF, CR, LF, U+2029, or one of the frame marks U+FDD0, U+FDD1)
// are kept on its character format, which travels with it through edits, undo and redo.
// A separator without it was typed: it stands for the value's own line end.
constexpr int kSeparatorProperty = QTextFormat::UserProperty + 1;

// Laying out one block of a megabyte takes minutes, so a line longer than this is cut
// into blocks whose separators stand for nothing (an empty string on the format).
constexpr qsizetype kLongLine = 1000;

constexpr int kBytesPerLine = 16;
constexpr int kQuoted = 60;   // characters of a value a message quotes

enum class LineEnds { Keep, AsTyped };

// What QTextCursor::insertText turns into a paragraph separator.
bool endsParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

QTextCharFormat separatorFormat(const QString& standsFor)
{
    QTextCharFormat format;
    format.setProperty(kSeparatorProperty, standsFor);
    return format;
}

// Where to cut a long line that starts at `from`: after a blank in the last half of the
// allowance if there is one, never inside a surrogate pair.
qsizetype cutPoint(QStringView text, qsizetype from)
{
    qsizetype cut = from + kLongLine;
    for (qsizetype i = cut; i > from + kLongLine / 2; --i)
        if (text[i - 1].isSpace())
            return i;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return cut;
}

// Inserts `text` at the cursor a block per line, each separator keeping what it stood for
// (LineEnds::Keep) or taking the value's own line end (AsTyped: pasted text, where
// CR LF, CR and LF are the user's new lines).
void insertText(QTextCursor& cursor, QStringView text, LineEnds ends)
{
    const QTextCharFormat plain;
    const QTextCharFormat cut = separatorFormat(QStringLiteral(""));
    const auto insertLine = [&](qsizetype from, qsizetype to) {
        while (to - from > kLongLine) {
            const qsizetype at = cutPoint(text, from);
            cursor.insertText(text.sliced(from, at - from).toString(), plain);
            cursor.insertBlock(QTextBlockFormat(), cut);
            from = at;
        }
        cursor.insertText(text.sliced(from, to - from).toString(), plain);
    };
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!endsParagraph(text[i]))
            continue;
        insertLine(lineStart, i);
        const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        const bool lineEnd = text[i] == u'\r' || text[i] == u'\n';
        cursor.insertBlock(QTextBlockFormat(), ends == LineEnds::AsTyped && lineEnd
                                                   ? plain : separatorFormat(text.sliced(i, length).toString()));
        i += length - 1;
        lineStart = i + 1;
    }
    insertLine(lineStart, text.size());
}

// The line end a new line takes: the one the value uses most (LF for a value without).
QString ownLineEnd(QStringView text)
{
    qsizetype crlf = 0, cr = 0, lf = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++crlf, ++i;
        else if (text[i] == u'\r')
            ++cr;
        else if (text[i] == u'\n')
            ++lf;
    }
    if (crlf > lf && crlf >= cr)
        return QStringLiteral("\r\n");
    return cr > lf && cr > crlf ? QStringLiteral("\r") : QStringLiteral("\n");
}

QString hexLines(const QByteArray& bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text(bytes.size() * 3 - (bytes.isEmpty() ? 0 : 1), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            *out++ = i % kBytesPerLine == 0 ? u'\n' : u' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        *out++ = QLatin1Char(digits[b >> 4]);
        *out++ = QLatin1Char(digits[b & 0xf]);
    }
    return text;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

struct HexRead {
    QByteArray bytes;
    qsizetype badAt = -1;   // the first character that is neither a hex digit nor blank
    bool oddDigits = false;
    bool ok() const { return badAt < 0 && !oddDigits; }
};

// Hex digits, two a byte, "0x" allowed before them; blanks anywhere mean nothing.
HexRead readHex(QStringView text)
{
    HexRead read;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    read.bytes.reserve((text.size() - i) / 2);
    int high = -1;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace())
            continue;
        const int digit = hexDigit(c);
        if (digit < 0) {
            read.badAt = i;
            return read;
        }
        if (high < 0) {
            high = digit;
        } else {
            read.bytes.append(char(high << 4 | digit));
            high = -1;
        }
    }
    read.oddDigits = high >= 0;
    return read;
}

// A text's length as the server counts characters (code points, not UTF-16 units) and in
// the bytes of UTF-8, the client character set the program asks FreeTDS for.
QString textLength(QStringView text)
{
    qsizetype characters = 0, bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++characters) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    const QString chars = characters == 1 ? LongValueEditor::tr("1 character")
                                          : LongValueEditor::tr("%L1 characters").arg(characters);
    const QString utf8 = bytes == 1 ? LongValueEditor::tr("1 byte in UTF-8")
                                    : LongValueEditor::tr("%L1 bytes in UTF-8").arg(bytes);
    return chars + QStringLiteral(" \u00B7 ") + utf8;
}

// The start of a value for a message, blanks folded: a message never quotes a megabyte.
QString quotedStart(const QString& text)
{
    QString start = text.left(kQuoted * 4).simplified();
    if (start.size() > kQuoted) {
        start.truncate(start.at(kQuoted - 1).isHighSurrogate() ? kQuoted - 1 : kQuoted);
        start += QChar(0x2026);
    } else if (text.size() > kQuoted * 4) {
        start += QChar(0x2026);
    }
    return QLatin1Char('"') + start + QLatin1Char('"');
}


}

// The value's text in a QPlainTextEdit, with the separators' characters kept (see
// kSeparatorProperty): what it gives back and copies is the value, not the document.
class LongValueEditor::TextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    void setValueText(const QString& text)
    {
        m_lineEnd = ownLineEnd(text);
        document()->setUndoRedoEnabled(false);
        clear();
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        insertText(cursor, text, LineEnds::Keep);
        cursor.endEditBlock();
        document()->setUndoRedoEnabled(true);
        moveCursor(QTextCursor::Start);
    }

    QString valueText() const { return between(0, document()->characterCount() - 1); }

    enum class Found { Here, WentAround, Nowhere };
    // Selects the next place of `needle` after the selection (or the one before it), going
    // on from the other end where there is none. Each line end counts as `lineEnd`, the cut
    // of a long line as nothing: a place may run across it.
    Found find(const QString& needle, bool forward, Qt::CaseSensitivity cs, QChar lineEnd)
    {
        std::vector<qsizetype> cuts;   // where in `text` a cut's separator was left out
        QString text;
        text.reserve(document()->characterCount());
        for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
            if (b.blockNumber() > 0 && isCut(b))
                cuts.push_back(text.size());
            else if (b.blockNumber() > 0)
                text += lineEnd;
            text += b.text();
        }
        const auto inDocument = [&](qsizetype at) {
            return int(at + (std::upper_bound(cuts.begin(), cuts.end(), at) - cuts.begin()));
        };
        const auto inText = [&](int position) {
            qsizetype before = 0;   // cut separators before the position
            while (before < qsizetype(cuts.size()) && cuts[size_t(before)] + before < position)
                ++before;
            return position - before;
        };
        const QTextCursor cursor = textCursor();
        const qsizetype from = inText(forward ? cursor.selectionEnd() : cursor.selectionStart());
        qsizetype at = forward ? text.indexOf(needle, from, cs) : from > 0 ? text.lastIndexOf(needle, from - 1, cs) : -1;
        Found found = Found::Here;
        if (at < 0) {
            at = forward ? text.indexOf(needle, 0, cs) : text.lastIndexOf(needle, -1, cs);
            found = Found::WentAround;
        }
        if (needle.isEmpty() || at < 0)
            return Found::Nowhere;
        QTextCursor place(document());
        place.setPosition(inDocument(at));
        place.setPosition(inDocument(at + needle.size() - 1) + 1, QTextCursor::KeepAnchor);
        setTextCursor(place);
        ensureCursorVisible();
        return found;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & Qt::ControlModifier)) {
            event->ignore();   // the dialog's: OK
            return;
        }
        if (isReadOnly()) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        QTextCursor cursor = textCursor();
        // A new line of its own, not one copying the format of the separator it follows
        // (and never Shift+Return's U+2028, which looks the same and is not a line end).
        if (enter) {
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            ensureCursorVisible();
            return;
        }
        // At the cut of a long line the keys take the character the user sees beside the
        // cursor, not the cut.
        if (!cursor.hasSelection() && event->modifiers() == Qt::NoModifier) {
            const QTextBlock block = cursor.block();
            if (event->key() == Qt::Key_Backspace && cursor.atBlockStart() && isCut(block)
                && block.previous().length() > 1) {
                cursor.movePosition(QTextCursor::PreviousCharacter);
                cursor.deletePreviousChar();
                return;
            }
            if (event->key() == Qt::Key_Delete && cursor.atBlockEnd() && isCut(block.next())
                && block.next().length() > 1) {
                cursor.movePosition(QTextCursor::NextCharacter);
                cursor.deleteChar();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (isReadOnly() || !source->hasText())
            return;
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        insertText(cursor, source->text(), LineEnds::AsTyped);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    }

    QMimeData* createMimeDataFromSelection() const override
    {
        const QTextCursor cursor = textCursor();
        auto* data = new QMimeData;
        data->setText(between(cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }

private:
    static bool isCut(const QTextBlock& block)
    {
        return block.isValid() && block.blockNumber() > 0
               && block.charFormat().property(kSeparatorProperty) == QVariant(QStringLiteral(""));
    }

    QString separatorBefore(const QTextBlock& block) const
    {
        const QVariant standsFor = block.charFormat().property(kSeparatorProperty);
        return standsFor.isValid() ? standsFor.toString() : m_lineEnd;
    }

    // The value's text between two document positions.
    QString between(int from, int to) const
    {
        QString text;
        text.reserve(to - from);
        for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
            if (b.position() > from)
                text += separatorBefore(b);
            const int start = qMax(from, b.position()) - b.position();
            const int end = qMin(to, b.position() + b.length() - 1) - b.position();
            text += QStringView(b.text()).sliced(start, end - start);
        }
        return text;
    }

    QString m_lineEnd = QStringLiteral("\n");
};

LongValueEditor::LongValueEditor(const Field& field, const QVariant& value, Check check, QWidget* parent)
    : QDialog(parent)
    , m_field(field)
    , m_check(std::move(check))
    , m_original(value)
    , m_binary(dataaccess::isBinary(field))
    , m_text(new TextEdit(this))
    , m_nullBox(new QCheckBox(tr("&NULL"), this))
    , m_nullNote(new QLabel(tr("The value is NULL. Typing gives it a value (an empty text too)."), this))
    , m_length(new QLabel(this))
    , m_wrap(new QCheckBox(tr("&Wrap lines"), this))
    , m_find(new FindBar(this))
    , m_readOnlyNote(new QLabel(this))
    , m_refusal(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
    , m_null(!value.isValid())
{
    setWindowTitle(tr("Orvantis \u2013 %1").arg(field.name));
    createControls();
    connectControls();
    layOut();
    showValue(value);
}

void LongValueEditor::createControls()
{
    const Field& field = m_field;
    m_text->setObjectName(QStringLiteral("value"));
    m_nullBox->setObjectName(QStringLiteral("null"));
    m_nullNote->setObjectName(QStringLiteral("nullNote"));
    m_length->setObjectName(QStringLiteral("length"));
    m_wrap->setObjectName(QStringLiteral("wrap"));
    m_find->setObjectName(QStringLiteral("find"));
    m_readOnlyNote->setObjectName(QStringLiteral("readOnlyNote"));
    m_refusal->setObjectName(QStringLiteral("refusal"));
    // Hex keeps its 16 bytes a line unless the user wraps it.
    if (m_binary)
        m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_wrap->setChecked(!m_binary);
    wrapToggled(!m_binary);
    m_readOnlyNote->setWordWrap(true);
    m_readOnlyNote->hide();
    m_refusal->setWordWrap(true);
    m_refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_refusal->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_refusal->hide();
    if (!field.nullable) {
        m_nullBox->setEnabled(false);
        m_nullBox->setToolTip(tr("Column \"%1\" does not allow NULL (it is NOT NULL).").arg(field.name));
    }
}

void LongValueEditor::connectControls()
{
    connect(m_text, &QPlainTextEdit::textChanged, this, &LongValueEditor::textEdited);
    connect(m_nullBox, &QCheckBox::toggled, this, &LongValueEditor::nullToggled);
    connect(m_wrap, &QCheckBox::toggled, this, &LongValueEditor::wrapToggled);
    connect(m_find, &FindBar::findAsked, this, &LongValueEditor::findStep);
    connect(m_find, &FindBar::closed, m_text, qOverload<>(&QWidget::setFocus));
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, m_find, &FindBar::open);
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { findStep(true); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { findStep(false); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &LongValueEditor::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &LongValueEditor::reject);
}

void LongValueEditor::layOut()
{
    auto* state = new QHBoxLayout;
    state->addWidget(m_nullBox);
    state->addWidget(m_nullNote, 1);
    state->addWidget(m_length);
    state->addWidget(m_wrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_find);
    layout->addLayout(state);
    layout->addWidget(m_readOnlyNote);
    layout->addWidget(m_refusal);
    layout->addWidget(m_buttons);
    resize(640, 420);
}

// The value as opened; a value this window could not keep as it is opens read-only.
void LongValueEditor::showValue(const QVariant& value)
{
    const Field& field = m_field;
    const QString text = m_null ? QString() : m_binary ? hexLines(value.toByteArray()) : value.toString();
    showText(text);
    {
        const QSignalBlocker blocker(m_nullBox);
        m_nullBox->setChecked(m_null);
    }
    refreshState();
    m_text->setFocus();
    if (!m_binary && m_text->valueText() != text)
        setReadOnly(tr("Column \"%1\": this value holds characters this window would change; it opens read-only.")
                        .arg(field.name));
}

LongValueEditor::~LongValueEditor() = default;

QVariant LongValueEditor::typedForm(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex());
    return value;
}

void LongValueEditor::setReadOnly(const QString& reason)
{
    m_readOnly = true;
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_nullBox->setEnabled(false);
    m_nullBox->setToolTip(reason);
    m_readOnlyNote->setText(reason);
    m_readOnlyNote->show();
    m_buttons->setStandardButtons(QDialogButtonBox::Close);
}

void LongValueEditor::accept()
{
    if (m_readOnly)
        return;
    QVariant value;
    QString refusal = m_null ? QString() : readValue(&value);
    const bool same = value.isValid() == m_original.isValid()
                      && (!value.isValid() || (value.metaType() == m_original.metaType() && value == m_original));
    if (refusal.isEmpty() && !same)
        refusal = m_check(typedForm(value));
    if (!refusal.isEmpty()) {
        m_refusal->setText(refusal);
        m_refusal->show();
        return;
    }
    m_result = same ? std::nullopt : std::optional<QVariant>(value);
    QDialog::accept();
}

void LongValueEditor::reject()
{
    m_result.reset();
    QDialog::reject();
}

void LongValueEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ctrl+Return is OK; a plain Return never is (in the text it is a new line).
        if (event->modifiers() & Qt::ControlModifier)
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LongValueEditor::showText(const QString& text)
{
    m_loading = true;
    m_text->setValueText(text);
    m_loading = false;
}

void LongValueEditor::textEdited()
{
    if (m_loading)
        return;
    m_refusal->hide();
    if (m_null) {
        m_null = false;
        const QSignalBlocker blocker(m_nullBox);
        m_nullBox->setChecked(false);
    }
    refreshState();
}

void LongValueEditor::nullToggled(bool isNull)
{
    if (isNull)
        m_textBeforeNull = m_text->valueText();
    showText(isNull ? QString() : m_textBeforeNull);
    m_null = isNull;
    m_refusal->hide();
    refreshState();
    m_text->setFocus();
}

void LongValueEditor::wrapToggled(bool wrap)
{
    m_text->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void LongValueEditor::findStep(bool forward)
{
    if (m_find->text().isEmpty()) {
        m_find->open();
        return;
    }
    m_find->show();   // F3 after the line was closed: it says how the finding went
    // In hex a place may run from one line of 16 bytes into the next.
    const auto found = m_text->find(m_find->text(), forward, m_find->matchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive,
                                    m_binary ? QChar(u' ') : QChar(u'\n'));
    using Found = TextEdit::Found;
    m_find->setStatus(found == Found::Nowhere      ? tr("Not found.")
                      : found == Found::WentAround ? (forward ? tr("From the start again.") : tr("From the end again."))
                                                   : QString());
}

void LongValueEditor::refreshState()
{
    m_nullNote->setVisible(m_null);
    if (m_null) {
        m_length->clear();
        return;
    }
    if (!m_binary) {
        m_length->setText(textLength(m_text->valueText()));
        return;
    }
    const HexRead read = readHex(m_text->toPlainText());
    const bool fixed = !dataaccess::sqlTypeInfo(m_field.sqlType).isLong && m_field.size > 0;
    if (!read.ok())
        m_length->setText(tr("not whole hex bytes"));
    else if (fixed && qulonglong(read.bytes.size()) > m_field.size)
        m_length->setText(tr("%L1 bytes (the column holds %L2)").arg(read.bytes.size()).arg(m_field.size));
    else
        m_length->setText(read.bytes.size() == 1 ? tr("1 byte") : tr("%L1 bytes").arg(read.bytes.size()));
}

QString LongValueEditor::readValue(QVariant* value) const
{
    if (m_binary)
        return readBinary(value);
    *value = m_text->valueText();
    return {};
}

QString LongValueEditor::readBinary(QVariant* value) const
{
    const QString text = m_text->toPlainText();
    const HexRead read = readHex(text);
    const QString column = tr("Column \"%1\": ").arg(m_field.name);
    if (read.badAt >= 0) {
        const qsizetype lineStart = text.lastIndexOf(u'\n', read.badAt) + 1;
        const qsizetype width = text[read.badAt].isHighSurrogate() ? 2 : 1;
        return column + tr("%1 is not hexadecimal bytes: \"%2\" (line %3, column %4) is not a hex digit.")
                            .arg(quotedStart(text), text.mid(read.badAt, width))
                            .arg(text.left(read.badAt).count(u'\n') + 1)
                            .arg(read.badAt - lineStart + 1);
    }
    if (read.oddDigits)
        return column + tr("%1 has an odd number of hex digits (two digits a byte).").arg(quotedStart(text));
    *value = read.bytes;
    return {};
}
