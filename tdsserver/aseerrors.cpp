#include "aseerrors.h"

#include <sqlite3.h>

namespace aseerrors {

namespace {

tokens::Message make(int number, int severity, int state, const std::string& sqlState, const std::string& text)
{
    tokens::Message m;
    m.number = number;
    m.severity = severity;
    m.state = state;
    m.sqlState = sqlState;
    m.text = text;
    return m;
}

std::string after(const std::string& text, const std::string& prefix)
{
    const auto at = text.find(prefix);
    return at == std::string::npos ? std::string() : text.substr(at + prefix.size());
}

// "t.c" from SQLite's constraint texts: the table as SQLite names it (owner.table
// when the table belongs to another owner) and the column.
void splitTableColumn(const std::string& qualified, std::string& table, std::string& column)
{
    const auto dot = qualified.rfind('.');
    table = dot == std::string::npos ? qualified : qualified.substr(0, dot);
    column = dot == std::string::npos ? std::string() : qualified.substr(dot + 1);
}

} // namespace

// SQLSTATE: ASE's Reference Manual (Building Blocks, "SQLSTATE codes and messages")
// gives 42000 for a missing object and for syntax errors. For the other messages we send
// ZZZZZ, which FreeTDS treats as "none" and replaces by its own table of native numbers.

tokens::Message objectNotFound(const std::string& name)
{
    return make(208, 16, 1, "42000",
                name + " not found. Specify owner.objectname or use sp_help to check whether the object exists (sp_help may produce lots of output).");
}

tokens::Message invalidColumn(const std::string& column)
{
    // Text and severity as ASE's sysmessages row for 207 is commonly quoted; the guide
    // we checked does not print it.
    return make(207, 16, 1, "ZZZZZ", "Invalid column name '" + column + "'.");
}

tokens::Message syntaxError(const std::string& near)
{
    return make(102, 15, 1, "42000", "Incorrect syntax near '" + near + "'.");
}

tokens::Message unclosedQuote(const std::string& text)
{
    // Number and text as ASE's 105 is commonly quoted; not checked against a public ASE
    // document.
    return make(105, 15, 1, "42000", "Unclosed quote before the character string '" + text + "'.");
}

tokens::Message duplicateKey(const std::string& table, const std::string& index)
{
    return make(2601, 14, 1, "ZZZZZ",
                "Attempt to insert duplicate key row in object '" + table + "' with unique index '" + index + "'");
}

tokens::Message nullNotAllowed(const std::string& column, const std::string& table)
{
    return make(515, 16, 1, "ZZZZZ",
                "Attempt to insert NULL value into column '" + column + "', table '" + table
                    + "'; column does not allow nulls. Update fails.");
}

tokens::Message deadlock(int spid)
{
    // The guide gives the text, not the severity; 13 is the level ASE's sysmessages has
    // for 1205 as far as we know, not checked against a public ASE document.
    return make(1205, 13, 1, "ZZZZZ",
                "Your server command (family id #0, process id #" + std::to_string(spid)
                    + ") encountered a deadlock situation. Please re-run your command.");
}

tokens::Message lockWaitTimeout(int spid, int seconds, const std::string& lockType, int dbid, int objid,
                                long long pageno, long long rowno)
{
    // Number, level, state and text from the Transact-SQL User's Guide ("Session-Level
    // Lock-Wait Limit"); dbid is the server's number for the database (sysprocesses shows
    // the same), objid its number for the table.
    return make(12205, 17, 2, "ZZZZZ",
                "Could not acquire a lock within the specified wait period. SESSION level wait period="
                    + std::to_string(seconds) + " seconds, spid=" + std::to_string(spid) + ", lock type=" + lockType
                    + ", dbid=" + std::to_string(dbid) + ", objid=" + std::to_string(objid) + ", pageno=" + std::to_string(pageno)
                    + ", rowno=" + std::to_string(rowno) + ". Aborting the transaction.");
}

tokens::Message loginFailed()
{
    return make(4002, 14, 1, "ZZZZZ", "Login failed.");
}

tokens::Message unknownDatabase(const std::string& name)
{
    // Text of ASE's 911 as commonly quoted; the severity (11) is not checked against a
    // public ASE document.
    return make(911, 11, 1, "ZZZZZ",
                "Attempt to locate entry in sysdatabases for database '" + name
                    + "' by name failed - no entry found under that name. Make sure that name is entered properly.");
}

tokens::Message identityInsert(const std::string& table)
{
    // Number and text as ASE's 584 is commonly quoted; not checked against a public ASE
    // document.
    return make(584, 16, 1, "ZZZZZ",
                "Explicit value specified for identity field in table '" + table
                    + "' when 'SET IDENTITY_INSERT' is OFF.");
}

tokens::Message identityInsertDenied(const std::string& table)
{
    // Who may set identity_insert is documented (the table's owner, the database owner, a
    // System Administrator: error 584's write-up); the error a refused user gets is not,
    // that we found. The number and form are those of ASE's "permission denied on object"
    // as commonly quoted: a guess.
    return make(10330, 14, 1, "42000", "SET IDENTITY_INSERT permission denied on object " + table + ".");
}

tokens::Message noTransaction(bool commit)
{
    // 3902/3903 as commonly quoted; not checked against a public ASE document.
    return commit ? make(3902, 16, 1, "ZZZZZ", "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
                  : make(3903, 16, 1, "ZZZZZ", "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

tokens::Message unknownProcedure(const std::string& name)
{
    // As commonly quoted for ASE's 2812; not checked against a public ASE document.
    return make(2812, 16, 5, "ZZZZZ",
                "Stored procedure '" + name + "' not found. Specify owner.objectname or use sp_help to check whether the object exists (sp_help may produce lots of output).");
}

tokens::Message passwordEncryptionRequired()
{
    // System Administration Guide, "net password encryption reqd".
    return make(1640, 16, 2, "ZZZZZ", "Adaptive Server requires encryption of the login password on the network.");
}

tokens::Message dateConversion(const std::string& value)
{
    // Number and text as ASE's 249 is commonly quoted; not checked against a public ASE
    // document.
    return make(249, 16, 1, "ZZZZZ",
                "Syntax error during implicit conversion of VARCHAR value '" + value + "' to a DATETIME field.");
}

tokens::Message clientCharsConversion()
{
    // System Administration Guide, "Error handling in character set conversion".
    return make(2402, 16, 1, "ZZZZZ",
                "Error converting client characters into server's character set. Some character(s) could not be converted.");
}

tokens::Message charsLostForClient()
{
    // The same section: sent once the statement is complete.
    return make(2403, 16, 1, "ZZZZZ",
                "WARNING! Some character(s) could not be converted into client's character set. Unconverted bytes were changed to question marks ('?').");
}

tokens::Message other(const std::string& sqliteText)
{
    // No ASE counterpart: a number of our own, outside ASE's ranges, with SQLite's text.
    return make(99999, 16, 1, "ZZZZZ", "SQLite: " + sqliteText);
}

tokens::Message fromSqlite(int code, const std::string& text)
{
    std::string rest;
    if (!(rest = after(text, "no such table: ")).empty()) {
        // main.x or x; an owner's table keeps its owner in the name
        if (rest.rfind("main.", 0) == 0)
            rest = rest.substr(5);
        return objectNotFound(rest);
    }
    if (!(rest = after(text, "no such column: ")).empty()) {
        const auto dot = rest.rfind('.');
        return invalidColumn(dot == std::string::npos ? rest : rest.substr(dot + 1));
    }
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        std::string first = after(text, "failed: ");
        first = first.substr(0, first.find(','));   // "t.a, t.b": the first column names the table
        std::string table, column;
        splitTableColumn(first, table, column);
        return duplicateKey(table, table + "_" + column);
    }
    if (code == SQLITE_CONSTRAINT_NOTNULL) {
        std::string table, column;
        splitTableColumn(after(text, "failed: "), table, column);
        return nullNotAllowed(column, table);
    }
    if (!(rest = after(text, "near \"")).empty() && text.find("syntax error") != std::string::npos)
        return syntaxError(rest.substr(0, rest.find('"')));
    if (text.find("incomplete input") != std::string::npos)
        return syntaxError("");
    return other(text);
}

} // namespace aseerrors
