#include "rpcparams.h"

#include "bytes.h"
#include "datetimeinput.h"

#include <cstdio>

#include <cstring>

std::optional<std::string> ProcCall::arg(const std::string& name, int position) const
{
    int unnamed = 0;
    for (const auto& [n, v] : args) {
        if (!n.empty() && n == name)
            return v;
    }
    for (const auto& [n, v] : args) {
        if (n.empty() && unnamed++ == position)
            return v;
    }
    return std::nullopt;
}

std::string ProcCall::logText() const
{
    std::string out = name;
    bool first = true;
    for (const auto& [n, v] : args) {
        out += first ? " " : ", ";
        first = false;
        if (!n.empty())
            out += n + "=";
        if (!v) {
            out += "NULL";
            continue;
        }
        std::string quoted = "'";
        for (char c : *v) {
            if (c == '\'')
                quoted += '\'';
            quoted += c;
        }
        out += quoted + "'";
    }
    return out;
}

namespace {

struct ParamFormat {
    std::string name;
    unsigned type = 0;
    int varint = 0;   // 0 fixed, 1, 4 (blob), 5 (long)
    int fixedSize = 0;
};

int fixedSizeOf(unsigned type)
{
    switch (type) {
    case 0x30: case 0x32: return 1;   // int1, bit
    case 0x34: return 2;
    case 0x38: case 0x3b: case 0x3a: case 0x7a: case 0x31: case 0x33: return 4;
    case 0x3e: case 0x3d: case 0x3c: case 0xbf: return 8;
    default: return -1;
    }
}

int varintOf(unsigned type)
{
    if (fixedSizeOf(type) >= 0)
        return 0;
    switch (type) {
    case 0x22: case 0x23: case 0xae: return 4;   // image, text, unitext
    case 0xe1: case 0xaf: return 5;              // long binary, long char
    default: return 1;
    }
}

long long littleEndian(const std::string& s)
{
    unsigned long long v = 0;
    for (size_t k = s.size(); k-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(s[k]);
    if (s.size() < 8 && !s.empty() && (static_cast<unsigned char>(s.back()) & 0x80))
        v |= ~0ull << (8 * s.size());   // sign-extend
    return static_cast<long long>(v);
}

// bigdatetime (0xbb) counts microseconds from 1 January of the year 0, bigtime (0xbc)
// from midnight (see asetypes.cpp); the text is their stored form.
std::string microsecondText(unsigned type, const std::string& raw)
{
    constexpr long long dayMicros = 86400LL * 1000000;
    const auto v = static_cast<unsigned long long>(littleEndian(raw));
    const long long micros = static_cast<long long>(v % static_cast<unsigned long long>(dayMicros));
    const long long s = micros / 1000000;
    char out[40];
    if (type == 0xbc) {
        std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld.%06lld", s / 3600, s / 60 % 60, s % 60, micros % 1000000);
        return out;
    }
    int y = 0, m = 0, d = 0;
    datetimeinput::civilFromDays(static_cast<long>(v / static_cast<unsigned long long>(dayMicros)) - 693961
                                     + datetimeinput::daysFromCivil(1900, 1, 1),
                                 y, m, d);
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02lld:%02lld:%02lld.%06lld", y, m, d, s / 3600, s / 60 % 60,
                  s % 60, micros % 1000000);
    return out;
}

std::optional<std::string> valueText(unsigned type, const std::string& raw)
{
    switch (type) {
    case 0x30: return std::to_string(static_cast<unsigned char>(raw[0]));
    case 0x34: case 0x38: case 0xbf: case 0x26: return std::to_string(littleEndian(raw));
    case 0xbb: case 0xbc: return raw.size() == 8 ? microsecondText(type, raw) : std::optional<std::string>();
    default: return raw;   // character data as sent
    }
}

} // namespace

bool parseRpc(const std::string& payload, ProcCall& out)
{
    Reader r{reinterpret_cast<const unsigned char*>(payload.data()), payload.size()};
    if (r.u8() != 0xe6)
        return false;
    const unsigned length = r.u16();
    const size_t end = r.at + length;
    std::string name = r.bytes(r.u8());
    r.at = end;
    const auto dot = name.rfind('.');
    out.name = dot == std::string::npos ? name : name.substr(dot + 1);
    std::vector<ParamFormat> formats;
    while (r.ok && r.at < r.n) {
        const unsigned token = r.u8();
        if (token == 0xec || token == 0x20) {   // PARAMFMT, PARAMFMT2
            const bool wide = token == 0x20;
            if (wide)
                r.u32();
            else
                r.u16();
            const unsigned count = r.u16();
            for (unsigned i = 0; i < count && r.ok; ++i) {
                ParamFormat f;
                f.name = r.bytes(r.u8());
                if (wide)
                    r.u32();
                else
                    r.u8();           // status
                r.u32();              // usertype
                f.type = r.u8();
                f.varint = varintOf(f.type);
                f.fixedSize = fixedSizeOf(f.type);
                if (f.varint == 1)
                    r.u8();
                else if (f.varint == 4 || f.varint == 5)
                    r.u32();
                if (f.type == 0x6c || f.type == 0x6a) {   // numeric: precision, scale
                    r.u8();
                    r.u8();
                }
                if (f.type == 0xbb || f.type == 0xbc)   // after the size, the precision
                    r.u8();
                if (f.varint == 4)
                    r.bytes(r.u16());   // blob: table name
                r.bytes(r.u8());        // locale
                formats.push_back(f);
            }
        } else if (token == 0xd7) {   // PARAMS
            for (const ParamFormat& f : formats) {
                std::string raw;
                bool null = false;
                if (f.varint == 0) {
                    raw = r.bytes(static_cast<size_t>(f.fixedSize));
                } else if (f.varint == 1) {
                    const unsigned k = r.u8();
                    null = k == 0;
                    raw = r.bytes(k);
                } else if (f.varint == 4) {
                    const unsigned ptr = r.u8();
                    null = ptr == 0;
                    if (!null) {
                        r.bytes(ptr + 8);
                        raw = r.bytes(r.u32());
                    }
                } else {
                    const uint32_t k = r.u32();
                    null = k == 0;
                    raw = r.bytes(k);
                }
                std::optional<std::string> v;
                if (!null)
                    v = valueText(f.type, raw);
                out.args.emplace_back(f.name, v);
            }
        } else {
            break;
        }
    }
    return r.ok;
}
