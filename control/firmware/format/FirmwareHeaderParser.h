#ifndef FIRMWAREHEADERPARSER_H
#define FIRMWAREHEADERPARSER_H

#include <cstdint>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareHeader.h"

// The header stream after the identifier, up to and including the header
// checksum, for all three readers. A Source hands out words and keeps the
// scrambler:
//   bool word(uint32_t& dwPlain)        next scrambled word
//   bool words(uint32_t n, uint32_t& dwFirst, uint64_t& qwPos)
//                                       n scrambled words, first one kept;
//                                       false (nothing read) if fewer remain
//   bool plainWord(uint32_t& dw)        next unscrambled word
//   uint32_t checksum() const
// A tag that comes more than once keeps the value of its first entry with
// data, in every reader and in findFirmwareItem alike.
// The Sink sees every known entry: uint32_t sink(tag, count, position of the
// data) returns 0 or an error that is kept like an unknown tag.
struct FirmwareRecordCounts
{
    uint32_t dwCountA = 0;
    uint32_t dwCountB = 0;
};

template <class Source, class Sink>
uint32_t parseFirmwareHeaderStream(Source& src, int32_t lFormat, FirmwareHeader& header, FirmwareRecordCounts& counts,
                                   Sink&& sink)
{
    uint32_t dwResult = FW_OK;
    if (lFormat == FW_FORMAT_FIXED) {
        uint32_t adw[5];
        for (uint32_t& dw : adw) {
            if (!src.word(dw))
                return FW_ERR_FILE_READ;
        }
        header.dwTargetDevice = adw[0];
        header.dwFirmwareType = adw[1];
        header.dwVersionWord = adw[2];
        counts.dwCountA = adw[3];
        counts.dwCountB = adw[4];
    } else {
        uint32_t dwTag = 0;
        uint32_t dwSeen = 0; // tags whose value is taken
        if (!src.word(dwTag))
            return FW_ERR_FILE_READ;
        while (dwTag != FW_TAG_END) {
            if (dwTag >= FW_TAG_TARGET_DEVICE && dwTag <= FW_TAG_MIN_BASE_FIRMWARE) {
                uint32_t dwCount = 0;
                uint32_t dwFirst = 0;
                uint64_t qwPos = 0;
                if (!src.word(dwCount) || !src.words(dwCount, dwFirst, qwPos))
                    return FW_ERR_FILE_READ;
                if (dwCount > 0 && !(dwSeen & (1u << dwTag))) {
                    dwSeen |= 1u << dwTag;
                    switch (dwTag) {
                    case FW_TAG_TARGET_DEVICE:
                        header.dwTargetDevice = dwFirst;
                        break;
                    case FW_TAG_FIRMWARE_TYPE:
                        header.dwFirmwareType = dwFirst;
                        break;
                    case FW_TAG_VERSION_WORD:
                        header.dwVersionWord = dwFirst;
                        break;
                    case FW_TAG_RECORD_COUNT_A:
                        counts.dwCountA = dwFirst;
                        break;
                    case FW_TAG_RECORD_COUNT_B:
                        counts.dwCountB = dwFirst;
                        break;
                    case FW_TAG_MIN_DRIVER_VERSION:
                        header.dwMinDriverVersion = dwFirst;
                        break;
                    case FW_TAG_MIN_BASE_FIRMWARE:
                        header.dwMinBaseFirmware = dwFirst;
                        break;
                    }
                }
                const uint32_t dwSink = sink(dwTag, dwCount, qwPos);
                if (dwResult == FW_OK)
                    dwResult = dwSink;
            } else if (dwResult == FW_OK) {
                // An unknown tag's count is not skipped: the next word is read
                // as the next tag.
                dwResult = FW_ERR_UNKNOWN_TAG;
            }
            if (!src.word(dwTag))
                return FW_ERR_FILE_READ;
        }
    }
    uint32_t dwStored = 0;
    if (!src.plainWord(dwStored))
        return FW_ERR_FILE_READ;
    if (dwStored != src.checksum())
        return FW_ERR_CHECKSUM;
    return dwResult;
}

// Sink for readers that keep no tag table.
struct FirmwareNoTagTable
{
    uint32_t operator()(uint32_t, uint32_t, uint64_t) const { return FW_OK; }
};

#endif
