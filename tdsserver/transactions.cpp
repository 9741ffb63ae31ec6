// Transactions as the server keeps them: the locks of the lock manager and the change
// guard's before-images; the file itself commits every statement at once.
#include "session.h"

#include "aseerrors.h"

#include <cstdio>

namespace {

std::vector<sqltext::Token> significant(const std::vector<sqltext::Token>& tokens)
{
    std::vector<sqltext::Token> out;
    for (const auto& t : tokens)
        if (t.kind != sqltext::Token::Space)
            out.push_back(t);
    return out;
}

std::string lockTypeText(const LockKey& key, LockMode mode)
{
    const char* kind = key.kind == LockKind::Row ? "row" : key.kind == LockKind::Page ? "page" : "table";
    return std::string(lockModeName(mode)) + " " + kind;
}

} // namespace

Session::Outcome Session::runTransactionVerb(const sqltext::Statement& st, Bytes& out)
{
    const std::string verb = st.verb;
    const auto t = significant(st.tokens);
    if (verb == "begin") {
        const std::string what = t.size() > 1 ? sqltext::lower(t[1].text) : std::string();
        if (what != "tran" && what != "transaction" && !what.empty() && what != "work")
            return {};   // a BEGIN ... END block opener: nothing to do
        if (m_tranCount++ == 0) {
            m_owner.startTransactionClock();
            // sysprocesses.tran_name: the name given, else the one ASE gives a transaction
            // begun without one (Reference Manual: Procedures, sp_transactions, whose
            // example shows "$user_transaction").
            const bool named = t.size() > 2 && !what.empty() && what != "work";
            m_tranName = named ? t[2].text : "$user_transaction";
        }
        return {};
    }
    if (verb == "save")
        return {};
    if (m_tranCount == 0)
        return fail(out, aseerrors::noTransaction(verb == "commit"), false);
    if (verb == "commit") {
        if (--m_tranCount == 0) {
            m_guard->commit();
            m_shared->locks().releaseAll(m_owner);
        }
        return {};
    }
    rollbackAll();   // ROLLBACK ends every nesting level, as in ASE
    return {};
}

WaitPolicy Session::waitPolicy()
{
    WaitPolicy p;
    p.seconds = m_lockWaitSeconds;
    p.cancelled = [this] {
        if (!m_io.takeWaitingCancel())
            return false;
        m_cancelled = true;
        return true;
    };
    p.stopping = [this] { return m_server.stopping(); };
    return p;
}

bool Session::waitForLock(const LockKey& key, LockMode mode, bool keep, Bytes& out, Outcome& failure, bool* waited)
{
    switch (m_shared->locks().acquire(m_owner, key, mode, keep, waitPolicy(), waited)) {
    case LockResult::Granted:
        return true;
    case LockResult::TimedOut: {
        // The command fails and its transaction is rolled back (Transact-SQL User's Guide,
        // "Session-Level Lock-Wait Limit").
        // The rollback waits for the statement's end: its scan may still be open.
        m_rollbackPending = true;
        failure = fail(out, aseerrors::lockWaitTimeout(m_spid, m_lockWaitSeconds, lockTypeText(key, mode),
                                                       m_server.databaseId(m_database), int(key.table),
                                                       key.kind == LockKind::Page ? key.number : 0,
                                                       key.kind == LockKind::Row ? key.number : 0));
        return false;
    }
    case LockResult::Deadlock:
        // The victim's transaction is rolled back (Troubleshooting and Error Messages Guide,
        // error 1205).
        m_rollbackPending = true;
        failure = fail(out, aseerrors::deadlock(m_spid));
        return false;
    case LockResult::Cancelled:
        failure = Outcome();
        failure.cancelled = true;
        return false;
    case LockResult::Stopped:
        failure = fail(out, aseerrors::other("the server is stopping"));
        return false;
    }
    return false;
}

void Session::rollbackAll()
{
    if (m_guard) {
        const std::string errors = m_guard->rollback();
        if (!errors.empty())
            std::fprintf(stderr, "orvantis_tdsserver: spid %d: undoing a transaction: %s\n", m_spid, errors.c_str());
    }
    if (m_shared)
        m_shared->locks().releaseAll(m_owner);
    m_statementUpdateLocks.clear();
    m_tranCount = 0;
}

void Session::endStatement()
{
    if (!m_shared)
        return;
    if (m_rollbackPending) {
        m_rollbackPending = false;
        rollbackAll();
        return;
    }
    if (m_tranCount == 0) {
        // Outside a transaction a statement is one: its changes stay, its locks go.
        m_guard->commit();
        m_shared->locks().releaseAll(m_owner);
        m_statementUpdateLocks.clear();
        m_owner.startTransactionClock();
        return;
    }
    // Update locks on rows the statement looked at but did not change go with it.
    for (const LockKey& key : m_statementUpdateLocks)
        if (!(m_shared->locks().held(m_owner, key) & uint8_t(LockMode::Exclusive)))
            m_shared->locks().release(m_owner, key, LockMode::Update);
    m_statementUpdateLocks.clear();
}
