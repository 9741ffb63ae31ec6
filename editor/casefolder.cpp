#include "casefolder.h"

#include <QByteArray>
#include <algorithm>
#include <array>

namespace {
struct Folded {
    char bytes[3];
    quint8 size;   // 0: the character folds to more than one
};
using Table = std::array<Folded, 0x800>;   // by code point, U+0080 to U+07FF

const Table& twoByteFolds()
{
    static const Table table = [] {
        Table t{};
        for (char16_t c = 0x80; c < 0x800; ++c) {
            const QString folded = QString(QChar(c)).toCaseFolded();
            const QByteArray utf8 = folded.toUtf8();
            if (folded.size() == 1 && utf8.size() <= 3) {
                std::copy(utf8.begin(), utf8.end(), t[c].bytes);
                t[c].size = quint8(utf8.size());
            }
        }
        return t;
    }();
    return table;
}

// False, with some of it appended, for a value with other characters or bytes not UTF-8.
bool appendByTable(const char* data, size_t size, std::string& out)
{
    const Table& folds = twoByteFolds();
    const size_t at = out.size();
    out.resize(at + 2 * size);   // two bytes fold to three at most
    char* to = out.data() + at;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            *to++ = c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
            continue;
        }
        if (c < 0xC2 || c > 0xDF || i + 1 == size || (static_cast<unsigned char>(data[i + 1]) & 0xC0) != 0x80)
            return false;
        const Folded& f = folds[size_t((c & 0x1F) << 6 | (data[i + 1] & 0x3F))];
        if (f.size == 0)
            return false;
        to = std::copy_n(f.bytes, f.size, to);
        ++i;
    }
    out.resize(size_t(to - out.data()));
    return true;
}
}

size_t CaseFolder::append(const char* data, size_t size, std::string& out)
{
    const size_t at = out.size();
    if (!appendByTable(data, size, out)) {
        out.resize(at);
        appendThroughQString(data, size, out);
    }
    return out.size() - at;
}

void CaseFolder::appendThroughQString(const char* data, size_t size, std::string& out)
{
    m_text.resize(qsizetype(size));   // UTF-16 never takes more units than UTF-8 bytes
    const QChar* end = m_decoder.appendToBuffer(m_text.data(), QByteArrayView(data, qsizetype(size)));
    m_text.truncate(end - m_text.constData());
    m_text = std::move(m_text).toCaseFolded();   // in place unless a character grows
    const size_t at = out.size();
    out.resize(at + 3 * size_t(m_text.size()));
    char* written = m_encoder.appendToBuffer(out.data() + at, m_text);
    out.resize(size_t(written - out.data()));
}
