#include "lockmanager.h"

#include <algorithm>
#include <pthread.h>

namespace {

uint8_t bit(LockMode m)
{
    return static_cast<uint8_t>(m);
}

// Shared and update locks go together, and intent locks with each other; nothing else
// does (Performance and Tuning Series: Locking and Concurrency Control, "Types of page
// and row locks", "Table locks").
bool compatible(LockMode requested, uint8_t held)
{
    for (uint8_t b = 1; b <= 8; b <<= 1) {
        if (!(held & b))
            continue;
        const auto h = static_cast<LockMode>(b);
        const bool ok = (requested == LockMode::Shared && (h == LockMode::Shared || h == LockMode::Update))
                        || (requested == LockMode::Update && h == LockMode::Shared)
                        || (requested == LockMode::IntentExclusive && h == LockMode::IntentExclusive);
        if (!ok)
            return false;
    }
    return true;
}

// A lock already held that makes the request moot.
bool covers(uint8_t held, LockMode requested)
{
    if (held & bit(LockMode::Exclusive))
        return requested != LockMode::IntentExclusive || (held & bit(LockMode::IntentExclusive));
    switch (requested) {
    case LockMode::Shared: return held & (bit(LockMode::Shared) | bit(LockMode::Update));
    case LockMode::Update: return held & bit(LockMode::Update);
    case LockMode::Exclusive: return false;
    case LockMode::IntentExclusive: return held & bit(LockMode::IntentExclusive);
    }
    return false;
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

const char* lockModeName(LockMode mode)
{
    switch (mode) {
    case LockMode::Shared: return "shared";
    case LockMode::Update: return "update";
    case LockMode::Exclusive: return "exclusive";
    case LockMode::IntentExclusive: return "exclusive intent";
    }
    return "";
}

LockOwner::LockOwner(int spid)
    : m_spid(spid)
{
    if (pthread_getcpuclockid(pthread_self(), &m_cpuClock) != 0)
        m_cpuClock = CLOCK_THREAD_CPUTIME_ID;
    startTransactionClock();
}

void LockOwner::startTransactionClock()
{
    m_cpuAtStart = cpuSeconds(m_cpuClock);
}

double LockOwner::transactionCpuSeconds() const
{
    return cpuSeconds(m_cpuClock) - m_cpuAtStart;
}

int LockOwner::exclusiveIn(uint32_t table) const
{
    const auto it = m_exclusive.find(table);
    return it == m_exclusive.end() ? 0 : it->second;
}

bool LockManager::grantable(const Resource& r, const LockOwner& owner, LockMode mode) const
{
    bool upgrade = false;
    for (const Holder& h : r.holders) {
        if (h.owner == &owner) {
            upgrade = true;
            continue;
        }
        if (!compatible(mode, h.modes))
            return false;
    }
    // First come, first served among requests that conflict; a lock being strengthened
    // goes first, as it would otherwise wait for requests that wait for it.
    if (upgrade)
        return true;
    for (const Waiter& w : r.waiters) {
        if (w.owner == &owner)
            break;
        if (!compatible(mode, bit(w.mode)) || !compatible(w.mode, bit(mode)))
            return false;
    }
    return true;
}

void LockManager::grant(Resource& r, LockOwner& owner, const LockKey& key, LockMode mode)
{
    uint8_t* modes = nullptr;
    for (Holder& h : r.holders)
        if (h.owner == &owner)
            modes = &h.modes;
    if (!modes) {
        r.holders.push_back({&owner, 0});
        modes = &r.holders.back().modes;
    }
    const bool newExclusive = mode == LockMode::Exclusive && !(*modes & bit(LockMode::Exclusive));
    *modes |= bit(mode);
    owner.m_held[key] = *modes;
    if (newExclusive) {
        ++owner.m_exclusive[key.table];
        m_counter(key.table, +1);
    }
}

void LockManager::dropHolder(Resource& r, LockOwner& owner, const LockKey& key, uint8_t modes)
{
    for (auto it = r.holders.begin(); it != r.holders.end(); ++it) {
        if (it->owner != &owner)
            continue;
        if ((it->modes & modes & bit(LockMode::Exclusive))) {
            --owner.m_exclusive[key.table];
            m_counter(key.table, -1);
        }
        it->modes &= static_cast<uint8_t>(~modes);
        if (it->modes == 0) {
            r.holders.erase(it);
            owner.m_held.erase(key);
        } else {
            owner.m_held[key] = it->modes;
        }
        return;
    }
}

void LockManager::eraseIfUnused(const LockKey& key)
{
    const auto it = m_resources.find(key);
    if (it != m_resources.end() && it->second.holders.empty() && it->second.waiters.empty())
        m_resources.erase(it);
}

void LockManager::removeWaiter(Resource& r, const LockOwner& owner)
{
    for (auto it = r.waiters.begin(); it != r.waiters.end(); ++it) {
        if (it->owner == &owner) {
            r.waiters.erase(it);
            return;
        }
    }
}

LockResult LockManager::acquire(LockOwner& owner, const LockKey& key, LockMode mode, bool keep, const WaitPolicy& policy,
                                bool* waited)
{
    if (waited)
        *waited = false;
    std::unique_lock lock(m_mutex);
    {
        Resource& r = m_resources[key];
        for (const Holder& h : r.holders)
            if (h.owner == &owner && covers(h.modes, mode))
                return LockResult::Granted;
        if (grantable(r, owner, mode)) {
            if (keep)
                grant(r, owner, key, mode);
            eraseIfUnused(key);
            return LockResult::Granted;
        }
        if (policy.seconds == 0) {
            eraseIfUnused(key);
            return LockResult::TimedOut;
        }
        bool upgrade = false;
        for (const Holder& h : r.holders)
            upgrade = upgrade || h.owner == &owner;
        if (upgrade)
            r.waiters.push_front({&owner, mode});
        else
            r.waiters.push_back({&owner, mode});
    }
    if (waited)
        *waited = true;
    owner.m_waiting = true;
    owner.m_waitSince = std::chrono::steady_clock::now();
    owner.m_waitKey = key;
    owner.m_waitMode = mode;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(policy.seconds < 0 ? 0 : policy.seconds);
    auto leave = [&](LockResult result) {
        Resource& r = m_resources[key];
        removeWaiter(r, owner);
        if (result == LockResult::Granted && keep)
            grant(r, owner, key, mode);
        owner.m_waiting = false;
        owner.m_victim = false;
        eraseIfUnused(key);
        m_changed.notify_all();
        return result;
    };
    for (;;) {
        if (owner.m_victim)
            return leave(LockResult::Deadlock);
        if (grantable(m_resources[key], owner, mode))
            return leave(LockResult::Granted);
        const std::vector<LockOwner*> cycle = findCycle(owner);
        if (!cycle.empty()) {
            // The victim: the transaction with the least CPU time (Troubleshooting and
            // Error Messages Guide, error 1205).
            LockOwner* victim = cycle.front();
            for (LockOwner* o : cycle)
                if (o->transactionCpuSeconds() < victim->transactionCpuSeconds())
                    victim = o;
            if (victim == &owner)
                return leave(LockResult::Deadlock);
            victim->m_victim = true;
            m_changed.notify_all();
        }
        if (policy.seconds > 0 && std::chrono::steady_clock::now() >= deadline)
            return leave(LockResult::TimedOut);
        lock.unlock();
        const bool cancelled = policy.cancelled && policy.cancelled();
        const bool stopping = policy.stopping && policy.stopping();
        lock.lock();
        if (cancelled)
            return leave(LockResult::Cancelled);
        if (stopping)
            return leave(LockResult::Stopped);
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool LockManager::tryAcquire(LockOwner& owner, const LockKey& key, LockMode mode)
{
    std::lock_guard lock(m_mutex);
    Resource& r = m_resources[key];
    for (const Holder& h : r.holders)
        if (h.owner == &owner && covers(h.modes, mode))
            return true;
    if (!grantable(r, owner, mode)) {
        eraseIfUnused(key);
        return false;
    }
    grant(r, owner, key, mode);
    return true;
}

bool LockManager::otherExclusive(const LockOwner& owner, uint32_t table, LockKey& found)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, r] : m_resources) {
        if (key.table != table)
            continue;
        for (const Holder& h : r.holders) {
            if (h.owner != &owner && (h.modes & bit(LockMode::Exclusive))) {
                found = key;
                return true;
            }
        }
    }
    return false;
}

void LockManager::release(LockOwner& owner, const LockKey& key, LockMode mode)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_resources.find(key);
    if (it == m_resources.end())
        return;
    dropHolder(it->second, owner, key, bit(mode));
    eraseIfUnused(key);
    m_changed.notify_all();
}

