/*
 * Speed-test decisions that depend only on card data and options: how much a FIFO measurement
 * streams, which channels it enables, which directions a card can stream, how many doubling block
 * sizes a range holds and why a range or file size cannot be tested. sApplyStartOptions combines
 * the command line's options with the stored set-ups; its error texts, like those of the range
 * checks, are empty when nothing is wrong. Card-dependent tables are searched by series or card
 * type.
 */
#include "control/diagnostics/SpeedTestRules.h"

#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"

namespace SpeedTestRules {

namespace {

// 512 MiB, the amount per measurement before the series factor.
constexpr uint64_t FIFO_UNIT = uint64_t{512} << 20;

struct SeriesFactor
{
    int32_t lSeries;
    uint64_t qwFactor;
};

// Faster series stream longer, so that a measurement lasts long enough.
constexpr SeriesFactor g_aFifoFactors[] = {{7, 16}, {8, 16}, {9, 4}, {10, 64}};

struct ReducedChannels
{
    int32_t lCardType;
    int32_t lChannels;
};

// Eon digitizers whose full channel count at full speed would overrun the
// card's memory bandwidth or the bus.
constexpr ReducedChannels g_aReducedChannels[] = {
    {0x094481, 4}, {0x094488, 4}, {0x094491, 2}, {0x094498, 2}, {0x0944A1, 2},
};

} // namespace

uint64_t qwFifoAmount(const CardInfo* pstCard)
{
    // A missing or remote card streams one unit.
    if (!pstCard || pstCard->bRemote)
        return FIFO_UNIT;
    // Series 10, for example, streams 64 * 512 MiB = 32 GiB; a series not in the table gets one
    // unit.
    for (const SeriesFactor& o : g_aFifoFactors) {
        if (o.lSeries == pstCard->lSeries())
            return o.qwFactor * FIFO_UNIT;
    }
    return FIFO_UNIT;
}

FifoChannels oFifoChannels(const CardInfo* pstCard)
{
    FifoChannels o;
    const int32_t lChannels = pstCard ? pstCard->lChannels : 1;
    // One bit per channel: 8 channels give 0xFF. From 64 channels all bits are set, since a shift
    // by 64 is undefined; zero or negative counts enable one channel.
    o.qwMask = lChannels >= 64 ? ~uint64_t{0} : lChannels <= 0 ? 1 : (uint64_t{1} << lChannels) - 1;
    // Only series 9 cards are looked up. The mask is cut only when the table's count is below the
    // card's, and a later matching row would override an earlier one.
    if (pstCard && pstCard->lSeries() == 9) {
        for (const ReducedChannels& r : g_aReducedChannels) {
            if (r.lCardType == pstCard->lCardType && r.lChannels < lChannels) {
                o.qwMask = (uint64_t{1} << r.lChannels) - 1;
                o.lReduced = r.lChannels;
            }
        }
    }
    return o;
}

void vFifoDirections(int32_t lFunctionType, bool& bWrite, bool& bRead)
{
    // Digital I/O cards stream both ways; any other function type gets neither direction.
    bRead = lFunctionType == FUNCTION_ANALOG_IN || lFunctionType == FUNCTION_DIGITAL_IN ||
            lFunctionType == FUNCTION_DIGITAL_IO;
    bWrite = lFunctionType == FUNCTION_ANALOG_OUT || lFunctionType == FUNCTION_DIGITAL_OUT ||
             lFunctionType == FUNCTION_DIGITAL_IO;
}

// Example: 16 to 4096 KiB is 16, 32, ..., 4096, 9 steps. A maximum off the doubling series stops
// below it: 16 to 100 gives 16, 32, 64, 3 steps. The 64-bit counter keeps the doubling from
// wrapping near 2^32.
int32_t lSizeSteps(uint32_t dwMinKiB, uint32_t dwMaxKiB)
{
    if (dwMinKiB == 0 || dwMinKiB > dwMaxKiB)
        return 0;
    int32_t lSteps = 0;
    for (uint64_t qw = dwMinKiB; qw <= dwMaxKiB; qw *= 2)
        ++lSteps;
    return lSteps;
}

QString sRangeProblem(const QString& sWhat, uint32_t dwMinKiB, uint32_t dwMaxKiB, uint32_t dwLimitKiB)
{
    // Checks in this order: a zero size, then a size above the limit (naming the larger), then
    // FROM above TO; the first problem found is the one returned.
    if (dwMinKiB == 0 || dwMaxKiB == 0)
        return QStringLiteral("%1 of 0 kiB cannot be tested.").arg(sWhat);
    if (dwMinKiB > dwLimitKiB || dwMaxKiB > dwLimitKiB)
        return QStringLiteral("%1 %2 kiB is larger than %3 kiB.")
            .arg(sWhat)
            .arg(qMax(dwMinKiB, dwMaxKiB))
            .arg(dwLimitKiB);
    if (dwMinKiB > dwMaxKiB)
        return QStringLiteral("%1 FROM value is higher than TO value.").arg(sWhat);
    return QString();
}

QString sHdFileProblem(uint32_t dwFileSizeMiB, uint32_t dwMaxKiB)
{
    // File size in KiB, 64-bit so a large MiB value cannot overflow: 4096 MiB is 4194304 KiB. An
    // equal size is accepted.
    if (uint64_t{dwFileSizeMiB} * 1024 >= dwMaxKiB)
        return QString();
    return QStringLiteral("The test file of %1 MiB is smaller than the block size %2 kiB.")
        .arg(dwFileSizeMiB)
        .arg(dwMaxKiB);
}

QString sApplyStartOptions(const StartOptions& oOptions, const CardInfo* pstCard, SpeedStandardSetup& oStd,
                           SpeedFifoSetup& oFifo, SpeedHdSetup& oHd)
{
    // Exactly the mode named by the command line runs; the others are switched off.
    oStd.bRun = oOptions.lTest == TEST_SPEED;
    oFifo.bRun = oOptions.lTest == TEST_SPEED_FIFO;
    oHd.bRun = oOptions.lTest == TEST_SPEED_FIFO_DISK;
    const bool bDirections = oOptions.bWrite || oOptions.bRead;
    // Without a direction on the command line the stored standard and hard disk directions stay;
    // with one, hard disk is write-only when only write was given.
    if (bDirections) {
        oStd.bWrite = oOptions.bWrite;
        oStd.bRead = oOptions.bRead;
        oHd.bWriteOnly = oOptions.bWrite && !oOptions.bRead;
    }
    bool bCardWrite = false;
    bool bCardRead = false;
    vFifoDirections(pstCard ? pstCard->lFunctionType : 0, bCardWrite, bCardRead);
    // FIFO directions come from the card, narrowed to those given on the command line if any were
    // given.
    oFifo.bWrite = bCardWrite && (!bDirections || oOptions.bWrite);
    oFifo.bRead = bCardRead && (!bDirections || oOptions.bRead);
    // A size on the command line is the one size of every mode; without one
    // the stored ranges stay.
    if (oOptions.lSizeA != 0 || oOptions.lSizeB != 0) {
        // The text names the smaller value, the negative one.
        if (oOptions.lSizeA < 0 || oOptions.lSizeB < 0)
            return QStringLiteral("Size %1 kiB from the command line cannot be tested.")
                .arg(qMin(oOptions.lSizeA, oOptions.lSizeB));
        // Size A becomes every mode's minimum and size B every mode's maximum; their order is not
        // checked here.
        for (uint32_t* pdw : {&oStd.dwMinKiB, &oFifo.dwMinKiB, &oHd.dwMinKiB})
            *pdw = static_cast<uint32_t>(oOptions.lSizeA);
        for (uint32_t* pdw : {&oStd.dwMaxKiB, &oFifo.dwMaxKiB, &oHd.dwMaxKiB})
            *pdw = static_cast<uint32_t>(oOptions.lSizeB);
    }
    // A FIFO run needs at least one direction left after narrowing.
    if (oFifo.bRun && !oFifo.bWrite && !oFifo.bRead)
        return QStringLiteral("The card cannot stream in the direction given on the command line.");
    return QString();
}

} // namespace SpeedTestRules
