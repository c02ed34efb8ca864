#ifndef SFWWRITER_H
#define SFWWRITER_H

#include <cstdint>
#include <string>
#include <vector>

// One programming record to write. A vector is written when its flag is set,
// padded with zeros or cut to ceil(dwBitLength / 32) words.
struct SfwRecord
{
    uint32_t dwCommand = 0;    // H0; the low 16 bits are the command
    uint32_t dwWaitCount = 0;  // H1
    uint32_t dwWaitCount2 = 0; // low 16 bits of H2
    uint32_t dwBitLength = 0;  // H3
    bool bDataOut = false;
    bool bExpected = false;
    bool bMask = false;
    std::vector<uint32_t> adwDataOut;
    std::vector<uint32_t> adwExpected;
    std::vector<uint32_t> adwMask;
};

// Builds .sfw files of either format, scrambled and checksummed, for tests,
// demos and the simulated platform. It also writes what no real file holds
// (unknown tags, wrong counts, other identifiers), so that tests can build
// hostile files without patching bytes by hand.
class SfwWriter
{
public:
    enum Format
    {
        Fixed = 1,
        Tagged = 2
    };
    enum List
    {
        ListA,
        ListB
    };

    static constexpr uint32_t kScrambleSeed = 0x5A3C9E71u;
    static constexpr uint32_t kChecksumSeed = 0xC41B7D26u;
    static constexpr uint32_t kEndTag = 0x12345678u;

    explicit SfwWriter(Format eFormat = Tagged);

    Format format() const { return m_eFormat; }

    // The 21 identifier bytes start with this text (cut to 21 bytes, NUL
    // padded); by default the format's own identifier.
    void setIdentifier(const std::string& sIdentifier);

    // Fixed format values. The two record counts follow the lists unless set.
    void setTargetDevice(uint32_t dw) { m_dwTargetDevice = dw; }
    void setFirmwareType(uint32_t dw) { m_dwFirmwareType = dw; }
    void setVersionWord(uint32_t dw) { m_dwVersionWord = dw; }
    void setRecordCounts(uint32_t dwCountA, uint32_t dwCountB);

    // Tagged format: header entries in the order added. Without explicit
    // count entries (tags 4 and 5) a non-empty list gets one at the end.
    void addTag(uint32_t dwTag, const std::vector<uint32_t>& adwData);
    void addValue(uint32_t dwTag, uint32_t dwValue) { addTag(dwTag, {dwValue}); }
    // One bare word in the header stream (for tags without a count).
    void addHeaderWord(uint32_t dw);
    // Leave out the end tag (the header stream then runs into what follows).
    void setEndTag(bool bWrite) { m_bEndTag = bWrite; }

    void addRecord(List eList, const SfwRecord& record);
    // dwCount records of a plausible programming sequence (reset, instruction
    // and data scans with expected data and masks, waits); the same index
    // always gives the same record.
    void addSampleRecords(List eList, uint32_t dwCount, uint32_t dwFirstIndex = 0);
    static SfwRecord sampleRecord(uint32_t dwIndex);

    // Bytes appended unscrambled after the final checksum.
    void setTrailer(const std::vector<uint8_t>& aby) { m_abyTrailer = aby; }

    // Convenience for the two version word layouts.
    static uint32_t currentVersionWord(uint32_t dwVersion, uint32_t dwCustomerCode = 0);
    static uint32_t legacyVersionWord(uint32_t dwTypeNumber, uint32_t dwVersion, uint32_t dwCustomerCode = 0);

    std::vector<uint8_t> build() const;
    // Writes build() to a file; false with a reason on failure.
    bool writeFile(const std::string& sPath, std::string* psError = nullptr) const;

    // Offsets in the built file, for tests that damage a file on purpose.
    size_t headerChecksumOffset() const;
    size_t finalChecksumOffset() const;

private:
    struct Entry
    {
        bool bBare;
        uint32_t dwTag;
        std::vector<uint32_t> adwData;
    };

    std::vector<uint32_t> headerStream() const;
    static void appendRecord(std::vector<uint32_t>& adw, const SfwRecord& record);

    Format m_eFormat;
    std::string m_sIdentifier;
    uint32_t m_dwTargetDevice = 0;
    uint32_t m_dwFirmwareType = 0;
    uint32_t m_dwVersionWord = 0;
    bool m_bCountsSet = false;
    uint32_t m_dwCountA = 0;
    uint32_t m_dwCountB = 0;
    std::vector<Entry> m_aEntries;
    bool m_bEndTag = true;
    std::vector<SfwRecord> m_aRecordsA;
    std::vector<SfwRecord> m_aRecordsB;
    std::vector<uint8_t> m_abyTrailer;
};

#endif
