// The window for one cell's long value, driven by keys as the user would: what it gives
// back (the value exactly, NULL, nothing), what it refuses, how fast it is on big values.
#include "editor/cellinput.h"
#include "editor/longvalueeditor.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <sql.h>
#include <sqlext.h>

using dataaccess::Field;

namespace {

Field column(short sqlType, qulonglong size = 0)
{
    Field f;
    f.name = QStringLiteral("notes");
    f.sqlType = sqlType;
    f.size = size;
    return f;
}

// The grid's check of what is typed into a cell of the column.
LongValueEditor::Check checkAs(const Field& field)
{
    return [field](const QVariant& typed) {
        if (!typed.isValid())
            return field.nullable ? QString() : QStringLiteral("Column \"%1\" does not allow NULL.").arg(field.name);
        return parseCellInput(field, typed.toString()).error;
    };
}

QPlainTextEdit* textOf(const QDialog& dialog) { return dialog.findChild<QPlainTextEdit*>(QStringLiteral("value")); }
QCheckBox* nullBoxOf(const QDialog& dialog) { return dialog.findChild<QCheckBox*>(QStringLiteral("null")); }
QLabel* label(const QDialog& dialog, const char* name) { return dialog.findChild<QLabel*>(QLatin1String(name)); }

// Shown and active as the grid leaves it, the text focused.
bool open(QDialog& dialog)
{
    dialog.show();
    return QTest::qWaitForWindowActive(&dialog);
}

// Keys as typed: "\n" is Return, "\t" Tab, "\b" Backspace.
void type(QWidget* widget, const QString& keys)
{
    for (const QChar c : keys) {
        const Qt::Key key = c == u'\n' ? Qt::Key_Return : c == u'\t' ? Qt::Key_Tab : c == u'\b' ? Qt::Key_Backspace : Qt::Key(0);
        if (key)
            QTest::keyClick(widget, key);
        else
            QTest::keyClick(widget, c.toLatin1());
    }
}

void typeAtEnd(const QDialog& dialog, const QString& keys)
{
    QTest::keyClick(textOf(dialog), Qt::Key_End, Qt::ControlModifier);
    type(textOf(dialog), keys);
}

void ctrlReturn(const QDialog& dialog) { QTest::keyClick(textOf(dialog), Qt::Key_Return, Qt::ControlModifier); }

QByteArray counting(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Opens the value, types at its end and takes it with Ctrl+Return: the fastest of three
// runs in nanoseconds, or -1 when a run gave back something other than `expected`.
qint64 fastestRoundTrip(const QVariant& value, const QString& typed, const QVariant& expected)
{
    const Field field = column(value.metaType() == QMetaType::fromType<QByteArray>() ? SQL_LONGVARBINARY : SQL_LONGVARCHAR);
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        LongValueEditor dialog(field, value, checkAs(field));
        if (!open(dialog))
            return -1;
        typeAtEnd(dialog, typed);
        ctrlReturn(dialog);
        if (dialog.result() != expected)
            return -1;
        fastest = std::min(fastest, timer.nsecsElapsed());
    }
    return fastest;
}

}

class TestLongValueEditor : public QObject {
    Q_OBJECT
private slots:
    void keepsTheTextExactly_data();
    void keepsTheTextExactly();
    void keysAtTheCutOfALongLine_data();
    void keysAtTheCutOfALongLine();
    void nullAndValue_data();
    void nullAndValue();
    void refusalStaysInTheWindow_data();
    void refusalStaysInTheWindow();
    void readOnly_data();
    void readOnly();
    void bytesAsHex_data();
    void bytesAsHex();
    void lengthAndWrap_data();
    void lengthAndWrap();
    void findsInTheValue_data();
    void findsInTheValue();
    void largeValuesStayQuick();
};

