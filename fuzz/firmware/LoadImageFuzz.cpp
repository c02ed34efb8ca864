// loadFirmwareImage on arbitrary files: no crash, no leak, every record's
// vectors inside the image, and agreement with the header reader.
#include <cstdint>
#include <cstdlib>

#include "FuzzMemoryFile.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/format/FirmwareImage.h"

namespace {

uint32_t touch(const IspRecord& r)
{
    uint32_t dw = r.command() ^ r.waitCount() ^ r.waitCount2() ^ r.flags() ^ r.bitLength();
    for (const uint32_t* pdw : {r.dataOut(), r.expected(), r.mask()}) {
        if (!pdw)
            continue;
        dw ^= pdw[0] ^ pdw[r.vectorWords() - 1];
    }
    return dw;
}

bool inside(const FirmwareImage& image, const IspRecord& r)
{
    const uint32_t* pdwEnd = image.pdwWords + image.dwWordCount;
    return r.words() >= image.pdwWords && r.words() + r.totalWords() <= pdwEnd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemoryFile file;
    const char* pszPath = file.write(data, size);
    FirmwareHeader header{};
    const uint32_t dwHeader = readFirmwareHeader(pszPath, header);
    FirmwareImage* pImage = nullptr;
    const uint32_t dwLoad = loadFirmwareImage(pszPath, pImage);

    if ((dwLoad == FW_OK) != (pImage != nullptr))
        std::abort();
    // Errors of the header stream are the same for both readers.
    if ((dwHeader == FW_ERR_WRONG_FILE_TYPE || dwHeader == FW_ERR_CHECKSUM || dwHeader == FW_ERR_FILE_READ) &&
        dwLoad != dwHeader)
        std::abort();
    if (!pImage)
        return 0;
    if (dwHeader != FW_OK)
        std::abort();
    const uint32_t* pdwType = findFirmwareItem(pImage, FW_TAG_FIRMWARE_TYPE);
    if (pdwType && *pdwType != header.dwFirmwareType)
        std::abort();
    volatile uint32_t dwSink = 0;
    for (uint32_t i = 0; i < pImage->dwRecordsA; ++i) {
        if (!inside(*pImage, pImage->pRecordsA[i]))
            std::abort();
        dwSink = dwSink ^ touch(pImage->pRecordsA[i]);
    }
    for (uint32_t i = 0; i < pImage->dwRecordsB; ++i) {
        if (!inside(*pImage, pImage->pRecordsB[i]))
            std::abort();
        dwSink = dwSink ^ touch(pImage->pRecordsB[i]);
    }
    freeFirmwareImage(pImage);
    if (pImage)
        std::abort();
    return 0;
}
