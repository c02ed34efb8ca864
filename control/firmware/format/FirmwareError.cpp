#include "control/firmware/format/FirmwareError.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<const char*, 13> kErrorTexts = {
    "no error",
    "file not found error",
    "file write error",
    "wrong file type (identifier not matching)",
    "file corrupted (checksum error)",
    "device unknown",
    "parsing line error",
    "parsing sequence error",
    "device id not matching",
    "structure not valid (NULL)",
    "bit compare error",
    "wrong FW type for actual hardware",
    "file read error",
};

constexpr const char* kUnknownErrorText = "Unknown Error";

} // namespace

const char* firmwareErrorString(uint32_t dwCode)
{
    return dwCode < kErrorTexts.size() ? kErrorTexts[dwCode] : kUnknownErrorText;
}

char* firmwareErrorText(char* pszBuffer, size_t dwSize, uint32_t dwCode)
{
    if (!pszBuffer || dwSize == 0)
        return pszBuffer;
    const char* pszText = firmwareErrorString(dwCode);
    const size_t dwLen = std::min(std::strlen(pszText), dwSize - 1);
    std::memcpy(pszBuffer, pszText, dwLen);
    pszBuffer[dwLen] = '\0';
    return pszBuffer;
}
