#include "SfwWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kIdentifierSize = 21;
constexpr const char* kTaggedIdentifier = "VeltronaFirmwareUU";
constexpr const char* kFixedIdentifier = "Veltrona FirmwareXX";

void putWord(std::vector<uint8_t>& aby, uint32_t dw)
{
    for (int i = 0; i < 4; ++i)
        aby.push_back(static_cast<uint8_t>(dw >> (8 * i)));
}

// Word by word, deliberately independent of the readers' table-driven code,
// so that a fault in one does not hide in the other.
class Scrambler
{
public:
    uint32_t scramble(uint32_t dwPlain)
    {
        const uint32_t dwStored = dwPlain ^ m_dwKey;
        m_dwKey = (m_dwKey >> 3) | (m_dwKey << 29);
        m_dwChecksum ^= dwPlain;
        return dwStored;
    }
    uint32_t checksum() const { return m_dwChecksum; }

private:
    uint32_t m_dwKey = SfwWriter::kScrambleSeed;
    uint32_t m_dwChecksum = SfwWriter::kChecksumSeed;
};

} // namespace

SfwWriter::SfwWriter(Format eFormat)
    : m_eFormat(eFormat), m_sIdentifier(eFormat == Tagged ? kTaggedIdentifier : kFixedIdentifier)
{
}

void SfwWriter::setIdentifier(const std::string& sIdentifier)
{
    m_sIdentifier = sIdentifier;
}

void SfwWriter::setRecordCounts(uint32_t dwCountA, uint32_t dwCountB)
{
    m_bCountsSet = true;
    m_dwCountA = dwCountA;
    m_dwCountB = dwCountB;
}

void SfwWriter::addTag(uint32_t dwTag, const std::vector<uint32_t>& adwData)
{
    m_aEntries.push_back({false, dwTag, adwData});
}

void SfwWriter::addHeaderWord(uint32_t dw)
{
    m_aEntries.push_back({true, dw, {}});
}

void SfwWriter::addRecord(List eList, const SfwRecord& record)
{
    (eList == ListA ? m_aRecordsA : m_aRecordsB).push_back(record);
}

void SfwWriter::addSampleRecords(List eList, uint32_t dwCount, uint32_t dwFirstIndex)
{
    std::vector<SfwRecord>& aList = eList == ListA ? m_aRecordsA : m_aRecordsB;
    aList.reserve(aList.size() + dwCount);
    for (uint32_t i = 0; i < dwCount; ++i)
        aList.push_back(sampleRecord(dwFirstIndex + i));
}

SfwRecord SfwWriter::sampleRecord(uint32_t dwIndex)
{
    SfwRecord r;
    const uint32_t dwMix = dwIndex * 0x9E3779B9u;
    switch (dwIndex % 8) {
    case 0:
        r.dwCommand = 0;
        break;
    case 1:
    case 4:
        r.dwCommand = 2;
        r.dwBitLength = 8;
        r.bDataOut = true;
        r.adwDataOut = {dwMix & 0xFFu};
        break;
    case 2:
    case 5:
    case 6:
        r.dwCommand = 3;
        r.dwBitLength = 72 + dwIndex % 57;
        r.bDataOut = true;
        r.bExpected = (dwIndex % 8) != 2;
        r.bMask = (dwIndex % 8) == 6;
        for (uint32_t w = 0; w < (r.dwBitLength + 31) / 32; ++w) {
            r.adwDataOut.push_back(dwMix ^ (w * 0x85EBCA6Bu));
            r.adwExpected.push_back(~dwMix + w);
            r.adwMask.push_back(0xFFFFFFFFu >> (w % 4));
        }
        break;
    case 3:
        r.dwCommand = 1;
        r.dwWaitCount = 100 + dwIndex % 900;
        break;
    default:
        r.dwCommand = 4;
        r.dwWaitCount = 10;
        r.dwWaitCount2 = dwIndex % 20;
        break;
    }
    return r;
}

uint32_t SfwWriter::currentVersionWord(uint32_t dwVersion, uint32_t dwCustomerCode)
{
    return (dwVersion & 0xFFFu) << 16 | (dwCustomerCode & 0xFFu) << 8;
}

uint32_t SfwWriter::legacyVersionWord(uint32_t dwTypeNumber, uint32_t dwVersion, uint32_t dwCustomerCode)
{
    return (dwTypeNumber & 0xFFu) << 24 | (dwVersion & 0xFFu) << 16 | (dwCustomerCode & 0xFFu) << 8;
}

