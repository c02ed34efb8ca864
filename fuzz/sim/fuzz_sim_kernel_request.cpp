// Requests to the simulated kernel device of an older card: any control
// code, any record and list bytes, on normal and limited connections. The
// device must answer every one without reading beyond the input, and never
// with more output than asked for.
#include "SimKernelDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t s_adwCodes[] = {0xB2002C00, 0xB2002C04, 0xB2002C08, 0xB2002C0C, 0xB2002C10, 0xB2002C14,
                                          0xB2002C18, 0xB2002C1C, 0xB2002C20, 0xB2002C24, 0xB2002C28, 0xB2002C2D,
                                          0xB2002C32, 0xB2002C34, 0xB2002C40, 0xB2002C44, 0xB2002C50, 0xB2002C5C,
                                          0xB2002C64, 0xB2002C68, 0xB2002C6C, 0xB2002C70, 0xB2002C74, 0xB2002C78,
                                          0xB2002C7C, 0xB2002C80, 0xB2002C84, 0xB2002C88, 0xDEADBEEF};
    SimCardSpec oSpec;
    oSpec.dwType = 0x032011;
    oSpec.oIsp.lInterface = size > 0 && (data[0] & 1) ? 3 : 2;
    // Half the inputs with an EEPROM word whose data read fails.
    oSpec.oIsp.lEepromReadError = size > 0 && (data[0] & 0x80) ? (data[0] >> 1) & 0x3F : -1;
    SimKernelDevice oDevice(oSpec);
    SimKernelDevice::Connection oConnection;
    size_t uAt = 1;
    // Each request: code index, output length (2 bytes), input length (2 bytes), input.
    while (uAt + 5 <= size) {
        const uint32_t dwCode = s_adwCodes[data[uAt] % (sizeof(s_adwCodes) / sizeof(s_adwCodes[0]))];
        const uint32_t dwOutLen = data[uAt + 1] | (data[uAt + 2] << 8);
        size_t uInLen = data[uAt + 3] | (data[uAt + 4] << 8);
        uAt += 5;
        if (uInLen > size - uAt)
            uInLen = size - uAt;
        QByteArray baIn(reinterpret_cast<const char*>(data + uAt), static_cast<int>(uInLen));
        // Open requests carry the magic often enough to get past them.
        if (dwCode == 0xB2002C04 && uInLen >= 4 && (baIn[0] & 1)) {
            const uint32_t dwMagic = SimKernelDevice::kConnectionMagic;
            std::memcpy(baIn.data(), &dwMagic, 4);
        }
        uAt += uInLen;
        QByteArray baOut;
        oDevice.dwRequest(oConnection, dwCode, baIn, dwOutLen, baOut);
        if (static_cast<uint32_t>(baOut.size()) > dwOutLen)
            __builtin_trap();
    }
    oDevice.vDisconnect(oConnection);
    int64_t llValue = 0;
    oDevice.bFirmwareRegister(210000, llValue);
    return 0;
}
