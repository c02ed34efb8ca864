#ifndef FIRMWAREERROR_H
#define FIRMWAREERROR_H

#include <cstddef>
#include <cstdint>

// Result codes of the firmware file readers and of the ISP programming. The
// numbers are fixed: they appear in messages and logs.
enum FirmwareError : uint32_t
{
    FW_OK = 0,
    FW_ERR_FILE_NOT_FOUND = 1,
    FW_ERR_FILE_WRITE = 2,
    FW_ERR_WRONG_FILE_TYPE = 3,
    FW_ERR_CHECKSUM = 4,
    FW_ERR_DEVICE_UNKNOWN = 5,
    FW_ERR_PARSING_LINE = 6,
    FW_ERR_PARSING_SEQUENCE = 7,
    FW_ERR_DEVICE_ID = 8,
    FW_ERR_STRUCTURE = 9, // image cannot hold the file, or could not be allocated
    FW_ERR_BIT_COMPARE = 10,
    FW_ERR_WRONG_FW_TYPE = 11,
    FW_ERR_FILE_READ = 12,
    FW_ERR_UNKNOWN_TAG = 13
};

// The text of a code; never null.
const char* firmwareErrorString(uint32_t dwCode);

// Copies the text of a code into the caller's buffer and returns the buffer.
// The copy is cut to fit and always ends with a NUL (a buffer of size 0 is
// left untouched).
char* firmwareErrorText(char* pszBuffer, size_t dwSize, uint32_t dwCode);

#endif
