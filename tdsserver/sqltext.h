#pragma once

#include <map>
#include <string>
#include <vector>

// Transact-SQL text as a table editor and FreeTDS send it, cut into statements and
// rewritten for SQLite.
namespace sqltext {

// SQLite's quoted forms of a name and of a text.
std::string quoteIdentifier(const std::string& name);
std::string quoteString(const std::string& s);

struct Token {
    enum Kind { Word, Bracketed, DoubleQuoted, String, Number, Hex, Punct, Space } kind;
    std::string text;   // quotes and brackets removed, doubled quotes undone
};

// `unclosed` gets the text after a quote or bracket that is never closed.
std::vector<Token> tokenize(const std::string& sql, std::string* unclosed = nullptr);

// One statement of a batch. `condition` holds the tokens after IF when the statement
// runs only if that condition holds ("IF @@TRANCOUNT > 0 COMMIT").
struct Statement {
    std::vector<Token> tokens;      // without leading/trailing blanks
    std::vector<Token> condition;
    std::string verb;               // first word, lower case
};

std::vector<Statement> splitBatch(const std::vector<Token>& tokens);

std::string lower(std::string s);
// The storage name in the SQLite file for an owner's table: "t" for dbo (or no owner),
// "owner.t" for another owner.
std::string storageName(const std::string& owner, const std::string& table);

// Text of tokens as sent (for messages and the log).
std::string joined(const std::vector<Token>& tokens);

} // namespace sqltext