void TestLongValueEditor::keepsTheTextExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("added");   // typed at the end ("\n" is Return), or pasted there
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("expected");
    const auto typed = [](const char* name, const QString& value, const QString& keys, const QString& expected) {
        QTest::newRow(name) << value << keys << false << expected;
    };
    const auto pasted = [](const char* name, const QString& value, const QString& text, const QString& expected) {
        QTest::newRow(name) << value << text << true << expected;
    };
    const QString longLine = QString(2500, u'x') + QStringLiteral(" end");
    typed("plain", "abc", "d", "abcd");
    typed("empty text", "", "a", "a");
    typed("new line in LF text", "a\nb", "\nc", "a\nb\nc");
    typed("new line in CR LF text", "a\r\nb", "\nc", "a\r\nb\r\nc");
    typed("mixed line ends kept", "a\r\nb\nc\rd\n", "e", "a\r\nb\nc\rd\ne");
    typed("tabs kept and typed", "a\tb", "\tc", "a\tb\tc");
    typed("no-break space, U+2028, U+2029", QStringLiteral("a\u00a0b\u2028c\u2029d"), "e", QStringLiteral("a\u00a0b\u2028c\u2029de"));
    typed("byte order mark at the start", QStringLiteral("\ufeffabc"), "d", QStringLiteral("\ufeffabcd"));
    typed("NUL character", QStringView(u"a\0b", 3).toString(), "c", QStringView(u"a\0bc", 4).toString());
    typed("long line between CR LF lines", "a\r\n" + longLine + "\r\n", "b", "a\r\n" + longLine + "\r\nb");
    pasted("CR LF and CR pasted into LF text", "a\nb", "p\r\nq\rr", "a\nbp\nq\nr");
    pasted("LF pasted into CR LF text", "a\r\nb", "p\nq", "a\r\nbp\r\nq");
    pasted("U+2029 pasted as it is", "a", QStringLiteral("p\u2029q"), QStringLiteral("ap\u2029q"));
    pasted("long lines pasted", "a", longLine + "\n" + longLine, "a" + longLine + "\n" + longLine);
}

void TestLongValueEditor::keepsTheTextExactly()
{
    QFETCH(QString, value);
    QFETCH(QString, added);
    QFETCH(bool, pasted);
    QFETCH(QString, expected);
    const Field field = column(SQL_LONGVARCHAR);
    {
        LongValueEditor dialog(field, value, checkAs(field));
        QVERIFY(open(dialog));
        if (pasted) {
            QApplication::clipboard()->setText(added);
            typeAtEnd(dialog, QString());
            QTest::keyClick(textOf(dialog), Qt::Key_V, Qt::ControlModifier);
        } else {
            typeAtEnd(dialog, added);
        }
        QVERIFY2(dialog.isVisible(), "Return closed the window");
        ctrlReturn(dialog);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.result().has_value());
        QCOMPARE(dialog.result()->metaType(), QMetaType::fromType<QString>());
        QCOMPARE(dialog.result()->toString(), expected);
    }
    // Typed and taken back: the text is the value opened, so nothing is written.
    LongValueEditor dialog(field, value, checkAs(field));
    QVERIFY(open(dialog));
    typeAtEnd(dialog, QStringLiteral("x\b"));
    ctrlReturn(dialog);
    QVERIFY(!dialog.isVisible());
    QVERIFY2(!dialog.result().has_value(), qPrintable(dialog.result().value_or(QVariant()).toString().left(80)));
}

void TestLongValueEditor::keysAtTheCutOfALongLine_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("beforeTheCut");   // cursor at the end of the first block, else at the start of the second
    QTest::addColumn<int>("removed");         // offset from the cut of the character removed, or 1000 for none
    QTest::addColumn<QString>("inserted");    // at the cut
    const int none = Qt::NoModifier;
    QTest::newRow("Backspace after the cut") << int(Qt::Key_Backspace) << none << false << -1 << QString();
    QTest::newRow("Delete before the cut") << int(Qt::Key_Delete) << none << true << 0 << QString();
    QTest::newRow("Shift+Return at the cut") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << 1000 << QStringLiteral("\n");
    QTest::newRow("a letter at the cut") << int(Qt::Key_Z) << none << false << 1000 << QStringLiteral("z");
}

void TestLongValueEditor::keysAtTheCutOfALongLine()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, beforeTheCut);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    const QString value = QStringLiteral("0123456789").repeated(300);
    LongValueEditor dialog(column(SQL_LONGVARCHAR), value, checkAs(column(SQL_LONGVARCHAR)));
    QVERIFY(open(dialog));
    QPlainTextEdit* text = textOf(dialog);
    QVERIFY2(text->document()->blockCount() > 1, "a line of 3000 characters is not cut into blocks");
    const int cut = text->document()->firstBlock().length() - 1;
    QTextCursor cursor(text->document()->findBlockByNumber(1));
    if (beforeTheCut)
        cursor.movePosition(QTextCursor::PreviousCharacter);
    text->setTextCursor(cursor);
    QTest::keyClick(text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    ctrlReturn(dialog);

    QString expected = value;
    if (removed != 1000)
        expected.remove(cut + removed, 1);
    expected.insert(cut, inserted);
    QVERIFY(dialog.result().has_value());
    QCOMPARE(dialog.result()->toString(), expected);
}

