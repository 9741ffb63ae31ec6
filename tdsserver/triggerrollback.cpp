// What a trigger may do that SQLite's triggers cannot: end the transaction, or undo the
// statement that fired it, without an error (ASE's "rollback transaction" and "rollback
// trigger" inside a trigger). A trigger of the served file calls rollback_transaction() or
// rollback_trigger(); the statement ends as ASE ends it (writes.cpp). And identity_insert,
// which lets an INSERT give the identity column its value.
#include "session.h"

#include "aseerrors.h"

#include <sqlite3.h>

void Session::registerTriggerFunctions(sqlite3* db)
{
    sqlite3_create_function(db, "rollback_transaction", 0, SQLITE_UTF8, this,
                            [](sqlite3_context* context, int, sqlite3_value**) {
                                static_cast<Session*>(sqlite3_user_data(context))->m_triggerRollback =
                                    TriggerRollback::Transaction;
                                sqlite3_result_null(context);
                            },
                            nullptr, nullptr);
    sqlite3_create_function(db, "rollback_trigger", 0, SQLITE_UTF8, this,
                            [](sqlite3_context* context, int, sqlite3_value**) {
                                auto* s = static_cast<Session*>(sqlite3_user_data(context));
                                // A rollback of the transaction undoes the statement too.
                                if (s->m_triggerRollback == TriggerRollback::None)
                                    s->m_triggerRollback = TriggerRollback::Statement;
                                sqlite3_result_null(context);
                            },
                            nullptr, nullptr);
    // The identity column's own trigger (schema.cpp) asks whether a given value is allowed.
    sqlite3_create_function(db, "orvantis_identity_insert", 1, SQLITE_UTF8, this,
                            [](sqlite3_context* context, int, sqlite3_value** values) {
                                const auto* s = static_cast<const Session*>(sqlite3_user_data(context));
                                const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
                                sqlite3_result_int(context, name && !s->m_identityInsert.empty()
                                                                && sqltext::lower(name) == sqltext::lower(s->m_identityInsert));
                            },
                            nullptr, nullptr);
}

// set identity_insert [owner.]table {on | off}. Only the table's owner, the database owner
// or a System Administrator may (Troubleshooting and Error Messages Guide, error 584). ASE
// allows it for one table at a time; a second table here simply takes the first's place.
Session::Outcome Session::setIdentityInsert(const std::vector<sqltext::Token>& t, Bytes& out)
{
    const std::string state = t.empty() ? std::string() : sqltext::lower(t.back().text);
    std::vector<std::string> names;
    for (size_t i = 2; i + 1 < t.size(); ++i)
        if (t[i].text != ".")
            names.push_back(t[i].text);
    if ((state != "on" && state != "off") || names.empty() || names.size() > 2)
        return fail(out, aseerrors::syntaxError(t.empty() ? "identity_insert" : t.back().text));
    const std::string storage = resolveTable(names.size() == 2 ? names[0] : std::string(), names.back());
    const auto dot = storage.find('.');
    const std::string owner = dot == std::string::npos ? "dbo" : storage.substr(0, dot);
    if (m_user != "dbo" && m_user != owner)
        return fail(out, aseerrors::identityInsertDenied(names.back()));
    if (state == "off") {
        if (sqltext::lower(m_identityInsert) == sqltext::lower(storage))
            m_identityInsert.clear();
        return {};
    }
    m_identityInsert = storage;
    return {};
}