void LockManager::releaseAll(LockOwner& owner)
{
    std::lock_guard lock(m_mutex);
    const auto held = owner.m_held;
    for (const auto& [key, modes] : held) {
        const auto it = m_resources.find(key);
        if (it == m_resources.end())
            continue;
        dropHolder(it->second, owner, key, modes);
        eraseIfUnused(key);
    }
    owner.m_held.clear();
    m_changed.notify_all();
}

uint8_t LockManager::held(const LockOwner& owner, const LockKey& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = owner.m_held.find(key);
    return it == owner.m_held.end() ? 0 : it->second;
}

std::vector<LockWait> LockManager::waits()
{
    std::lock_guard lock(m_mutex);
    std::vector<LockWait> out;
    for (const auto& [key, r] : m_resources) {
        for (const Waiter& w : r.waiters) {
            const std::vector<LockOwner*> by = blockers(*w.owner);
            out.push_back({w.owner->spid(), by.empty() ? 0 : by.front()->spid(), w.owner->m_waitSince});
        }
    }
    return out;
}

std::vector<LockOwner*> LockManager::blockers(const LockOwner& waiter)
{
    std::vector<LockOwner*> out;
    const auto it = m_resources.find(waiter.m_waitKey);
    if (it == m_resources.end())
        return out;
    const Resource& r = it->second;
    bool upgrade = false;
    for (const Holder& h : r.holders) {
        if (h.owner == &waiter) {
            upgrade = true;
            continue;
        }
        if (!compatible(waiter.m_waitMode, h.modes))
            out.push_back(h.owner);
    }
    if (upgrade)
        return out;
    for (const Waiter& w : r.waiters) {
        if (w.owner == &waiter)
            break;
        if (!compatible(waiter.m_waitMode, bit(w.mode)) || !compatible(w.mode, bit(waiter.m_waitMode)))
            out.push_back(w.owner);
    }
    return out;
}

std::vector<LockOwner*> LockManager::findCycle(LockOwner& start)
{
    // Depth first along "waits for" edges; an owner already chosen as a victim is on its
    // way out and ends no cycle.
    std::vector<LockOwner*> path{&start};
    std::vector<std::vector<LockOwner*>> next{blockers(start)};
    std::vector<const LockOwner*> seen{&start};
    while (!path.empty()) {
        if (next.back().empty()) {
            path.pop_back();
            next.pop_back();
            continue;
        }
        LockOwner* b = next.back().back();
        next.back().pop_back();
        if (b->m_victim)
            continue;
        if (b == &start)
            return path;
        if (!b->m_waiting || std::find(seen.begin(), seen.end(), b) != seen.end())
            continue;
        seen.push_back(b);
        path.push_back(b);
        next.push_back(blockers(*b));
    }
    return {};
}
