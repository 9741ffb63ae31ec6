#include "sqltext.h"

#include <cctype>
#include <set>

namespace sqltext {

namespace {

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$'
           || (static_cast<unsigned char>(c) >= 0x80);
}


const std::set<std::string>& statementStarters()
{
    static const std::set<std::string> words = {
        "select", "insert", "update", "delete", "use", "set", "begin", "commit", "rollback", "if",
        "exec", "execute", "save", "print", "declare", "create", "drop", "truncate", "alter", "while",
        "return", "sp_tables", "sp_columns", "sp_pkeys", "sp_statistics", "sp_special_columns"};
    return words;
}

bool isSignificant(const Token& t)
{
    return t.kind != Token::Space;
}

void trim(std::vector<Token>& tokens)
{
    while (!tokens.empty() && !isSignificant(tokens.back()))
        tokens.pop_back();
    size_t first = 0;
    while (first < tokens.size() && !isSignificant(tokens[first]))
        ++first;
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<long>(first));
}

} // namespace

std::string quoteIdentifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string quoteString(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string storageName(const std::string& owner, const std::string& table)
{
    if (owner.empty() || lower(owner) == "dbo")
        return table;
    return owner + "." + table;
}

std::vector<Token> tokenize(const std::string& s, std::string* unclosed)
{
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < n && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Space, " "});
            i = j;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            out.push_back({Token::Space, " "});
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            out.push_back({Token::Space, " "});
        } else if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::string text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {   // doubled: one literal character
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += s[i++];
            }
            if (!closed && unclosed && unclosed->empty())
                *unclosed = text.empty() ? std::string(1, c) : text;
            out.push_back({c == '\'' ? Token::String : c == '"' ? Token::DoubleQuoted : Token::Bracketed, text});
        } else if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'' && (out.empty() || out.back().kind != Token::Word)) {
            ++i;   // N'...': national literal, the same text for us
        } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            size_t j = i + 2;
            while (j < n && std::isxdigit(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Hex, s.substr(i + 2, j - i - 2)});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t j = i;
            while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (s[k] == '+' || s[k] == '-'))
                    ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(s[j])))
                        ++j;
                }
            }
            out.push_back({Token::Number, s.substr(i, j - i)});
            i = j;
        } else if (isWordChar(c)) {
            size_t j = i;
            while (j < n && isWordChar(s[j]))
                ++j;
            out.push_back({Token::Word, s.substr(i, j - i)});
            i = j;
        } else {
            std::string op(1, c);
            if (i + 1 < n) {
                const std::string two = s.substr(i, 2);
                if (two == "<=" || two == ">=" || two == "<>" || two == "!=" || two == "!<" || two == "!>")
                    op = two;
            }
            out.push_back({Token::Punct, op});
            i += op.size();
        }
    }
    return out;
}

std::vector<Statement> splitBatch(const std::vector<Token>& tokens)
{
    std::vector<Statement> out;
    Statement current;
    int depth = 0;
    bool sawValues = false, sawSet = false;
    std::string previousWord;

    auto finish = [&]() {
        trim(current.tokens);
        if (!current.tokens.empty()) {
            current.verb = current.tokens[0].kind == Token::Word ? lower(current.tokens[0].text) : std::string();
            out.push_back(current);
        }
        current = Statement();
        sawValues = sawSet = false;
    };

    for (const Token& t : tokens) {
        if (t.kind == Token::Punct && t.text == "(")
            ++depth;
        if (t.kind == Token::Punct && t.text == ")")
            --depth;
        if (depth == 0 && t.kind == Token::Punct && t.text == ";") {
            finish();
            continue;
        }
        const std::string w = t.kind == Token::Word ? lower(t.text) : std::string();
        bool startsNew = false;
        if (depth == 0 && !w.empty() && statementStarters().count(w)) {
            std::vector<Token> sig;
            for (const Token& k : current.tokens)
                if (isSignificant(k))
                    sig.push_back(k);
            const std::string verb = sig.empty() || sig[0].kind != Token::Word ? std::string() : lower(sig[0].text);
            if (sig.empty()) {
                startsNew = false;
            } else if (sig.size() == 1 && (verb == "exec" || verb == "execute")) {
                startsNew = false;   // "exec sp_columns": the name of what to run
            } else if (w == "select" && ((verb == "insert" && !sawValues) || previousWord == "union" || previousWord == "all")) {
                startsNew = false;
            } else if (w == "set" && verb == "update" && !sawSet) {
                sawSet = true;
            } else if (verb == "if" && current.condition.empty()) {
                // "IF <condition> <statement>": the condition ends where a statement starts.
                Statement body;
                body.condition.assign(current.tokens.begin() + 1, current.tokens.end());
                trim(body.condition);
                current = body;
                sawValues = sawSet = false;
            } else {
                startsNew = true;
            }
        }
        if (startsNew)
            finish();
        if (w == "values")
            sawValues = true;
        if (!w.empty())
            previousWord = w;
        current.tokens.push_back(t);
    }
    finish();
    return out;
}

std::string joined(const std::vector<Token>& tokens)
{
    std::string out;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Token::Bracketed: out += "[" + t.text + "]"; break;
        case Token::DoubleQuoted: out += "\"" + t.text + "\""; break;
        case Token::String: out += quoteString(t.text); break;
        case Token::Hex: out += "0x" + t.text; break;
        default: out += t.text; break;
        }
    }
    return out;
}

} // namespace sqltext
