/*
 * Collects the timing of one pass as blocks complete, in fixed memory. vStart resets every counter
 * and must come before the first vCompleted. Each vCompleted updates the min/max gap, the ring of
 * recent completion times and, on every stride-th block, one chart point. The getters read these
 * running values. The last few completion times are kept in a 16-slot ring so a chart point can
 * look back over the operations in flight.
 */
#include "control/diagnostics/SpeedPassStats.h"

#include <algorithm>

namespace {
constexpr double MIB = 1024.0 * 1024.0;
}

SpeedPassStats::SpeedPassStats(uint32_t dwBlockBytes, uint64_t qwBlocks, int lWindow)
    : m_dwBlockBytes(dwBlockBytes), m_qwBlocks(qwBlocks),
      m_qwStride(std::max<uint64_t>(1, (qwBlocks + MAX_POINTS - 1) / MAX_POINTS)),
      m_lWindow(std::clamp(lWindow, 1, MAX_WINDOW - 1))
{
    m_aoPoints.reserve(MAX_POINTS + 1);
}

void SpeedPassStats::vStart(int64_t llNs)
{
    m_qwDone = 0;
    m_llStartNs = m_llLastNs = m_llPointNs = llNs;
    m_llMinNs = INT64_MAX;
    m_llMaxNs = 0;
    // The start counts as block 0, so the first points can reach back to the start time.
    m_allRecent[0] = llNs;
    m_qwPointBlock = 0;
    m_aoPoints.clear();
}

int64_t SpeedPassStats::llTimeOf(uint64_t qwBlock) const
{
    return m_allRecent[qwBlock % MAX_WINDOW];
}

void SpeedPassStats::vCompleted(uint64_t qwDone, int64_t llNs)
{
    const int64_t llStep = llNs - m_llLastNs;
    // Gaps of zero, below the clock's resolution, are not taken as a minimum.
    if (llStep > 0) {
        m_llMinNs = std::min(m_llMinNs, llStep);
        m_llMaxNs = std::max(m_llMaxNs, llStep);
    }
    m_qwDone = qwDone;
    m_llLastNs = llNs;
    m_allRecent[qwDone % MAX_WINDOW] = llNs;
    // A point only at multiples of the stride, plus the pass's last block so the chart always ends
    // at the full amount.
    if (qwDone % m_qwStride != 0 && qwDone != m_qwBlocks)
        return;
    // The speed over the blocks since the last point, and at least over the
    // operations that were in flight around this block.
    const uint64_t qwWindow = std::min<uint64_t>(qwDone, static_cast<uint64_t>(m_lWindow));
    uint64_t qwOver = qwDone - m_qwPointBlock;
    int64_t llSince = m_llPointNs;
    // Example: stride 1, window 4, block 10: only 1 block since the last point, so the rate is
    // taken over blocks 6 to 10, i.e. 4 blocks over the time since block 6 completed.
    if (qwOver < qwWindow) {
        qwOver = qwWindow;
        llSince = llTimeOf(qwDone - qwWindow);
    }
    // The point block and time advance even when no point is added below.
    m_qwPointBlock = qwDone;
    m_llPointNs = llNs;
    const int64_t llSpan = llNs - llSince;
    // A span of zero gives no rate; the size check allows MAX_POINTS + 1 points, the capacity
    // reserved in the constructor.
    if (llSpan <= 0 || m_aoPoints.size() > MAX_POINTS)
        return;
    m_aoPoints.append(
        QPointF(static_cast<double>(qwDone) * m_dwBlockBytes / MIB,
                static_cast<double>(qwOver) * m_dwBlockBytes / MIB / (static_cast<double>(llSpan) * 1e-9)));
}

double SpeedPassStats::dMinSeconds() const
{
    // INT64_MAX means no positive gap was ever seen.
    return m_llMinNs == INT64_MAX ? 0.0 : static_cast<double>(m_llMinNs) * 1e-9;
}

double SpeedPassStats::dMaxSeconds() const
{
    return static_cast<double>(m_llMaxNs) * 1e-9;
}

double SpeedPassStats::dMeanSeconds() const
{
    // Time from the start to the last completion divided by the blocks done: 100 blocks over 2 s
    // give 0.02 s.
    return m_qwDone ? static_cast<double>(m_llLastNs - m_llStartNs) * 1e-9 / static_cast<double>(m_qwDone) : 0.0;
}

double SpeedPassStats::dRateMiBs(int64_t llEndNs) const
{
    const double dSeconds = static_cast<double>(llEndNs - m_llStartNs) * 1e-9;
    // Unlike dMeanSeconds, the time runs to the caller's end time, not to the last completion.
    return dSeconds > 0 ? static_cast<double>(m_qwDone) * m_dwBlockBytes / MIB / dSeconds : 0.0;
}
