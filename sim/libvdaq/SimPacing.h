// The speed of a simulated card's data path. Without a rate the card moves
// data as fast as the host copies it; with a rate (bytes per second) and a
// start latency the transfers take as long as on a card of that class, so
// that a speed test on the simulated driver measures the card, not the host.
#ifndef SIMPACING_H
#define SIMPACING_H

#include <chrono>
#include <cstdint>

class SimPacing
{
public:
    using Clock = std::chrono::steady_clock;

    SimPacing() = default;
    SimPacing(uint64_t qwBytesPerSecond, uint32_t dwLatencyUs);

    bool bLimited() const { return m_qwBytesPerSecond != 0; }
    uint64_t qwBytesPerSecond() const { return m_qwBytesPerSecond; }

    // When a block of qwBytes started at tStart is done (the card is busy
    // until tBusyUntil with earlier work).
    Clock::time_point tBlockDone(Clock::time_point tStart, Clock::time_point tBusyUntil, uint64_t qwBytes) const;
    // Bytes a stream running since tStart may have moved by tNow.
    uint64_t qwStreamBudget(Clock::time_point tStart, Clock::time_point tNow) const;
    // When a stream running since tStart has moved qwBytes.
    Clock::time_point tStreamReached(Clock::time_point tStart, uint64_t qwBytes) const;

    // Waits until tWhen: sleeps while far from it, then spins, so that short
    // transfers keep their microseconds.
    static void vWaitUntil(Clock::time_point tWhen);

private:
    uint64_t m_qwBytesPerSecond = 0;
    uint32_t m_dwLatencyUs = 0;
};

#endif
