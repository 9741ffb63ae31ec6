#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The stall switches set by control lines on stdin: statements that hold before they send
// their result until the client cancels them or the switch is taken off, so that tests can
// meet a slow server at will.
class StallSwitches {
public:
    // `name` as a client writes it: "orders" (that table of any owner), "bob.orders",
    // "[bob].[orders]".
    void stallSelect(const std::string& name);
    void stallCatalog() { m_catalog = true; }
    void clear();

    // Whether a SELECT reading these tables (their names in the SQLite file) stalls now.
    bool selectStalled(const std::vector<std::string>& storages) const;
    bool catalogStalled() const { return m_catalog.load(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_tables;   // owner (empty: any), name; lower case
    std::atomic<bool> m_catalog{false};
};
