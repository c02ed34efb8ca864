#ifndef METRICSPAGE_H
#define METRICSPAGE_H

#include "exporter/FleetReading.h"

#include <QByteArray>
#include <cstdint>

// The /metrics page of one reading: names and labels in Prometheus'
// conventions, every value in base units (volts, amperes, watts, degrees
// Celsius, bytes per second, seconds since the epoch).
class MetricsPage
{
public:
    struct Counters
    {
        int64_t llErrorsTotal = 0;
        bool bStale = false; // the scrape's time limit ended before a new reading
    };

    // poReading may be null (no collection ended yet): only the exporter's own metrics.
    static QByteArray baRender(const FleetReading* poReading, const Counters& oCounters);

    // "free", "this_pc", "other_pc", "no_answer" for LanbayMonitor's states.
    static const char* pszStateName(int32_t lState);
    // "Cyr" for a series 7 type code; "unknown" for a series without a name.
    static QString sSeriesName(int32_t lCardType);
};

#endif
