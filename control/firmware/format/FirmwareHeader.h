#ifndef FIRMWAREHEADER_H
#define FIRMWAREHEADER_H

#include <cstddef>
#include <cstdint>

// The two layouts of an .sfw file, told apart by the identifier text.
enum FirmwareFormat : int32_t
{
    FW_FORMAT_NONE = -1,
    FW_FORMAT_FIXED = 1,
    FW_FORMAT_TAGGED = 2
};

// Tags of the tagged header stream.
enum FirmwareTag : uint32_t
{
    FW_TAG_TARGET_DEVICE = 1,
    FW_TAG_FIRMWARE_TYPE = 2,
    FW_TAG_VERSION_WORD = 3,
    FW_TAG_RECORD_COUNT_A = 4,
    FW_TAG_RECORD_COUNT_B = 5,
    FW_TAG_MIN_DRIVER_VERSION = 6,
    FW_TAG_MIN_BASE_FIRMWARE = 7,
    FW_TAG_END = 0x12345678u
};

constexpr size_t kFirmwareIdentifierSize = 21;

// Largest file read whole into memory: far above any firmware image, low
// enough that a stray path cannot make the program read gigabytes.
constexpr uint64_t kMaxFirmwareFileSize = 512ull << 20;
constexpr const char* kFirmwareIdentifierTagged = "VeltronaFirmwareUU";
constexpr const char* kFirmwareIdentifierFixed = "Veltrona FirmwareXX";

// The header values every consumer reads, in the order callers keep them.
// Callers zero the record first: a value the file does not carry stays as it
// was (the fixed format has no minimum versions).
struct FirmwareHeader
{
    uint32_t dwTargetDevice;
    uint32_t dwFirmwareType;
    uint32_t dwVersionWord;
    uint32_t dwMinDriverVersion;
    uint32_t dwMinBaseFirmware;
};

// Format of the 21 identifier bytes (byte 20 counts as NUL whatever it holds),
// FW_FORMAT_NONE for any other identifier.
int32_t firmwareFormatOf(const unsigned char* pbyIdentifier);

// Header of an .sfw file on disk; reads no further than the header checksum.
uint32_t readFirmwareHeader(const char* pszPath, FirmwareHeader& header);

// Header from a memory copy of the whole file; never reads beyond dwLength.
uint32_t parseFirmwareHeader(const unsigned char* pbyData, size_t dwLength, FirmwareHeader& header);

// Version number of the current series in a VersionWord (bits 27..16).
constexpr uint32_t firmwareVersionNumber(uint32_t dwVersionWord)
{
    return (dwVersionWord >> 16) & 0xFFFu;
}

#endif
