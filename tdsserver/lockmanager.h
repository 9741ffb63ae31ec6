#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

// ASE's lock manager as a session meets it: shared, update and exclusive locks on rows,
// pages and tables, intent locks on tables, a wait queue per lock, lock wait limits and
// deadlock detection with a victim. Compatibility and the victim rule: see README.md.
enum class LockMode : uint8_t { Shared = 1, Update = 2, Exclusive = 4, IntentExclusive = 8 };
enum class LockKind : uint8_t { Table, Page, Row };

struct LockKey {
    uint32_t table = 0;
    LockKind kind = LockKind::Row;
    int64_t number = 0;
    bool operator==(const LockKey& o) const { return table == o.table && kind == o.kind && number == o.number; }
};

struct LockKeyHash {
    size_t operator()(const LockKey& k) const
    {
        return std::hash<int64_t>()(k.number) ^ (size_t(k.table) << 3) ^ size_t(k.kind);
    }
};

enum class LockResult { Granted, TimedOut, Deadlock, Cancelled, Stopped };

// An owner waiting for a lock: who it waits for (a holder first, else a request queued
// before it; 0 when none is left and it has not woken yet) and since when.
struct LockWait {
    int spid = 0;
    int blocker = 0;
    std::chrono::steady_clock::time_point since;
};

// How long a wait may last and what else ends it.
struct WaitPolicy {
    int seconds = -1;                    // -1: without end, 0: no wait (set lock nowait)
    std::function<bool()> cancelled;     // an attention from the client
    std::function<bool()> stopping;      // the server stops
};

class LockManager;

// One session's side of the lock manager. Touched only under the manager's mutex, except
// for the counters its own thread reads.
class LockOwner {
public:
    explicit LockOwner(int spid);
    int spid() const { return m_spid; }
    // CPU time of the session's thread since its transaction began (ASE picks the deadlock
    // victim by it).
    void startTransactionClock();
    double transactionCpuSeconds() const;
    // Exclusive locks this owner holds in a table (its own never block its reads).
    int exclusiveIn(uint32_t table) const;

private:
    friend class LockManager;
    int m_spid;
    clockid_t m_cpuClock;
    double m_cpuAtStart = 0;
    bool m_victim = false;
    bool m_waiting = false;
    std::chrono::steady_clock::time_point m_waitSince;
    LockKey m_waitKey;
    LockMode m_waitMode = LockMode::Shared;
    std::unordered_map<LockKey, uint8_t, LockKeyHash> m_held;   // key -> modes
    std::unordered_map<uint32_t, int> m_exclusive;              // table -> exclusive locks
};

class LockManager {
public:
    // Counters per table that readers check without the mutex: exclusive locks held.
    using ExclusiveCounter = std::function<void(uint32_t table, int delta)>;
    explicit LockManager(ExclusiveCounter counter) : m_counter(std::move(counter)) {}

    // Waits until `mode` is compatible with every other owner's locks on `key` and the
    // requests queued before it. `keep`: the lock stays until release; otherwise it is
    // only waited for (a shared lock released as soon as its row is read). `waited` tells
    // whether the request had to wait.
    LockResult acquire(LockOwner& owner, const LockKey& key, LockMode mode, bool keep, const WaitPolicy& policy,
                       bool* waited = nullptr);
    // Grants at once or not at all; nothing is queued.
    bool tryAcquire(LockOwner& owner, const LockKey& key, LockMode mode);
    // An exclusive or update lock another owner holds in `table`, if any.
    bool otherExclusive(const LockOwner& owner, uint32_t table, LockKey& found);
    // Drops one mode (an update lock on a row that did not qualify).
    void release(LockOwner& owner, const LockKey& key, LockMode mode);
    void releaseAll(LockOwner& owner);
    // Locks of `owner` on `key` (a bit set of LockMode).
    uint8_t held(const LockOwner& owner, const LockKey& key);
    // Every owner waiting now.
    std::vector<LockWait> waits();

private:
    struct Waiter {
        LockOwner* owner;
        LockMode mode;
    };
    struct Holder {
        LockOwner* owner;
        uint8_t modes;
    };
    struct Resource {
        std::vector<Holder> holders;
        std::deque<Waiter> waiters;
    };

    bool grantable(const Resource& r, const LockOwner& owner, LockMode mode) const;
    void grant(Resource& r, LockOwner& owner, const LockKey& key, LockMode mode);
    void dropHolder(Resource& r, LockOwner& owner, const LockKey& key, uint8_t modes);
    void eraseIfUnused(const LockKey& key);
    void removeWaiter(Resource& r, const LockOwner& owner);
    // The owners `waiter` waits for on its resource.
    std::vector<LockOwner*> blockers(const LockOwner& waiter);
    // A cycle of waits through `start`, in order; empty when there is none.
    std::vector<LockOwner*> findCycle(LockOwner& start);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<LockKey, Resource, LockKeyHash> m_resources;
    ExclusiveCounter m_counter;
};

const char* lockModeName(LockMode mode);