void TestLongValueEditor::nullAndValue_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<QVariant>("opened");
    QTest::addColumn<QStringList>("steps");   // "null" is Alt+N on the check box; else keys typed
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QVariant>("expected");
    const QVariant null;
    const QVariant text(QStringLiteral("abc"));
    const QVariant bytes(QByteArray("\x01\x02", 2));
    const auto row = [](const char* name, bool binary, const QVariant& opened, const QStringList& steps, bool changed,
                        const QVariant& expected, bool nullable = true) {
        QTest::newRow(name) << binary << nullable << opened << steps << changed << expected;
    };
    row("NULL opened, OK as it is", false, null, {}, false, null);
    row("NULL opened, typed", false, null, {"ab"}, true, QStringLiteral("ab"));
    row("NULL opened, typed and deleted", false, null, {"a\b"}, true, QStringLiteral(""));
    row("NULL taken off: empty text", false, null, {"null"}, true, QStringLiteral(""));
    row("text set to NULL", false, text, {"null"}, true, null);
    row("text set to NULL and back", false, text, {"null", "null"}, false, null);
    row("text set to NULL, then typed", false, text, {"null", "z"}, true, QStringLiteral("z"));
    row("bytes: NULL opened, typed", true, null, {"0a ff"}, true, QByteArray("\x0a\xff", 2));
    row("bytes: NULL opened, typed and deleted", true, null, {"0\b"}, true, QByteArray(""));
    row("bytes set to NULL", true, bytes, {"null"}, true, null);
    row("NOT NULL column: Alt+N does nothing", false, text, {"null"}, false, null, false);
}

