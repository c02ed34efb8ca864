/*
 * Keeps one rate per loop number in the order the loops first came, a repeated loop number
 * overwriting its earlier rate in place, and averages those rates.
 */
#include "control/diagnostics/SpeedLoopRates.h"

void SpeedLoopRates::vSetLoopRate(int lLoop, double dMiBps)
{
    for (auto& o : m_aoLoops) {
        if (o.first == lLoop) {
            o.second = dMiBps;
            return;
        }
    }
    m_aoLoops.append(qMakePair(lLoop, dMiBps));
}

double SpeedLoopRates::dMean() const
{
    if (m_aoLoops.isEmpty())
        return 0.0;
    double dSum = 0.0;
    for (const auto& o : m_aoLoops)
        dSum += o.second;
    // Each loop counts once: loops at 100 and 200 MiB/s give 150, however many block sizes either
    // loop had.
    return dSum / m_aoLoops.size();
}
