#ifndef ISPDEVICETABLE_H
#define ISPDEVICETABLE_H

#include <cstdint>

// One programmable device that an ISP chain may hold.
struct IspDeviceRow
{
    uint32_t dwCode;
    uint32_t dwIrLength;
    uint32_t dwBypass;
    uint32_t dwIdcodeInstruction;
    uint32_t dwUsercodeInstruction;
    uint32_t dwIdcode;
    uint32_t dwIdcodeMask; // clears the revision nibble
};

struct IspDeviceName
{
    uint32_t dwCode;
    const char* szName;
};

// The chain's devices in search order, and the names of every device code.
class IspDeviceTable
{
public:
    static const IspDeviceRow* begin();
    static const IspDeviceRow* end();
    // First row whose masked code equals the masked identification code;
    // null for an unknown device.
    static const IspDeviceRow* poMatch(uint32_t dwIdcode);
    static const IspDeviceRow* poRow(uint32_t dwCode);
    // Name of a device code; "unknown" when the table lacks it.
    static const char* szName(uint32_t dwCode);
};

#endif
