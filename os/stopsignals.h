#pragma once

// A request to stop from outside the program: SIGINT, SIGTERM or SIGHUP (on Windows, Ctrl+C,
// Ctrl+Break or the console closing, and the session ending, as SIGTERM comes at a shutdown),
// turned into calls on ordinary threads, where they may take locks and talk to the database
// server as a signal handler may not.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kirve {

class StopSignals {
public:
    // How long the program has to end once asked before it is ended at once.
    static constexpr std::chrono::seconds grace{5};

    // Call first thing in main, before any thread starts. On POSIX systems the stop signals are
    // blocked here, so that every later thread inherits the block and only the watcher takes
    // them: the Firebird client installs handlers of its own for SIGINT and SIGTERM once it has
    // loaded the embedded engine, and a blocked signal never reaches them.
    static void blockInProcess();

    // At the first stop signal, onStop is called once, on a thread of its own: it asks the
    // program to wind down and may wait on the server. When the program has not ended `grace`
    // after that signal, or at a second one, onGiveUp is called and the process ends at once
    // with the status it gives, without running destructors.
    StopSignals(std::function<void()> onStop, std::function<int()> onGiveUp);
    ~StopSignals();  // the program is ending by itself: stops the threads, waiting for onStop
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // A stop signal arrived; called by the platform's receiver.
    void received();

private:
    void stopWhenAsked();
    void giveUpAtDeadline();
    [[noreturn]] void giveUp();
    void startReceiver();
    void stopReceiver();

    std::function<void()> m_onStop;
    std::function<int()> m_onGiveUp;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;  // set at the first signal
    bool m_ending = false;                                            // the destructor runs
    std::thread m_stopper;
    std::thread m_timer;
    std::thread m_receiver;
};

}  // namespace kirve
