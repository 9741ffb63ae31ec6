#pragma once

#include <string>

// The character sets the server can have or a client can announce: ASE's utf8 and iso_1
// (ISO 8859-1). The SQLite file holds text as UTF-8 whatever the server's set.
enum class Charset { Utf8, Iso1 };

bool parseCharset(const std::string& name, Charset& out);
const char* charsetName(Charset charset);

// UTF-8 text in `to`; a character `to` cannot hold becomes '?' and sets `lost`.
void fromUtf8(const char* p, size_t n, Charset to, std::string& out, bool& lost);
// Text in `from` as UTF-8 (every iso_1 byte is a character).
std::string toUtf8(const std::string& text, Charset from);
// Whether every character of the UTF-8 text exists in `charset`.
bool representable(const std::string& utf8, Charset charset);
// The longest head of UTF-8 text of at most `bytes` bytes that ends on a character.
size_t utf8Cut(const char* p, size_t n, size_t bytes);
