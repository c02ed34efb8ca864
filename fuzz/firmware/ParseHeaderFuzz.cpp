// parseFirmwareHeader on arbitrary bytes: it must never read beyond the
// length it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/firmware/format/FirmwareHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the end trips the sanitizer.
    std::vector<uint8_t> aby(data, data + size);
    FirmwareHeader header{};
    const uint32_t dwResult = parseFirmwareHeader(aby.data(), aby.size(), header);
    if (dwResult > 13)
        std::abort();
    return 0;
}