std::vector<uint32_t> SfwWriter::headerStream() const
{
    std::vector<uint32_t> adw;
    const uint32_t dwCountA = m_bCountsSet ? m_dwCountA : static_cast<uint32_t>(m_aRecordsA.size());
    const uint32_t dwCountB = m_bCountsSet ? m_dwCountB : static_cast<uint32_t>(m_aRecordsB.size());
    if (m_eFormat == Fixed) {
        adw = {m_dwTargetDevice, m_dwFirmwareType, m_dwVersionWord, dwCountA, dwCountB};
        return adw;
    }
    bool bHasA = false;
    bool bHasB = false;
    for (const Entry& e : m_aEntries) {
        adw.push_back(e.dwTag);
        if (e.bBare)
            continue;
        bHasA = bHasA || e.dwTag == 4;
        bHasB = bHasB || e.dwTag == 5;
        adw.push_back(static_cast<uint32_t>(e.adwData.size()));
        adw.insert(adw.end(), e.adwData.begin(), e.adwData.end());
    }
    if (!bHasA && (dwCountA > 0 || m_bCountsSet))
        adw.insert(adw.end(), {4u, 1u, dwCountA});
    if (!bHasB && (dwCountB > 0 || m_bCountsSet))
        adw.insert(adw.end(), {5u, 1u, dwCountB});
    if (m_bEndTag)
        adw.push_back(kEndTag);
    return adw;
}

void SfwWriter::appendRecord(std::vector<uint32_t>& adw, const SfwRecord& record)
{
    const uint32_t dwFlags = (record.bDataOut ? 4u : 0u) | (record.bExpected ? 2u : 0u) | (record.bMask ? 1u : 0u);
    adw.push_back(record.dwCommand);
    adw.push_back(record.dwWaitCount);
    adw.push_back((record.dwWaitCount2 & 0xFFFFu) | dwFlags << 16);
    adw.push_back(record.dwBitLength);
    const size_t dwWords = static_cast<size_t>((static_cast<uint64_t>(record.dwBitLength) + 31) >> 5);
    auto vector = [&](bool bPresent, const std::vector<uint32_t>& adwVector) {
        if (!bPresent)
            return;
        for (size_t i = 0; i < dwWords; ++i)
            adw.push_back(i < adwVector.size() ? adwVector[i] : 0u);
    };
    vector(record.bDataOut, record.adwDataOut);
    vector(record.bExpected, record.adwExpected);
    vector(record.bMask, record.adwMask);
}

std::vector<uint8_t> SfwWriter::build() const
{
    std::vector<uint8_t> aby(kIdentifierSize, 0);
    std::memcpy(aby.data(), m_sIdentifier.data(), std::min(m_sIdentifier.size(), kIdentifierSize));

    Scrambler scrambler;
    for (uint32_t dw : headerStream())
        putWord(aby, scrambler.scramble(dw));
    putWord(aby, scrambler.checksum());

    std::vector<uint32_t> adwRecords;
    for (const SfwRecord& r : m_aRecordsA)
        appendRecord(adwRecords, r);
    for (const SfwRecord& r : m_aRecordsB)
        appendRecord(adwRecords, r);
    aby.reserve(aby.size() + 4 * adwRecords.size() + 4 + m_abyTrailer.size());
    for (uint32_t dw : adwRecords)
        putWord(aby, scrambler.scramble(dw));
    putWord(aby, scrambler.checksum());
    aby.insert(aby.end(), m_abyTrailer.begin(), m_abyTrailer.end());
    return aby;
}

bool SfwWriter::writeFile(const std::string& sPath, std::string* psError) const
{
    const std::vector<uint8_t> aby = build();
    FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile) {
        if (psError)
            *psError = sPath + ": " + std::strerror(errno);
        return false;
    }
    const bool bOk = std::fwrite(aby.data(), 1, aby.size(), pFile) == aby.size();
    const bool bClosed = std::fclose(pFile) == 0;
    if ((!bOk || !bClosed) && psError)
        *psError = sPath + ": write failed";
    return bOk && bClosed;
}

size_t SfwWriter::headerChecksumOffset() const
{
    return kIdentifierSize + 4 * headerStream().size();
}

size_t SfwWriter::finalChecksumOffset() const
{
    std::vector<uint32_t> adw;
    for (const SfwRecord& r : m_aRecordsA)
        appendRecord(adw, r);
    for (const SfwRecord& r : m_aRecordsB)
        appendRecord(adw, r);
    return headerChecksumOffset() + 4 + 4 * adw.size();
}
