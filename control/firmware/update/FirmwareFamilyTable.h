#ifndef FIRMWAREFAMILYTABLE_H
#define FIRMWAREFAMILYTABLE_H

#include <cstdint>

// What an updater of the current series needs to know about a card family
// (card type code & 0xFFFF00): its file names and its module block.
struct FirmwareFamily
{
    uint32_t dwFamily;
    const char* pszControlName;
    const char* pszModuleName;
    uint32_t dwModuleBlockBytes;
    uint32_t dwModuleMarker;
    bool bModuleB; // carries a second module (Eon)
};

// What differs between the series of the current generation.
struct FirmwareSeriesTraits
{
    uint32_t dwTypeTableSeries; // series code of the firmware type table
    const char* pszSeries;
    const char* pszPowerName;
    const char* pszExtensionName;
    const char* pszGoldenName;
    const char* pszModulePrefix;
    uint32_t dwBaseBlockBytes;
    uint32_t dwBaseMarker;
    uint32_t dwStarhubMarker;
    bool bModuleB;
    const char* pszModuleLabel;
    const char* pszModuleMessage;
};

class FirmwareFamilyTable
{
public:
    static const FirmwareSeriesTraits& eon();
    static const FirmwareSeriesTraits& cyr();
    static const FirmwareSeriesTraits& fyn();

    // The family of a card type code, or null for a family without files.
    static const FirmwareFamily* find(uint32_t dwCardType);

    // The card's family number as file names spell it: the family byte in
    // hexadecimal read as decimal digits (0x59 gives 59).
    static uint32_t familyNumber(uint32_t dwCardType);
};

#endif
