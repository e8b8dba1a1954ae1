#include "os/stopsignals.h"

#include <csignal>
#include <pthread.h>

namespace kirve {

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

}  // namespace kirve
