#pragma once

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <string>

// Text folded as QString::toCaseFolded folds it, appended to one buffer as UTF-8, without
// an allocation per value: what a sort without regard to case compares. Text of one and
// two bytes a character (Latin, Greek, Cyrillic, ...) is folded a character at a time from
// a table made once by QString itself; other text goes through QString, in buffers kept
// from value to value.
class CaseFolder {
public:
    // The folded value's size, appended at the end of `out`.
    size_t append(const char* data, size_t size, std::string& out);

private:
    void appendThroughQString(const char* data, size_t size, std::string& out);

    // As QString::fromUtf8 and toUtf8 do: a byte-order mark kept as text, every value on
    // its own.
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QString m_text;
};
