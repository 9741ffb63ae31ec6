#include "charset.h"

namespace {

// The next code point of UTF-8 text; malformed bytes count as one U+FFFD each.
unsigned nextCodePoint(const unsigned char* s, size_t n, size_t& i)
{
    const unsigned c = s[i++];
    if (c < 0x80)
        return c;
    size_t extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 0;
    if (extra == 0 || i + extra > n)
        return 0xfffd;
    unsigned cp = c & (0x3f >> extra);
    for (size_t k = 0; k < extra; ++k) {
        if ((s[i] & 0xc0) != 0x80)
            return 0xfffd;
        cp = (cp << 6) | (s[i++] & 0x3f);
    }
    return cp;
}

} // namespace

bool parseCharset(const std::string& name, Charset& out)
{
    if (name == "utf8")
        out = Charset::Utf8;
    else if (name == "iso_1")
        out = Charset::Iso1;
    else
        return false;
    return true;
}

const char* charsetName(Charset charset)
{
    return charset == Charset::Iso1 ? "iso_1" : "utf8";
}

void fromUtf8(const char* p, size_t n, Charset to, std::string& out, bool& lost)
{
    out.clear();
    if (to == Charset::Utf8) {
        out.assign(p, n);
        return;
    }
    out.reserve(n);
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n;) {
        const unsigned cp = nextCodePoint(s, n, i);
        if (cp <= 0xff) {
            out.push_back(static_cast<char>(cp));
        } else {
            out.push_back('?');
            lost = true;
        }
    }
}

std::string toUtf8(const std::string& text, Charset from)
{
    if (from == Charset::Utf8)
        return text;
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

bool representable(const std::string& utf8, Charset charset)
{
    if (charset == Charset::Utf8)
        return true;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();)
        if (nextCodePoint(s, utf8.size(), i) > 0xff)
            return false;
    return true;
}

size_t utf8Cut(const char* p, size_t n, size_t bytes)
{
    if (n <= bytes)
        return n;
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(p[cut]) & 0xc0) == 0x80)
        --cut;
    return cut;
}
