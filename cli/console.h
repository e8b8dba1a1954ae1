#pragma once

// What the command-line program needs from the console: whether a stream is a terminal, and
// Ctrl+C or a termination request turned into a call on an ordinary thread, where it may take
// locks and talk to the server as a signal handler may not.

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace kirve::cli {

bool isTerminal(std::FILE *stream);

class InterruptWatcher {
public:
    // Call first thing in main, before any thread starts: on POSIX systems the interrupt
    // signals are blocked here so that every later thread inherits the block and only the
    // watcher receives them.
    static void blockInterrupts();

    // Calls onInterrupt, on the watcher's thread, for each Ctrl+C or termination request.
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

private:
    std::function<void()> m_onInterrupt;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

}  // namespace kirve::cli
