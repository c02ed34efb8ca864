#ifndef FIRMWARETYPETABLE_H
#define FIRMWARETYPETABLE_H

#include <cstddef>
#include <cstdint>

#include <QString>

// Series codes as the firmware type table numbers them (not the series codes
// of the card type).
enum FirmwareSeries : uint32_t
{
    FW_SERIES_ARK = 1,
    FW_SERIES_BEX = 2,
    FW_SERIES_CYR = 3,
    FW_SERIES_EON = 4,
    FW_SERIES_FYN = 5
};

struct FirmwareTypeEntry
{
    uint32_t dwCode;
    uint32_t dwSeries;
    const char* pszName; // the component's file-name prefix
};

// The firmware type codes that files carry in their FirmwareType word. Rows
// are searched in order and the first row with a code wins: code 24 stands
// twice and means the 66xx image unless the caller knows better.
class FirmwareTypeTable
{
public:
    static const FirmwareTypeEntry* begin();
    static const FirmwareTypeEntry* end();
    static size_t size();

    // First row with the code, or null.
    static const FirmwareTypeEntry* findByCode(uint32_t dwCode);
    // First row with exactly that name, or null.
    static const FirmwareTypeEntry* findByName(const char* pszName);
};

// Series and name of a firmware type code; false (outputs untouched) if the
// code is not in the table.
bool lookupFirmwareType(uint32_t dwCode, uint32_t& dwSeries, QString& sName);

#endif
