#include "control/firmware/legacy/IspDeviceTable.h"

#include <iterator>

namespace {

constexpr IspDeviceRow g_aoRows[] = {
    {10, 6, 0x3F, 0x01, 0x10, 0x1756E157, 0x0FFFFFFF},  {11, 6, 0x3F, 0x01, 0x10, 0x1760F157, 0x0FFFFFFF},
    {12, 6, 0x3F, 0x01, 0x10, 0x0767F157, 0x0FFFFFFF},  {70, 8, 0xFF, 0x19, 0x17, 0x01240043, 0x0FFFFFFF},
    {71, 8, 0xFF, 0x19, 0x17, 0x11241043, 0x0FFFFFFF},  {50, 4, 0x0F, 0x02, 0x00, 0x003A6067, 0x0FFFFFFF},
    {20, 6, 0x3F, 0x09, 0x08, 0x01020093, 0x0FFFFFFF},  {30, 8, 0xFF, 0x16, 0x17, 0x01809043, 0x0FFFFFFF},
    {31, 8, 0xFF, 0x16, 0x17, 0x01811043, 0x0FFFFFFF},  {32, 8, 0xFF, 0x16, 0x17, 0x11815043, 0x0FFFFFFF},
    {60, 8, 0xFF, 0xFE, 0xFD, 0x05046093, 0x0FFFFFFF},  {80, 8, 0xFF, 0x19, 0x17, 0x01279043, 0x0FFFFFFF},
    {81, 8, 0xFF, 0x19, 0x17, 0x0127B043, 0x0FFFFFFF},  {90, 8, 0xFF, 0x16, 0x17, 0x0129A043, 0x0FFFFFFF},
    {100, 8, 0xFF, 0x0F, 0x0E, 0x05A131CF, 0x0DFFFFFF},
};

constexpr IspDeviceName g_aoNames[] = {
    {10, "M4A128"},
    {11, "M4A256"},
    {12, "M4A384"},
    {70, "LFEC1E_XXTQFP144"},
    {71, "LFEC3E_XXTQFP144"},
    {50, "IDT5T9890"},
    {20, "XC2V500"},
    {30, "LC4064"},
    {31, "LC4128"},
    {32, "LC4256"},
    {60, "XCF04S"},
    {80, "LFE2M20E_XXFPBGA484"},
    {81, "LFE2M50E_XXFPBGA484"},
    {90, "LFXP28E_XFTN256"},
    {100, "A2F200M3X_XFGX256"},
    {21, "XC6VLX130T"},
    {61, "XCF128X"},
    {110, "IS25LP064A"},
    {111, "MT25QX512"},
};

} // namespace

const IspDeviceRow* IspDeviceTable::begin()
{
    return std::begin(g_aoRows);
}

const IspDeviceRow* IspDeviceTable::end()
{
    return std::end(g_aoRows);
}

const IspDeviceRow* IspDeviceTable::poMatch(uint32_t dwIdcode)
{
    for (const IspDeviceRow& oRow : g_aoRows) {
        if ((dwIdcode & oRow.dwIdcodeMask) == (oRow.dwIdcode & oRow.dwIdcodeMask))
            return &oRow;
    }
    return nullptr;
}

const IspDeviceRow* IspDeviceTable::poRow(uint32_t dwCode)
{
    for (const IspDeviceRow& oRow : g_aoRows) {
        if (oRow.dwCode == dwCode)
            return &oRow;
    }
    return nullptr;
}

const char* IspDeviceTable::szName(uint32_t dwCode)
{
    for (const IspDeviceName& oName : g_aoNames) {
        if (oName.dwCode == dwCode)
            return oName.szName;
    }
    return "unknown";
}
