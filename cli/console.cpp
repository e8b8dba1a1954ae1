#include "cli/console.h"

#include <QtGlobal>

#include <utility>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace kirve::cli {

#if defined(Q_OS_WIN)

namespace {

// The console calls its handlers on a thread of its own, so the handler may call the watcher.
std::function<void()> consoleInterrupt;

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    consoleInterrupt();
    return TRUE;
}

}  // namespace

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void InterruptWatcher::blockInterrupts()
{
}

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    consoleInterrupt = m_onInterrupt;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptWatcher::~InterruptWatcher()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

#else

namespace {

// Sent by the watcher's owner to its thread, to end it.
constexpr int stopSignal = SIGUSR1;

sigset_t watchedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, stopSignal);
    return signals;
}

}  // namespace

bool isTerminal(std::FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

void InterruptWatcher::blockInterrupts()
{
    const sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    m_thread = std::thread([this] {
        const sigset_t signals = watchedSignals();
        int received = 0;
        while (sigwait(&signals, &received) == 0 && !m_stopping) {
            if (received != stopSignal)
                m_onInterrupt();
        }
    });
}

InterruptWatcher::~InterruptWatcher()
{
    m_stopping = true;
    pthread_kill(m_thread.native_handle(), stopSignal);
    m_thread.join();
}

#endif

}  // namespace kirve::cli
