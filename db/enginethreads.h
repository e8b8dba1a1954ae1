#pragma once

// Inside the database layer only.

#include "os/threads.h"

#include <chrono>
#include <thread>

namespace kirve::db {

// The embedded engine of Firebird 3.0.11 lets a thread of a finished service run on for a few
// milliseconds, and a process that ends then crashes as the engine is unloaded under it (so does
// `gbak -b -se service_mgr`: after a failed backup on a busy machine, up to half of the runs).
// So this waits, when it goes, until the threads that have appeared since it was made have ended,
// or have stayed as they are for a while: a restore leaves one thread of the engine's that lives
// on. A wait made inside another on the same thread (a backup that a copy of the database reads)
// leaves it to the outer one: until then the other service's threads are still at work.
class NewThreadsWait {
public:
    NewThreadsWait() : m_outermost(s_depth++ == 0)
    {
        if (m_outermost)
            m_before = os::threadIds();
    }
    ~NewThreadsWait()
    {
        --s_depth;
        if (!m_outermost)
            return;
        // A thread that the caller started meanwhile must not hold the backup up for long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        QList<qint64> left = newThreads();
        auto changed = std::chrono::steady_clock::now();
        while (!left.isEmpty() && std::chrono::steady_clock::now() < deadline
               && std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(100)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (const QList<qint64> now = newThreads(); now != left) {
                left = now;
                changed = std::chrono::steady_clock::now();
            }
        }
    }
    NewThreadsWait(const NewThreadsWait &) = delete;
    NewThreadsWait &operator=(const NewThreadsWait &) = delete;

private:
    QList<qint64> newThreads() const
    {
        QList<qint64> found;
        for (qint64 id : os::threadIds()) {
            if (!m_before.contains(id))
                found << id;
        }
        return found;
    }

    static inline thread_local int s_depth = 0;
    const bool m_outermost;
    QList<qint64> m_before;
};

}  // namespace kirve::db
