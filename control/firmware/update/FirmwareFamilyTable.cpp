#include "control/firmware/update/FirmwareFamilyTable.h"

#include <array>

namespace {

constexpr std::array<FirmwareFamily, 16> kFamilies = {{
    {0x95900, "Eon59xxCtrl", "EonMod59", 264, 1, true},
    {0x96500, "Eon65xxCtrl", "EonMod65", 128, 1, true},
    {0x97500, "Eon75xxCtrl", "EonMod75", 76, 2, false},
    {0x72200, "Cyr22xxCtrl", "CyrMod22", 272, 3, false},
    {0x82200, "Cyr22xxCtrl", "CyrMod22", 272, 3, false},
    {0x72300, "Cyr23xxCtrl", "CyrMod23", 272, 3, false},
    {0x74400, "Cyr44xxCtrl", "CyrMod44", 464, 2, false},
    {0x84400, "Cyr44xxCtrl", "CyrMod44", 464, 2, false},
    {0x76600, "Cyr66xxCtrl", "CyrMod66", 104, 1, false},
    {0x86600, "Cyr66xxCtrl", "CyrMod66", 104, 1, false},
    {0x77700, "Cyr77xxCtrl", "CyrMod77", 84, 2, false},
    {0x87700, "Cyr77xxCtrl", "CyrMod77", 84, 2, false},
    {0x79600, "Cyr96xxCtrl", "CyrMod96", 104, 1, false},
    {0x89600, "Cyr96xxCtrl", "CyrMod96", 104, 1, false},
    {0xA3300, "Fyn33xxCtrl", "FynMod33", 208, 1, false},
    {0xA6300, "Fyn63xxCtrl", "FynMod63", 96, 1, false},
}};

constexpr FirmwareSeriesTraits kEon = {
    4,   "Eon", "EonPower", "EonExtSH", "EonGoldCtrl", "EonMod",
    188, 2,     2,          true,       "Module A:  ", "Updating Module A Firmware..."};
constexpr FirmwareSeriesTraits kCyr = {3,
                                       "Cyr",
                                       "CyrPower",
                                       "CyrExtSH8_EXTM",
                                       "CyrGoldCtrl",
                                       "CyrMod",
                                       188,
                                       4,
                                       1,
                                       false,
                                       "Module:  ",
                                       "Updating Module Firmware..."};
constexpr FirmwareSeriesTraits kFyn = {
    5,   "Fyn", "FynPower", "FynExtSH", "FynGoldCtrl", "FynMod",
    244, 3,     2,          false,      "Module:  ",   "Updating Module Firmware..."};

} // namespace

const FirmwareSeriesTraits& FirmwareFamilyTable::eon()
{
    return kEon;
}

const FirmwareSeriesTraits& FirmwareFamilyTable::cyr()
{
    return kCyr;
}

const FirmwareSeriesTraits& FirmwareFamilyTable::fyn()
{
    return kFyn;
}

const FirmwareFamily* FirmwareFamilyTable::find(uint32_t dwCardType)
{
    const uint32_t dwFamily = dwCardType & 0xFFFF00u;
    for (const FirmwareFamily& oRow : kFamilies) {
        if (oRow.dwFamily == dwFamily)
            return &oRow;
    }
    return nullptr;
}

uint32_t FirmwareFamilyTable::familyNumber(uint32_t dwCardType)
{
    const uint32_t dwByte = (dwCardType >> 8) & 0xFFu;
    // Hex digits above 9 have no decimal reading; they give a number no file
    // name carries.
    return (dwByte >> 4) * 10 + (dwByte & 0xFu) + (((dwByte >> 4) > 9 || (dwByte & 0xFu) > 9) ? 1000 : 0);
}
