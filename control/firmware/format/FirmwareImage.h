#ifndef FIRMWAREIMAGE_H
#define FIRMWAREIMAGE_H

#include <cstddef>
#include <cstdint>

#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/legacy/IspRecord.h"

struct FirmwareTagEntry
{
    uint32_t dwTag;
    uint32_t dwCount;
    const uint32_t* pdwData; // dwCount plain words
};

// A firmware file loaded with its programming records, owned by the caller of
// loadFirmwareImage and released with freeFirmwareImage. Records and tag data
// point into the image's own copy of the file's words.
struct FirmwareImage
{
    static constexpr uint32_t kMaxRecords = 600000; // per list
    static constexpr uint32_t kMaxTags = 32;        // including the end entry

    // Fixed format only; the tagged format keeps its values in aTags.
    uint32_t dwTargetDevice = 0;
    uint32_t dwFirmwareType = 0;
    uint32_t dwVersionWord = 0;
    uint32_t dwRecordCountA = 0;
    uint32_t dwRecordCountB = 0;

    int32_t lFormat = FW_FORMAT_NONE;

    // Records as loaded, in file order.
    const IspRecord* pRecordsA = nullptr;
    uint32_t dwRecordsA = 0;
    const IspRecord* pRecordsB = nullptr;
    uint32_t dwRecordsB = 0;

    // Tagged format: entries in file order, ended by an FW_TAG_END entry.
    FirmwareTagEntry aTags[kMaxTags] = {};

    // Storage behind the pointers above: one arena per image, the file's
    // words followed by room for the records, mapped at once and released
    // at once.
    uint32_t* pdwWords = nullptr;
    size_t dwWordCount = 0;
    IspRecord* pRecordStore = nullptr;
    void* pvArena = nullptr;
    size_t dwArenaBytes = 0;
};

// Loads header and records of an .sfw file. Any image the pointer holds is
// released first. On success the pointer holds the new image; on any error it
// is null and nothing stays allocated. Files larger than kMaxFirmwareFileSize,
// more than kMaxRecords in a list or more than kMaxTags - 1 header entries give
// FW_ERR_STRUCTURE, as does an image that cannot be allocated.
uint32_t loadFirmwareImage(const char* pszPath, FirmwareImage*& pImage);

// Releases the image and everything it holds; the pointer becomes null.
void freeFirmwareImage(FirmwareImage*& pImage);

// Value of a tag: the fixed format maps tags 1..5 to its five values, the
// tagged format gives the data of the first entry with the tag that has data
// (the entry whose value the header readers report). Null if absent.
const uint32_t* findFirmwareItem(const FirmwareImage* pImage, uint32_t dwTag);

#endif
