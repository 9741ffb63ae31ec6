#pragma once

#include "tokens.h"

#include <string>

// ASE's messages for the failures a table editor meets. Numbers, severities and texts
// come from ASE's "Troubleshooting and Error Messages Guide" and System Administration
// Guide unless a comment at the message says otherwise.
namespace aseerrors {

tokens::Message objectNotFound(const std::string& name);                       // 208
tokens::Message invalidColumn(const std::string& column);                      // 207
tokens::Message syntaxError(const std::string& near);                          // 102
tokens::Message unclosedQuote(const std::string& text);                        // 105
tokens::Message duplicateKey(const std::string& table, const std::string& index);   // 2601
tokens::Message nullNotAllowed(const std::string& column, const std::string& table); // 515
tokens::Message deadlock(int spid);                                            // 1205
tokens::Message lockWaitTimeout(int spid, int seconds, const std::string& lockType, int dbid, int objid,
                                long long pageno, long long rowno);            // 12205
tokens::Message loginFailed();                                                 // 4002
tokens::Message unknownDatabase(const std::string& name);                      // 911
tokens::Message identityInsert(const std::string& table);                      // 584
tokens::Message identityInsertDenied(const std::string& table);                // 10330 (a guess)
tokens::Message noTransaction(bool commit);                                    // 3902 / 3903
tokens::Message unknownProcedure(const std::string& name);                     // 2812
tokens::Message passwordEncryptionRequired();                                  // 1640
tokens::Message dateConversion(const std::string& value);                      // 249
tokens::Message clientCharsConversion();                                       // 2402
tokens::Message charsLostForClient();                                          // 2403
tokens::Message other(const std::string& sqliteText);

// Turns an SQLite error text (and its extended code) into ASE's message.
tokens::Message fromSqlite(int extendedCode, const std::string& text);

} // namespace aseerrors
