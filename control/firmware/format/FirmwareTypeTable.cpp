#include "control/firmware/format/FirmwareTypeTable.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<FirmwareTypeEntry, 45> kFirmwareTypes = {{
    {1, FW_SERIES_ARK, "ArkCfg"},         {2, FW_SERIES_ARK, "ArkClk"},       {3, FW_SERIES_ARK, "ArkCtrl"},
    {31, FW_SERIES_EON, "EonGoldCtrl"},   {32, FW_SERIES_EON, "Eon59xxCtrl"}, {33, FW_SERIES_EON, "Eon65xxCtrl"},
    {34, FW_SERIES_EON, "Eon75xxCtrl"},   {11, FW_SERIES_BEX, "BexCfg"},      {13, FW_SERIES_BEX, "BexCtrl"},
    {20, FW_SERIES_CYR, "CyrPower"},      {21, FW_SERIES_CYR, "CyrGoldCtrl"}, {22, FW_SERIES_CYR, "Cyr44xxCtrl"},
    {23, FW_SERIES_CYR, "Cyr22xxCtrl"},   {24, FW_SERIES_CYR, "Cyr66xxCtrl"}, {25, FW_SERIES_CYR, "Cyr77xxCtrl"},
    {24, FW_SERIES_CYR, "Cyr96xxCtrl"},   {41, FW_SERIES_FYN, "FynGoldCtrl"}, {42, FW_SERIES_FYN, "Fyn33xxCtrl"},
    {44, FW_SERIES_FYN, "Fyn63xxCtrl"},   {100, FW_SERIES_ARK, "ArkExtSH5"},  {101, FW_SERIES_ARK, "ArkExtSH16"},
    {110, FW_SERIES_BEX, "BexExtSH4"},    {111, FW_SERIES_BEX, "BexExtSH8"},  {120, FW_SERIES_CYR, "CyrExtSH8_EXTM"},
    {130, FW_SERIES_EON, "EonExtSH"},     {140, FW_SERIES_FYN, "FynExtSH"},   {220, FW_SERIES_ARK, "ArkMod20"},
    {221, FW_SERIES_BEX, "BexMod21"},     {230, FW_SERIES_ARK, "ArkMod30"},   {330, FW_SERIES_ARK, "ArkMod303x"},
    {430, FW_SERIES_ARK, "ArkMod30Diff"}, {231, FW_SERIES_ARK, "ArkMod31"},   {232, FW_SERIES_BEX, "BexMod32"},
    {240, FW_SERIES_ARK, "ArkMod40"},     {241, FW_SERIES_BEX, "BexMod41"},   {246, FW_SERIES_ARK, "ArkMod46"},
    {247, FW_SERIES_ARK, "ArkMod47"},     {248, FW_SERIES_BEX, "BexMod48"},   {249, FW_SERIES_ARK, "ArkMod49"},
    {260, FW_SERIES_ARK, "ArkMod60"},     {261, FW_SERIES_ARK, "ArkMod61"},   {270, FW_SERIES_ARK, "ArkMod70"},
    {272, FW_SERIES_ARK, "ArkMod72"},     {275, FW_SERIES_EON, "EonMod75"},   {277, FW_SERIES_CYR, "CyrMod77"},
}};

} // namespace

const FirmwareTypeEntry* FirmwareTypeTable::begin()
{
    return kFirmwareTypes.data();
}

const FirmwareTypeEntry* FirmwareTypeTable::end()
{
    return kFirmwareTypes.data() + kFirmwareTypes.size();
}

size_t FirmwareTypeTable::size()
{
    return kFirmwareTypes.size();
}

const FirmwareTypeEntry* FirmwareTypeTable::findByCode(uint32_t dwCode)
{
    for (const FirmwareTypeEntry& e : kFirmwareTypes) {
        if (e.dwCode == dwCode)
            return &e;
    }
    return nullptr;
}

const FirmwareTypeEntry* FirmwareTypeTable::findByName(const char* pszName)
{
    if (!pszName)
        return nullptr;
    for (const FirmwareTypeEntry& e : kFirmwareTypes) {
        if (std::strcmp(e.pszName, pszName) == 0)
            return &e;
    }
    return nullptr;
}

bool lookupFirmwareType(uint32_t dwCode, uint32_t& dwSeries, QString& sName)
{
    const FirmwareTypeEntry* pEntry = FirmwareTypeTable::findByCode(dwCode);
    if (!pEntry)
        return false;
    dwSeries = pEntry->dwSeries;
    sName = QString::fromLatin1(pEntry->pszName);
    return true;
}
