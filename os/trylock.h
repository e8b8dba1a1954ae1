#pragma once

#include <chrono>
#include <thread>

namespace kirve::os {

// Locks `mutex` if it comes free within `time`, trying again every 10 ms; false when it did
// not. Not std::timed_mutex: its timed lock (pthread_mutex_clocklock) is one that
// ThreadSanitizer does not see, so that it reports the unlock after it as a mistake and misses
// what the lock orders.
template <typename Mutex>
bool tryLockFor(Mutex &mutex, std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kirve::os
