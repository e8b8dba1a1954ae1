#include "os/stopsignals.h"

#include <cstdlib>

namespace kirve {

StopSignals::StopSignals(std::function<void()> onStop, std::function<int()> onGiveUp)
    : m_onStop(std::move(onStop)),
      m_onGiveUp(std::move(onGiveUp))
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
    if (m_changed.wait_until(lock, m_deadline.value_or(std::chrono::steady_clock::now()), [this] { return m_ending; }))
        return;
    lock.unlock();
    giveUp();
}

void StopSignals::giveUp()
{
    std::_Exit(m_onGiveUp());
}

}  // namespace kirve
