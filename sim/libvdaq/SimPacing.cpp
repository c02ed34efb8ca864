#include "SimPacing.h"

#include <thread>

namespace {
// Below this a sleep would overshoot (timer slack): the rest is spun.
constexpr auto SPIN_SPAN = std::chrono::microseconds(120);
} // namespace

SimPacing::SimPacing(uint64_t qwBytesPerSecond, uint32_t dwLatencyUs)
    : m_qwBytesPerSecond(qwBytesPerSecond), m_dwLatencyUs(dwLatencyUs)
{
}

SimPacing::Clock::time_point SimPacing::tBlockDone(Clock::time_point tStart, Clock::time_point tBusyUntil,
                                                   uint64_t qwBytes) const
{
    Clock::time_point t = tStart > tBusyUntil ? tStart : tBusyUntil;
    t += std::chrono::microseconds(m_dwLatencyUs);
    if (m_qwBytesPerSecond) {
        const long double ldNs =
            static_cast<long double>(qwBytes) * 1e9L / static_cast<long double>(m_qwBytesPerSecond);
        t += std::chrono::nanoseconds(static_cast<int64_t>(ldNs));
    }
    return t;
}

uint64_t SimPacing::qwStreamBudget(Clock::time_point tStart, Clock::time_point tNow) const
{
    if (!m_qwBytesPerSecond)
        return UINT64_MAX;
    if (tNow <= tStart)
        return 0;
    const auto llNs = std::chrono::duration_cast<std::chrono::nanoseconds>(tNow - tStart).count();
    const long double ldBytes = static_cast<long double>(llNs) * static_cast<long double>(m_qwBytesPerSecond) / 1e9L;
    return ldBytes >= 1.8e19L ? UINT64_MAX : static_cast<uint64_t>(ldBytes);
}

SimPacing::Clock::time_point SimPacing::tStreamReached(Clock::time_point tStart, uint64_t qwBytes) const
{
    if (!m_qwBytesPerSecond)
        return tStart;
    const long double ldNs = static_cast<long double>(qwBytes) * 1e9L / static_cast<long double>(m_qwBytesPerSecond);
    return tStart + std::chrono::nanoseconds(static_cast<int64_t>(ldNs) + 1);
}

void SimPacing::vWaitUntil(Clock::time_point tWhen)
{
    Clock::time_point tNow = Clock::now();
    if (tWhen - tNow > 2 * SPIN_SPAN)
        std::this_thread::sleep_until(tWhen - SPIN_SPAN);
    while (Clock::now() < tWhen)
        std::this_thread::yield();
}
