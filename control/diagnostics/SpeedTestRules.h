#ifndef SPEEDTESTRULES_H
#define SPEEDTESTRULES_H

#include "control/diagnostics/SpeedTestRecords.h"

#include <QString>
#include <cstdint>

struct CardInfo;
struct StartOptions;

// The decisions of the speed test that need no card and no widget.
namespace SpeedTestRules {

// FIFO streaming: bytes per measurement (512 MiB times the card's factor).
uint64_t qwFifoAmount(const CardInfo* pstCard);

// FIFO channel mask: all channels, or fewer for the card types whose full
// channel count would exceed memory or bus limits (lReduced > 0 then).
struct FifoChannels
{
    uint64_t qwMask = 1;
    int32_t lReduced = 0;
};
FifoChannels oFifoChannels(const CardInfo* pstCard);

// The FIFO directions a card of this function type supports.
void vFifoDirections(int32_t lFunctionType, bool& bWrite, bool& bRead);

// Block sizes from dwMinKiB doubling up to dwMaxKiB; 0 for an empty range.
int32_t lSizeSteps(uint32_t dwMinKiB, uint32_t dwMaxKiB);

// Why a size range cannot be tested, or empty. sWhat names it ("Standard test block size").
QString sRangeProblem(const QString& sWhat, uint32_t dwMinKiB, uint32_t dwMaxKiB, uint32_t dwLimitKiB);

// Why the hard disk test cannot stream a file of dwFileSizeMiB in blocks of
// up to dwMaxKiB (the file holds no largest block), or empty.
QString sHdFileProblem(uint32_t dwFileSizeMiB, uint32_t dwMaxKiB);

// The set-up of an automatic run: the stored set-up with the mode, the
// directions and the sizes of the command line (those given). Returns an
// empty text, or why the command line cannot be run.
QString sApplyStartOptions(const StartOptions& oOptions, const CardInfo* pstCard, SpeedStandardSetup& oStd,
                           SpeedFifoSetup& oFifo, SpeedHdSetup& oHd);

// Largest block or notification size, KiB.
constexpr uint32_t MAX_CARD_KIB = 262144;
constexpr uint32_t MAX_HD_KIB = 524288;

} // namespace SpeedTestRules

#endif