void TestLongValueEditor::nullAndValue()
{
    QFETCH(bool, binary);
    QFETCH(bool, nullable);
    QFETCH(QVariant, opened);
    QFETCH(QStringList, steps);
    QFETCH(bool, changed);
    QFETCH(QVariant, expected);
    Field field = column(binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR);
    field.nullable = nullable;
    LongValueEditor dialog(field, opened, checkAs(field));
    QVERIFY(open(dialog));
    QCheckBox* nullBox = nullBoxOf(dialog);
    QCOMPARE(nullBox->isEnabled(), nullable);
    if (!nullable)
        QCOMPARE(nullBox->toolTip(), QStringLiteral("Column \"notes\" does not allow NULL (it is NOT NULL)."));
    QCOMPARE(nullBox->isChecked(), !opened.isValid());
    QCOMPARE(label(dialog, "nullNote")->isVisible(), !opened.isValid());
    for (const QString& step : steps) {
        if (step == QLatin1String("null")) {
            const bool wasNull = nullBox->isChecked();
            QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
            // A mnemonic presses the box at once and lets it go a moment later.
            QCOMPARE(nullBox->isDown(), nullable);
            QTRY_VERIFY(!nullBox->isDown());
            QCOMPARE(nullBox->isChecked(), nullable ? !wasNull : wasNull);
        } else {
            type(textOf(dialog), step);
        }
    }
    const bool endsNull = changed ? !expected.isValid() : !opened.isValid();
    QCOMPARE(nullBox->isChecked(), endsNull);
    QCOMPARE(label(dialog, "nullNote")->isVisible(), endsNull);
    if (endsNull)
        QVERIFY(textOf(dialog)->toPlainText().isEmpty());
    // On the check box Return is nothing; Ctrl+Return is OK everywhere.
    QTest::keyClick(nullBox, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QTest::keyClick(nullBox, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
    QCOMPARE(dialog.result().has_value(), changed);
    if (changed) {
        QCOMPARE(dialog.result()->isValid(), expected.isValid());
        QCOMPARE(dialog.result()->metaType(), expected.metaType());
        QCOMPARE(*dialog.result(), expected);
    }
}

void TestLongValueEditor::refusalStaysInTheWindow_data()
{
    QTest::addColumn<int>("sqlType");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QVariant>("opened");
    QTest::addColumn<QString>("typed");     // at the end
    QTest::addColumn<QString>("problem");   // part of the refusal
    const QVariant oneByte(QByteArray("\x0a"));
    QTest::newRow("text longer than varchar(5)") << int(SQL_VARCHAR) << 5ULL << QVariant(QStringLiteral("abc")) << "def"
                                                 << "the text is too long";
    QTest::newRow("not a hex digit") << int(SQL_VARBINARY) << 16ULL << oneByte << " 1g" << "\"g\" (line 1, column 5) is not a hex digit";
    QTest::newRow("odd number of hex digits") << int(SQL_VARBINARY) << 16ULL << oneByte << " 1"
                                              << "\"0A 1\" has an odd number of hex digits";
    QTest::newRow("more bytes than binary(2)") << int(SQL_BINARY) << 2ULL << QVariant(QByteArray("\x01\x02")) << " 03"
                                               << "3 bytes are too many; the column holds at most 2";
    QTest::newRow("long bytes, quoted by their start") << int(SQL_LONGVARBINARY) << 0ULL << QVariant(counting(20000)) << " zz"
                                                       << "(line 1250, column 49) is not a hex digit";
}

void TestLongValueEditor::refusalStaysInTheWindow()
{
    QFETCH(int, sqlType);
    QFETCH(qulonglong, size);
    QFETCH(QVariant, opened);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    LongValueEditor dialog(column(short(sqlType), size), opened, checkAs(column(short(sqlType), size)));
    QVERIFY(open(dialog));
    typeAtEnd(dialog, typed);
    const QString before = textOf(dialog)->toPlainText();
    ctrlReturn(dialog);

    QVERIFY(dialog.isVisible());
    const QString refusal = label(dialog, "refusal")->text();
    QVERIFY(label(dialog, "refusal")->isVisible());
    QVERIFY2(refusal.startsWith(QLatin1String("Column \"notes\": ")) && refusal.contains(problem), qPrintable(refusal));
    QVERIFY2(refusal.size() < 300, qPrintable(refusal));
    QCOMPARE(textOf(dialog)->toPlainText(), before);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!(qobject_cast<QMessageBox*>(w) && w->isVisible()), "a message box instead of the window's label");
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.result().has_value());
}

void TestLongValueEditor::readOnly_data()
{
    QTest::addColumn<bool>("byTheGrid");
    QTest::addColumn<QString>("reason");
    QTest::newRow("identity column") << false
                                     << "Column \"notes\" cannot be changed: the server sets its values (an identity or serial column).";
    QTest::newRow("read-only for the grid") << true << "Column \"notes\" cannot be changed: the table has no key.";
}

void TestLongValueEditor::readOnly()
{
    QFETCH(bool, byTheGrid);
    QFETCH(QString, reason);
    Field field = column(SQL_LONGVARCHAR);
    field.readOnly = field.autoIncrement = !byTheGrid;
    const QString value = "first\r\n" + QStringLiteral("0123456789").repeated(300) + "\r\nlast\n";
    LongValueEditor dialog(field, value, checkAs(field));
    dialog.setReadOnly(reason);   // the grid says why the cell cannot change
    QVERIFY(open(dialog));

    QVERIFY(textOf(dialog)->isReadOnly());
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ok || !ok->isEnabled());
    QVERIFY(label(dialog, "readOnlyNote")->isVisible());
    QCOMPARE(label(dialog, "readOnlyNote")->text(), reason);
    QVERIFY(!nullBoxOf(dialog)->isEnabled());
    QCOMPARE(nullBoxOf(dialog)->toolTip(), reason);
    const QString shown = textOf(dialog)->toPlainText();
    type(textOf(dialog), QStringLiteral("q\n"));
    QCOMPARE(textOf(dialog)->toPlainText(), shown);
    // Copied as the value is: its line ends, and no cut in the long line.
    QApplication::clipboard()->clear();
    QTest::keyClick(textOf(dialog), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(textOf(dialog), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), value);
    ctrlReturn(dialog);
    QVERIFY(dialog.isVisible());
    QTest::keyClick(textOf(dialog), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.result().has_value());
}

