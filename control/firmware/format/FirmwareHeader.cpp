#include "control/firmware/format/FirmwareHeader.h"

#include <algorithm>
#include <cstring>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareFile.h"
#include "control/firmware/format/FirmwareHeaderParser.h"
#include "control/firmware/format/FirmwareScrambler.h"

namespace {

inline uint32_t loadWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Words of a memory copy of the file.
class MemoryWordSource
{
public:
    MemoryWordSource(const unsigned char* pby, size_t dwLength) : m_pby(pby), m_dwLeft(dwLength) {}

    bool word(uint32_t& dw)
    {
        if (m_dwLeft < 4)
            return false;
        dw = m_scrambler.descramble(loadWord(m_pby));
        advance(1);
        return true;
    }

    bool words(uint32_t n, uint32_t& dwFirst, uint64_t& qwPos)
    {
        qwPos = 0;
        if (static_cast<uint64_t>(n) * 4 > m_dwLeft)
            return false;
        if (n == 0)
            return true;
        word(dwFirst);
        m_scrambler.skip(m_pby, n - 1);
        advance(n - 1);
        return true;
    }

    bool plainWord(uint32_t& dw)
    {
        if (m_dwLeft < 4)
            return false;
        dw = loadWord(m_pby);
        advance(1);
        return true;
    }

    uint32_t checksum() const { return m_scrambler.checksum(); }

private:
    void advance(size_t dwWords)
    {
        m_pby += 4 * dwWords;
        m_dwLeft -= 4 * dwWords;
    }

    const unsigned char* m_pby;
    size_t m_dwLeft;
    FirmwareScrambler m_scrambler;
};

// Words of a file on disk, read through a small window so that a header
// reader never holds more than the window, however large the file.
class FileWordSource
{
public:
    FileWordSource(FirmwareFile& file, uint64_t qwBytesLeft) : m_file(file), m_qwFileLeft(qwBytesLeft) {}

    bool word(uint32_t& dw)
    {
        if (!fill(4))
            return false;
        dw = m_scrambler.descramble(loadWord(m_aby + m_dwPos));
        m_dwPos += 4;
        return true;
    }

    bool words(uint32_t n, uint32_t& dwFirst, uint64_t& qwPos)
    {
        qwPos = 0;
        uint64_t qwBytes = static_cast<uint64_t>(n) * 4;
        if (qwBytes > available() + m_qwFileLeft)
            return false;
        if (n == 0)
            return true;
        if (!word(dwFirst))
            return false;
        qwBytes -= 4;
        while (qwBytes > 0) {
            if (!fill(static_cast<size_t>(std::min<uint64_t>(qwBytes, sizeof m_aby))))
                return false;
            const size_t dwTake = static_cast<size_t>(std::min<uint64_t>(qwBytes, available())) & ~size_t(3);
            m_scrambler.skip(m_aby + m_dwPos, dwTake / 4);
            m_dwPos += dwTake;
            qwBytes -= dwTake;
        }
        return true;
    }

    bool plainWord(uint32_t& dw)
    {
        if (!fill(4))
            return false;
        dw = loadWord(m_aby + m_dwPos);
        m_dwPos += 4;
        return true;
    }

    uint32_t checksum() const { return m_scrambler.checksum(); }

private:
    size_t available() const { return m_dwLen - m_dwPos; }

    // At least dwNeed bytes (at most the window) in the window, or false.
    bool fill(size_t dwNeed)
    {
        if (available() >= dwNeed)
            return true;
        std::memmove(m_aby, m_aby + m_dwPos, available());
        m_dwLen = available();
        m_dwPos = 0;
        const size_t dwWant = static_cast<size_t>(std::min<uint64_t>(sizeof m_aby - m_dwLen, m_qwFileLeft));
        const size_t dwGot = m_file.read(m_aby + m_dwLen, dwWant);
        m_dwLen += dwGot;
        // A file that shrank since it was opened has nothing more to give.
        m_qwFileLeft = dwGot < dwWant ? 0 : m_qwFileLeft - dwGot;
        return available() >= dwNeed;
    }

    FirmwareFile& m_file;
    uint64_t m_qwFileLeft;
    FirmwareScrambler m_scrambler;
    unsigned char m_aby[16384];
    size_t m_dwPos = 0;
    size_t m_dwLen = 0;
};

} // namespace

int32_t firmwareFormatOf(const unsigned char* pbyIdentifier)
{
    char sz[kFirmwareIdentifierSize];
    std::memcpy(sz, pbyIdentifier, kFirmwareIdentifierSize);
    sz[kFirmwareIdentifierSize - 1] = '\0';
    if (std::strcmp(sz, kFirmwareIdentifierTagged) == 0)
        return FW_FORMAT_TAGGED;
    if (std::strcmp(sz, kFirmwareIdentifierFixed) == 0)
        return FW_FORMAT_FIXED;
    return FW_FORMAT_NONE;
}

uint32_t readFirmwareHeader(const char* pszPath, FirmwareHeader& header)
{
    FirmwareFile file;
    if (!file.open(pszPath))
        return FW_ERR_FILE_NOT_FOUND;
    unsigned char abyId[kFirmwareIdentifierSize];
    if (file.read(abyId, sizeof abyId) != sizeof abyId)
        return FW_ERR_FILE_READ;
    const int32_t lFormat = firmwareFormatOf(abyId);
    if (lFormat == FW_FORMAT_NONE)
        return FW_ERR_WRONG_FILE_TYPE;
    FileWordSource src(file, file.size() > sizeof abyId ? file.size() - sizeof abyId : 0);
    FirmwareRecordCounts counts;
    return parseFirmwareHeaderStream(src, lFormat, header, counts, FirmwareNoTagTable());
}

uint32_t parseFirmwareHeader(const unsigned char* pbyData, size_t dwLength, FirmwareHeader& header)
{
    if (!pbyData || dwLength < kFirmwareIdentifierSize)
        return FW_ERR_FILE_READ;
    const int32_t lFormat = firmwareFormatOf(pbyData);
    if (lFormat == FW_FORMAT_NONE)
        return FW_ERR_WRONG_FILE_TYPE;
    MemoryWordSource src(pbyData + kFirmwareIdentifierSize, dwLength - kFirmwareIdentifierSize);
    FirmwareRecordCounts counts;
    return parseFirmwareHeaderStream(src, lFormat, header, counts, FirmwareNoTagTable());
}
