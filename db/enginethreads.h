#pragma once

// Inside the database layer only.

#include "os/threads.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kirve::db {

// The embedded engine of Firebird 3.0.11 lets a thread of a finished service run on for a few
// milliseconds, and a process that ends then crashes as the engine is unloaded under it (so does
// `gbak -b -se service_mgr`: after a failed backup on a busy machine, up to half of the runs).
// So this waits, when it goes, until the threads that have appeared since it was made have ended.
class NewThreadsWait {
public:
    NewThreadsWait() : m_before(os::threadIds()) {}
    ~NewThreadsWait()
    {
        // A thread that the caller started meanwhile must not hold the backup up for long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (hasNewThreads() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NewThreadsWait(const NewThreadsWait &) = delete;
    NewThreadsWait &operator=(const NewThreadsWait &) = delete;

private:
    bool hasNewThreads() const
    {
        return std::ranges::any_of(os::threadIds(), [this](qint64 id) { return !m_before.contains(id); });
    }

    const QList<qint64> m_before;
};

}  // namespace kirve::db
