#ifndef CARDINFOREADER_H
#define CARDINFOREADER_H

#include "control/driver/vdaq_api.h"

#include <cstdint>

struct CardInfo;

// Fills a card record from the registers of an open card. Every access goes
// through the driver function table; a register the card does not have
// returns an error that is ignored, so its field keeps its zero.
class CardInfoReader
{
public:
    // lDriverBuild: low 16 bits of the driver version (older builds lack 2013).
    static void vReadCardInfo(drv_handle hCard, CardInfo& oCard, int32_t lDriverBuild);
    // Type, serial number and demo flag; on the null handle after a failed
    // open they describe the card that failed.
    static void vReadIdentity(drv_handle hCard, CardInfo& oCard);
    static void vReadLanbayInfo(drv_handle hCard, CardInfo& oCard);
    // Star-hub fields before the probe: bit 0x20 a hub for 5 cards, else 16;
    // every member slot empty (-1).
    static void vSetupStarhub(CardInfo& oCard);

    static bool bReadI32(drv_handle hCard, int32_t lRegister, int32_t& lField);
    static bool bReadI64(drv_handle hCard, int32_t lRegister, int64_t& llField);
};

#endif
