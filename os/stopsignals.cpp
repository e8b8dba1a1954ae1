#include "os/stopsignals.h"

#include <QtGlobal>

#include <cstdlib>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#endif

namespace kirve {

StopSignals::StopSignals(std::function<void()> onStop, std::function<int()> onGiveUp)
    : m_onStop(std::move(onStop)), m_onGiveUp(std::move(onGiveUp))
{
    m_stopper = std::thread([this] { stopWhenAsked(); });
    m_timer = std::thread([this] { giveUpAtDeadline(); });
    startReceiver();
}

StopSignals::~StopSignals()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    // onStop may still be waiting on the server; until it returns, the timer and the receiver
    // go on, so that the deadline and a second signal still end the program.
    m_stopper.join();
    stopReceiver();
    m_timer.join();
}

void StopSignals::received()
{
    std::unique_lock lock(m_mutex);
    if (m_deadline) {
        lock.unlock();
        giveUp();
    }
    m_deadline = std::chrono::steady_clock::now() + grace;
    m_changed.notify_all();
}

void StopSignals::stopWhenAsked()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_deadline || m_ending; });
    if (!m_deadline)
        return;
    lock.unlock();
    m_onStop();
}

void StopSignals::giveUpAtDeadline()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_deadline || m_ending; });
    if (m_changed.wait_until(lock, m_deadline.value_or(std::chrono::steady_clock::now()),
                             [this] { return m_ending; }))
        return;
    lock.unlock();
    giveUp();
}

void StopSignals::giveUp()
{
    std::_Exit(m_onGiveUp());
}

#if defined(Q_OS_WIN)

namespace {

// The console calls its handlers on a thread of its own.
StopSignals *consoleReceiver = nullptr;

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    consoleReceiver->received();
    return TRUE;
}

}  // namespace

void StopSignals::blockInProcess()
{
}

void StopSignals::startReceiver()
{
    consoleReceiver = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void StopSignals::stopReceiver()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

#else

namespace {

// Sent by the owner to the receiver's thread, to end it.
constexpr int endSignal = SIGUSR1;

sigset_t watchedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, endSignal})
        sigaddset(&signals, stop);
    return signals;
}

}  // namespace

void StopSignals::blockInProcess()
{
    const sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void StopSignals::startReceiver()
{
    m_receiver = std::thread([this] {
        const sigset_t signals = watchedSignals();
        int signal = 0;
        while (sigwait(&signals, &signal) == 0) {
            if (signal != endSignal) {
                received();
                continue;
            }
            const std::lock_guard lock(m_mutex);
            if (m_ending)
                return;
        }
    });
}

void StopSignals::stopReceiver()
{
    pthread_kill(m_receiver.native_handle(), endSignal);
    m_receiver.join();
}

#endif

}  // namespace kirve
