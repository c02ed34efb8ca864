#ifndef CARDSERIES_H
#define CARDSERIES_H

#include <cstdint>

// What a card's series and family (from its type code) say about the
// hardware: driver generation, bus, trigger and clock inputs, I/O lines.
class CardSeries
{
public:
    static int32_t lSeries(int32_t lCardType) { return (static_cast<uint32_t>(lCardType) >> 16) & 0xFF; }
    static uint32_t dwFamily(int32_t lCardType) { return (static_cast<uint32_t>(lCardType) >> 8) & 0xFF; }

    // Kernel driver family: 1 for the older generation (series 3-6), 2 for
    // the newer one (7-10), 0 for anything else.
    static int32_t lDriverFamily(int32_t lSeries);
    // Interface generation of the kernel channel: the older family's for
    // family one, the newer one's for every other series.
    static int32_t lKernelGeneration(int32_t lSeries) { return lDriverFamily(lSeries) == 1 ? 1 : 2; }
    static bool bNewer(int32_t lSeries) { return lSeries >= 7 && lSeries <= 10; }
    static bool bPcie(int32_t lSeries) { return lSeries == 4 || (lSeries >= 6 && lSeries <= 10); }
    static bool bPxi(int32_t lSeries) { return lSeries == 8; }
    // A second module with its own PCB and firmware (module B): series 9
    // cards built of more than one module.
    static bool bModuleB(int32_t lSeries, int32_t lModules) { return lSeries == 9 && lModules > 1; }

    static int32_t lTriggerInputs(int32_t lCardType);
    static int32_t lClockInputs(int32_t lCardType);
    // Multi-purpose I/O lines; some options add lines.
    static int32_t lXioLines(int32_t lSeries, int32_t lFeatures);
};

#endif