void TestLongValueEditor::bytesAsHex_data()
{
    QTest::addColumn<QByteArray>("opened");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");   // at the end; "\b" is Backspace
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("16 a line, a byte typed") << counting(20) << "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13"
                                             << " ff" << "21 bytes" << counting(20) + '\xff';
    QTest::newRow("blanks and new lines anywhere") << QByteArray("\xff") << "FF" << "\b\b 0a 0B\n  0c\t0d \n" << "4 bytes"
                                                   << QByteArray("\x0a\x0b\x0c\x0d");
    QTest::newRow("0x before the digits") << QByteArray("\xff") << "FF" << "\b\b0x0A0b" << "2 bytes" << QByteArray("\x0a\x0b");
    QTest::newRow("a blank inside a byte") << QByteArray("\xff") << "FF" << "\b\b0 a" << "1 byte" << QByteArray("\x0a");
    QTest::newRow("every byte deleted") << QByteArray("\xff") << "FF" << "\b\b" << "0 bytes" << QByteArray("");
}

void TestLongValueEditor::bytesAsHex()
{
    QFETCH(QByteArray, opened);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, count);
    QFETCH(QByteArray, expected);
    LongValueEditor dialog(column(SQL_VARBINARY, 255), opened, checkAs(column(SQL_VARBINARY, 255)));
    QVERIFY(open(dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvantis \u2013 notes"));
    QCOMPARE(textOf(dialog)->toPlainText(), shown);
    typeAtEnd(dialog, typed);
    QCOMPARE(label(dialog, "length")->text(), count);
    ctrlReturn(dialog);
    QVERIFY(dialog.result().has_value());
    QCOMPARE(dialog.result()->metaType(), QMetaType::fromType<QByteArray>());
    QCOMPARE(dialog.result()->toByteArray(), expected);
}

// The length as it changes: text in characters and UTF-8 bytes, bytes in bytes, all of
// them shown (the grid cuts a long one, the window never does). Text wraps, hex does not,
// until Alt+W switches it.
void TestLongValueEditor::lengthAndWrap_data()
{
    QTest::addColumn<QVariant>("opened");
    QTest::addColumn<QString>("typed");   // at the end
    QTest::addColumn<QString>("length");
    const QString clef = QStringLiteral("𝄞");   // 2 UTF-16 units, 4 UTF-8 bytes
    QTest::newRow("ASCII typed") << QVariant(QStringLiteral("abc")) << "d" << QString("4 characters \u00B7 4 bytes in UTF-8");
    QTest::newRow("umlauts") << QVariant(QStringLiteral("äöü")) << "" << QString("3 characters \u00B7 6 bytes in UTF-8");
    QTest::newRow("one character of two units") << QVariant(clef) << "" << QString("1 character \u00B7 4 bytes in UTF-8");
    QTest::newRow("CR LF counts as it is") << QVariant(QStringLiteral("a\r\nb")) << "" << QString("4 characters \u00B7 4 bytes in UTF-8");
    QTest::newRow("NULL has no length") << QVariant() << "" << QString();
    QTest::newRow("NULL typed into") << QVariant() << "a" << QString("1 character \u00B7 1 byte in UTF-8");
    QTest::newRow("bytes, every one shown") << QVariant(counting(256).repeated(3)) << "" << QString("768 bytes");
}

void TestLongValueEditor::lengthAndWrap()
{
    QFETCH(QVariant, opened);
    QFETCH(QString, typed);
    QFETCH(QString, length);
    const bool binary = opened.metaType() == QMetaType::fromType<QByteArray>();
    const Field field = column(binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR);
    LongValueEditor dialog(field, opened, checkAs(field));
    QVERIFY(open(dialog));
    typeAtEnd(dialog, typed);
    QCOMPARE(label(dialog, "length")->text(), length);
    if (binary)
        QCOMPARE(textOf(dialog)->toPlainText().size(), opened.toByteArray().size() * 3 - 1);
    QPlainTextEdit* text = textOf(dialog);
    QCOMPARE(text->lineWrapMode(), binary ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
    QTRY_COMPARE(text->lineWrapMode(), binary ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// Ctrl+F, then Return, F3 and Shift+F3: the place found is selected, across the cut of a
// long line too; at an end the finding goes on from the other one. Esc closes the line,
// not the window.
void TestLongValueEditor::findsInTheValue_data()
{
    QTest::addColumn<QVariant>("opened");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QList<int>>("keys");   // after Return: F3 or Shift+F3 (as -F3)
    QTest::addColumn<int>("at");            // where the selection starts in the document; -1: none
    QTest::addColumn<QString>("status");
    const QString longLine = QString(995, u'x') + QStringLiteral("needle") + QString(2000, u'y');
    const QVariant twice(QStringLiteral("ab cd AB"));
    const int f3 = Qt::Key_F3;
    QTest::newRow("across the cut of a long line") << QVariant(longLine) << "NEEDLE" << false << QList<int>{} << 995 << "";
    QTest::newRow("next") << twice << "ab" << false << QList<int>{f3} << 6 << "";
    QTest::newRow("next past the end") << twice << "ab" << false << QList<int>{f3, f3} << 0 << "From the start again.";
    QTest::newRow("previous past the start") << twice << "ab" << false << QList<int>{-f3} << 6 << "From the end again.";
    QTest::newRow("matching case") << twice << "AB" << true << QList<int>{} << 6 << "";
    QTest::newRow("not there") << twice << "zz" << false << QList<int>{} << -1 << "Not found.";
    QTest::newRow("hex from one line into the next") << QVariant(counting(20)) << "0f 10" << false << QList<int>{} << 45 << "";
}

void TestLongValueEditor::findsInTheValue()
{
    QFETCH(QVariant, opened);
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(QList<int>, keys);
    QFETCH(int, at);
    QFETCH(QString, status);
    const bool binary = opened.metaType() == QMetaType::fromType<QByteArray>();
    const Field field = column(binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR);
    LongValueEditor dialog(field, opened, checkAs(field));
    QVERIFY(open(dialog));
    QTest::keyClick(textOf(dialog), Qt::Key_F, Qt::ControlModifier);
    auto* findText = dialog.findChild<QLineEdit*>(QStringLiteral("findText"));
    QVERIFY(findText && findText->isVisible() && findText->hasFocus());
    dialog.findChild<QCheckBox*>(QStringLiteral("matchCase"))->setChecked(matchCase);
    QTest::keyClicks(findText, needle);
    QTest::keyClick(findText, Qt::Key_Return);
    for (int key : keys)
        QTest::keyClick(findText, Qt::Key(std::abs(key)), key < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    const QTextCursor found = textOf(dialog)->textCursor();
    QCOMPARE(found.hasSelection() ? found.selectionStart() : -1, at);
    // The cut of a long line is no character of the value; a line end of hex is a blank.
    const QString between = binary ? QStringLiteral(" ") : QString();
    if (at >= 0)
        QCOMPARE(found.selectedText().replace(QChar::ParagraphSeparator, between).toLower(), needle.toLower());
    QCOMPARE(label(dialog, "findStatus")->text(), status);
    QTest::keyClick(findText, Qt::Key_Escape);
    QVERIFY(!findText->isVisible());
    QVERIFY(dialog.isVisible());
    QVERIFY(textOf(dialog)->hasFocus());
}

// Big values stay quick, timed against other values on the same machine, so that its
// speed does not matter (the best of three runs each). Sixteen times the value takes about
// sixteen times as long where the work is linear, 256 times where it grows with the square
// of the size; one long line that the text view lays out slowly would take far longer
// than the same text in short lines.
void TestLongValueEditor::largeValuesStayQuick()
{
    const auto text = [](const QString& value) { return fastestRoundTrip(value, "!", value + u'!'); };
    const auto hex = [](const QByteArray& value) { return fastestRoundTrip(value, " ab", value + '\xab'); };
    const QString line = QString(79, u'y') + u'\n';
    const qint64 someLines = text(line.repeated((1 << 16) / 80));
    const qint64 lines = text(line.repeated((1 << 20) / 80));
    const qint64 oneLine = text(QString(1 << 20, u'x'));
    const qint64 someBytes = hex(counting(256).repeated(25));
    const qint64 bytes = hex(counting(256).repeated(400));
    QVERIFY2(someLines > 0 && lines > 0 && oneLine > 0 && someBytes > 0 && bytes > 0, "a value came back other than typed");
    QVERIFY(lines < 64 * someLines);
    QVERIFY(oneLine < 4 * lines);
    QVERIFY(bytes < 64 * someBytes);
}

QTEST_MAIN(TestLongValueEditor)
#include "tst_longvalueeditor.moc"
