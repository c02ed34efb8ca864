#include "control/firmware/legacy/EEPromFirmwareRecord.h"

#include "control/core/CardInfo.h"
#include "control/firmware/legacy/CEEPromBootPLX.h"
#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"

namespace {

struct RecordPlace
{
    uint32_t dwVersionByte;
    uint32_t dwTypeByte;
    int32_t lRegister;
};

constexpr RecordPlace g_aoPlaces[LegacyFirmwareUpgrade::COMPONENTS] = {
    {92, 98, 210000}, {93, 99, 210010}, {95, 101, 210030}, {96, 102, 210031}, {97, 103, 210050},
};

// What the record may say of a component: its version only when it is known
// to be on the card; type and version 0 (nothing known) otherwise.
uint32_t dwRecordWord(const LegacyFirmwareUpgrade& oUpgrade, int lComponent)
{
    return oUpgrade.bVerified(lComponent) ? oUpgrade.dwCurrent(lComponent) : 0u;
}

int32_t lDriverValue(const CardInfo& oCard, int lComponent)
{
    switch (lComponent) {
    case LegacyFirmwareUpgrade::CONTROL:
        return oCard.lFwCtrl;
    case LegacyFirmwareUpgrade::CLOCK:
        return oCard.lFwClock;
    case LegacyFirmwareUpgrade::MODULE_A:
        return oCard.lFwModuleA;
    case LegacyFirmwareUpgrade::MODULE_B:
        return oCard.lFwModuleB;
    default:
        return oCard.lFwExtension;
    }
}

} // namespace

uint32_t EEPromFirmwareRecord::dwVersionByte(int lComponent)
{
    return g_aoPlaces[lComponent].dwVersionByte;
}

uint32_t EEPromFirmwareRecord::dwTypeByte(int lComponent)
{
    return g_aoPlaces[lComponent].dwTypeByte;
}

int32_t EEPromFirmwareRecord::lDriverRegister(int lComponent)
{
    return g_aoPlaces[lComponent].lRegister;
}

bool EEPromFirmwareRecord::bMatches(const uint8_t* pbyImage, const LegacyFirmwareUpgrade& oUpgrade)
{
    if (pbyImage[kValidByte] == 0)
        return false;
    for (int c = 0; c < LegacyFirmwareUpgrade::COMPONENTS; ++c) {
        if (!oUpgrade.bPresent(c))
            continue;
        const uint32_t dw = dwRecordWord(oUpgrade, c);
        if (pbyImage[g_aoPlaces[c].dwVersionByte] != ((dw >> 16) & 0xFF) ||
            pbyImage[g_aoPlaces[c].dwTypeByte] != (dw >> 24))
            return false;
    }
    return true;
}

void EEPromFirmwareRecord::vPut(uint8_t* pbyImage, const LegacyFirmwareUpgrade& oUpgrade)
{
    for (int c = 0; c < LegacyFirmwareUpgrade::COMPONENTS; ++c) {
        if (!oUpgrade.bPresent(c))
            continue;
        const uint32_t dw = dwRecordWord(oUpgrade, c);
        pbyImage[g_aoPlaces[c].dwVersionByte] = static_cast<uint8_t>(dw >> 16);
        pbyImage[g_aoPlaces[c].dwTypeByte] = static_cast<uint8_t>(dw >> 24);
    }
    if (pbyImage[kValidByte] == 0)
        pbyImage[kValidByte] = 1;
    pbyImage[kChecksumByte] = vdaqctrlcenter::CEEPromBootPLX::byChecksum(pbyImage, kImageBytes, kChecksumByte);
}

bool EEPromFirmwareRecord::bDriverUpToDate(const CardInfo& oCard, const LegacyFirmwareUpgrade& oUpgrade)
{
    for (int c = 0; c < LegacyFirmwareUpgrade::COMPONENTS; ++c) {
        if (!oUpgrade.bPresent(c))
            continue;
        const uint32_t dw = oUpgrade.dwCurrent(c);
        const int32_t lExpected = static_cast<int32_t>(((dw >> 24) << 16) | ((dw >> 16) & 0xFF));
        if (lDriverValue(oCard, c) != lExpected)
            return false;
    }
    return ((static_cast<uint32_t>(oCard.lFwConfig) >> 16) & 0xFF) != 0;
}
