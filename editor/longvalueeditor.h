#pragma once

#include "dataaccess/field.h"

#include <QDialog>
#include <QVariant>
#include <functional>
#include <optional>

class FindBar;
class QCheckBox;
class QDialogButtonBox;
class QLabel;

// One cell's value in a window of its own, for what a one-line editor cannot show: text
// with its line ends, tabs and length as they are, bytes as hex (16 a line, whitespace
// ignored when read back), whole, however long. Its length shows as it changes: text in
// characters and in UTF-8 bytes, bytes in bytes. Lines wrap at the window's edge or not
// (a switch; text wraps, hex does not at first). Ctrl+F finds a text in it (F3 and
// Shift+F3 the next and the one before), across the cuts of long lines. "NULL" is a check
// box, not a text; typing into a NULL value makes it a value, empty text included.
// Ctrl+Return has the value checked by the grid's own check and closes; a refusal stays
// in the window with the text; Esc and Cancel give nothing back. Return types a new line.
class LongValueEditor : public QDialog {
    Q_OBJECT
public:
    // Why the cell refuses what would be typed into it (as the grid types it: text, bytes
    // as "0x" and hex, QVariant() for NULL); empty when it takes it.
    using Check = std::function<QString(const QVariant& typed)>;

    // `value` as the record set holds it: invalid for NULL, QByteArray for binary columns,
    // QString for the rest.
    LongValueEditor(const dataaccess::Field& field, const QVariant& value, Check check, QWidget* parent = nullptr);
    ~LongValueEditor() override;

    // What to write into the cell: nullopt when cancelled or when the value is the one
    // opened (byte for byte); an invalid QVariant for NULL, QByteArray for binary
    // columns, QString for the rest. (Hides QDialog::result(), the dialog's exit code.)
    std::optional<QVariant> result() const { return m_result; }

    // Opens the value read-only, for the reason given: shown, nothing can be written.
    void setReadOnly(const QString& reason);

    // A value as the grid types it: bytes as "0x" and hex, text as it is, NULL as NULL.
    static QVariant typedForm(const QVariant& value);

public slots:
    // Checks the value; a refusal is shown and the dialog stays open.
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TextEdit;

    void createControls();
    void connectControls();
    void layOut();
    void showValue(const QVariant& value);
    void showText(const QString& text);
    void textEdited();
    void nullToggled(bool isNull);
    void wrapToggled(bool wrap);
    void findStep(bool forward);
    void refreshState();
    // The value the window holds, or the reason it cannot be one.
    QString readValue(QVariant* value) const;
    QString readBinary(QVariant* value) const;

    const dataaccess::Field m_field;
    const Check m_check;
    const QVariant m_original;
    const bool m_binary;
    TextEdit* m_text;
    QCheckBox* m_nullBox;
    QLabel* m_nullNote;
    QLabel* m_length;
    QCheckBox* m_wrap;
    FindBar* m_find;
    QLabel* m_readOnlyNote;
    QLabel* m_refusal;
    QDialogButtonBox* m_buttons;

    bool m_null;
    bool m_readOnly = false;
    bool m_loading = false;        // showText is replacing the text: no edit of the user's
    QString m_textBeforeNull;      // given back when the user takes NULL off again
    std::optional<QVariant> m_result;
};
