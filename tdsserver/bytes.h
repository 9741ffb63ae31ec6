#pragma once

#include <cstdint>
#include <string>

// Little-endian writers for token bodies: TDS 5.0 as FreeTDS speaks it puts integers in
// the client's order, and FreeTDS announces little-endian in its login record.
struct Bytes {
    std::string data;

    void u8(unsigned v) { data.push_back(static_cast<char>(v & 0xff)); }
    void u16(unsigned v) { u8(v); u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xffff); u16(v >> 16); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void raw(const std::string& s) { data += s; }
    void raw(const char* p, size_t n) { data.append(p, n); }
    // A string with a one-byte length in front, cut at 255 bytes.
    void str8(const std::string& s)
    {
        const size_t n = s.size() > 255 ? 255 : s.size();
        u8(static_cast<unsigned>(n));
        data.append(s, 0, n);
    }
    void str16(const std::string& s) { u16(static_cast<unsigned>(s.size())); data += s; }
    size_t size() const { return data.size(); }
};

inline uint32_t readU16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline uint32_t readU32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Little-endian reads from a token body; a read past its end gives 0 and clears `ok`.
struct Reader {
    const unsigned char* p;
    size_t n, at = 0;
    bool ok = true;
    unsigned u8() { if (at + 1 > n) { ok = false; return 0; } return p[at++]; }
    unsigned u16() { if (at + 2 > n) { ok = false; return 0; } const unsigned v = readU16(p + at); at += 2; return v; }
    uint32_t u32() { if (at + 4 > n) { ok = false; return 0; } const uint32_t v = readU32(p + at); at += 4; return v; }
    std::string bytes(size_t k) { if (at + k > n) { ok = false; return {}; } std::string s(reinterpret_cast<const char*>(p + at), k); at += k; return s; }
};
