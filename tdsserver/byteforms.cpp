/*
 * Rewrites datalength(x), convert(varbinary(N), x) and convert(real, x) in tokenized SQL into
 * SQLite text. byteForm is given the index of the function-name token and returns the replacement
 * text with the index of the last token it used, or nothing when the shape is not one it
 * recognises. The replacements call two SQL functions that registerByteFunctions installs on a
 * connection, so it must run before any rewritten text is prepared. The four-argument function
 * rebuilds the bytes a character value would travel as, through the same rules as asetypes.cpp.
 */
#include "byteforms.h"

#include <sqlite3.h>

#include <cstdint>

namespace sqltext {

namespace {

size_t skipSpace(const std::vector<Token>& t, size_t i)
{
    while (i < t.size() && t[i].kind == Token::Space)
        ++i;
    return i;
}

// The next significant token after `i` if it is the punctuation `p`: its index; else npos.
size_t expect(const std::vector<Token>& t, size_t i, const char* p)
{
    const size_t j = skipSpace(t, i + 1);
    return j < t.size() && t[j].kind == Token::Punct && t[j].text == p ? j : std::string::npos;
}

size_t expectWord(const std::vector<Token>& t, size_t i, const char* w)
{
    const size_t j = skipSpace(t, i + 1);
    return j < t.size() && t[j].kind == Token::Word && lower(t[j].text) == w ? j : std::string::npos;
}

// "( N )" after token `i`: N and the index of ")".
std::optional<std::pair<long, size_t>> sizeAfter(const std::vector<Token>& t, size_t i)
{
    const size_t open = expect(t, i, "(");
    if (open == std::string::npos)
        return std::nullopt;
    const size_t n = skipSpace(t, open + 1);
    // N must be plain digits, so "(10.5)" fails here; a sign would be a separate punctuation
    // token, so "(-1)" fails too.
    if (n >= t.size() || t[n].kind != Token::Number || t[n].text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const size_t close = expect(t, n, ")");
    if (close == std::string::npos)
        return std::nullopt;
    return std::make_pair(std::stol(t[n].text), close);
}

bool isName(const Token& k)
{
    // Words starting with "@" are variables, not names.
    return k.kind == Token::Bracketed || (k.kind == Token::Word && k.text[0] != '@');
}

using Piece = std::optional<std::pair<std::string, size_t>>;   // SQLite text, index of its last token

// How a column's value is held: its bytes in the server's character set or in UTF-16,
// padded to its length (char, unichar NOT NULL) or as it travels.
std::string columnBytes(const std::string& quoted, const ColumnFormat& c)
{
    // 'u' selects UTF-16 and 'c' the server's character set; 'f' pads to the length and 'v' trims,
    // as characterValue does. A nullable char(5) column a gives the 'c', 5, 'v' form.
    const bool unicode = c.type.kind == AseKind::UniChar || c.type.kind == AseKind::UniVarChar;
    const bool fixed = (c.type.kind == AseKind::Char || c.type.kind == AseKind::UniChar) && !c.nullable;
    return "orvantis_bytes(" + quoted + ", '" + (unicode ? "u" : "c") + "', " + std::to_string(c.type.length) + ", '"
           + (fixed ? "f" : "v") + "')";
}

// The bytes of a column, a string, or convert(univarchar(N) | unichar(N), string), from the
// first significant token after `i`.
Piece bytesOperand(const std::vector<Token>& t, size_t i, const ColumnFormatLookup& lookup)
{
    const size_t j = skipSpace(t, i + 1);
    if (j >= t.size())
        return std::nullopt;
    if (t[j].kind == Token::String)
        return std::make_pair("orvantis_bytes(" + quoteString(t[j].text) + ", 'c', 0, 'e')", j);
    if (t[j].kind == Token::Word && lower(t[j].text) == "convert") {
        const size_t open = expect(t, j, "(");
        size_t type = open == std::string::npos ? open : expectWord(t, open, "univarchar");
        if (open != std::string::npos && type == std::string::npos)
            type = expectWord(t, open, "unichar");
        const auto size = type == std::string::npos ? std::nullopt : sizeAfter(t, type);
        const size_t comma = size ? expect(t, size->second, ",") : std::string::npos;
        const size_t value = comma == std::string::npos ? comma : skipSpace(t, comma + 1);
        if (value >= t.size() || t[value].kind != Token::String)
            return std::nullopt;
        const size_t close = expect(t, value, ")");
        if (close == std::string::npos)
            return std::nullopt;
        // The literal is converted to UTF-16 and cut to N characters, that is 2 * N bytes.
        return std::make_pair("orvantis_bytes(" + quoteString(t[value].text) + ", 'u', " + std::to_string(size->first)
                                  + ", 'e')",
                              close);
    }
    if (!isName(t[j]))
        return std::nullopt;
    const std::optional<ColumnFormat> column = lookup(t[j].text);
    // An unknown column counts as Int and so fails with non-character columns: only char, varchar,
    // unichar and univarchar take the byte form.
    const AseKind kind = column ? column->type.kind : AseKind::Int;
    if (kind != AseKind::Char && kind != AseKind::VarChar && kind != AseKind::UniChar && kind != AseKind::UniVarChar)
        return std::nullopt;
    return std::make_pair(columnBytes(quoteIdentifier(t[j].text), *column), j);
}

// A column, a string or a signed number, as SQLite writes it.
Piece plainOperand(const std::vector<Token>& t, size_t i)
{
    size_t j = skipSpace(t, i + 1);
    std::string sign;
    if (j < t.size() && t[j].kind == Token::Punct && (t[j].text == "-" || t[j].text == "+")) {
        sign = t[j].text;
        j = skipSpace(t, j + 1);
    }
    if (j >= t.size())
        return std::nullopt;
    if (t[j].kind == Token::Number)
        return std::make_pair(sign + t[j].text, j);
    if (!sign.empty())
        return std::nullopt;
    if (t[j].kind == Token::String)
        return std::make_pair(quoteString(t[j].text), j);
    if (isName(t[j]))
        return std::make_pair(quoteIdentifier(t[j].text), j);
    return std::nullopt;
}

// `inner` followed by ")": `before` + inner + `after`, ending at the ")".
Piece closed(const std::vector<Token>& t, const Piece& inner, const std::string& before, const std::string& after)
{
    if (!inner)
        return std::nullopt;
    const size_t close = expect(t, inner->second, ")");
    if (close == std::string::npos)
        return std::nullopt;
    return std::make_pair(before + inner->first + after, close);
}

// As the column travels (asetypes.cpp: characterValue, writeCell), in the server's set.
void bytesFunction(sqlite3_context* context, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
    // Read with its byte count, so embedded zero bytes are kept.
    const std::string text(p ? p : "", size_t(sqlite3_value_bytes(v[0])));
    const auto* kind = reinterpret_cast<const char*>(sqlite3_value_text(v[1]));
    const int length = sqlite3_value_int(v[2]);
    const auto* modeText = reinterpret_cast<const char*>(sqlite3_value_text(v[3]));
    const char mode = modeText ? modeText[0] : 'e';
    std::string out;
    if (kind && kind[0] == 'u') {
        out = utf8ToUtf16le(text.data(), text.size());
        // Mode 'e' with a positive length cuts the UTF-16 value to that many characters.
        if (mode == 'e' && length > 0 && out.size() > size_t(length) * 2)
            out.resize(size_t(length) * 2);
        while (mode == 'f' && out.size() < size_t(length) * 2)
            out.append(" \0", 2);
        // An empty result becomes one UTF-16 blank.
        if (out.empty())
            out.assign(" \0", 2);
    } else {
        // The character set was stored as an integer in the function's user data by
        // registerByteFunctions.
        const auto charset = static_cast<Charset>(reinterpret_cast<std::intptr_t>(sqlite3_user_data(context)));
        bool lost = false;
        fromUtf8(text.data(), text.size(), charset, out, lost);
        // For 'f' and 'v' a ColumnFormat is built so characterValue gives exactly the padding,
        // trimming and cut that writeCell gives.
        if (mode != 'e') {
            ColumnFormat column;
            column.type.kind = mode == 'f' ? AseKind::Char : AseKind::VarChar;
            column.type.length = length;
            column.nullable = mode != 'f';
            out = characterValue(column, std::move(out));
        } else if (out.empty()) {
            out = " ";
        }
    }
    sqlite3_result_blob(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// Narrows to float precision and back, like a real column in writeCell: 0.1 becomes
// 0.100000001490116....
void realFunction(sqlite3_context* context, int, sqlite3_value** v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        sqlite3_result_null(context);
    else
        sqlite3_result_double(context, double(float(sqlite3_value_double(v[0]))));
}

} // namespace

std::optional<std::pair<std::string, size_t>> byteForm(const std::vector<Token>& t, size_t i,
                                                       const ColumnFormatLookup& lookup)
{
    const std::string w = lower(t[i].text);
    const size_t open = expect(t, i, "(");
    if (open == std::string::npos)
        return std::nullopt;
    if (w == "datalength")
        return closed(t, bytesOperand(t, open, lookup), "length(", ")");
    if (w != "convert")
        return std::nullopt;
    // convert(real, x) accepts a column, a string or a signed number as x.
    if (const size_t real = expectWord(t, open, "real"); real != std::string::npos) {
        const size_t comma = expect(t, real, ",");
        return comma == std::string::npos ? std::nullopt : closed(t, plainOperand(t, comma), "orvantis_real(", ")");
    }
    const size_t type = expectWord(t, open, "varbinary");
    const auto size = type == std::string::npos ? std::nullopt : sizeAfter(t, type);
    const size_t comma = size ? expect(t, size->second, ",") : std::string::npos;
    if (comma == std::string::npos)
        return std::nullopt;
    // substr on a blob counts bytes: convert(varbinary(4), 'abcdef') becomes substr(bytes, 1, 4),
    // the first four bytes.
    return closed(t, bytesOperand(t, comma, lookup), "substr(", ", 1, " + std::to_string(size->first) + ")");
}

void registerByteFunctions(sqlite3* db, Charset charset)
{
    // The charset travels as a pointer-sized integer that bytesFunction casts back; both functions
    // are deterministic, so SQLite may fold repeated calls.
    void* set = reinterpret_cast<void*>(static_cast<std::intptr_t>(charset));
    sqlite3_create_function(db, "orvantis_bytes", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, set, bytesFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "orvantis_real", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, realFunction, nullptr,
                            nullptr);
}

} // namespace sqltext
