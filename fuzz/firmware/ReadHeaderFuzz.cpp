// readFirmwareHeader on arbitrary files must agree with parseFirmwareHeader on
// the same bytes: same result, same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzMemoryFile.h"
#include "control/firmware/format/FirmwareHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemoryFile file;
    const char* pszPath = file.write(data, size);
    FirmwareHeader fromFile{};
    FirmwareHeader fromMemory{};
    const uint32_t dwFile = readFirmwareHeader(pszPath, fromFile);
    const uint32_t dwMemory = parseFirmwareHeader(data, size, fromMemory);
    if (dwFile != dwMemory || std::memcmp(&fromFile, &fromMemory, sizeof fromFile) != 0)
        std::abort();
    return 0;
}
