#include "control/firmware/legacy/JtagSequence.h"

#include <algorithm>
#include <cstring>

JtagSequence::JtagSequence()
    : m_adwTms(kBufferBytes / 4 + 1), m_adwTdi(kBufferBytes / 4 + 1), m_adwTdo(kBufferBytes / 4 + 1)
{
}

void JtagSequence::vClear()
{
    // Only the words written need clearing: appends OR into them.
    const size_t uWords = (m_dwWrite + 31) / 32 + 1;
    std::memset(m_adwTms.data(), 0, std::min(uWords, m_adwTms.size()) * 4);
    std::memset(m_adwTdi.data(), 0, std::min(uWords, m_adwTdi.size()) * 4);
    std::memset(m_adwTdo.data(), 0, std::min(uWords, m_adwTdo.size()) * 4);
    m_dwWrite = 0;
    m_bOverflow = false;
    vStartScan();
}

bool JtagSequence::bRoom(uint64_t qwClocks)
{
    if (m_bOverflow || m_dwWrite + qwClocks > kMaxBits) {
        m_bOverflow = true;
        return false;
    }
    return true;
}

void JtagSequence::vTmsPattern(uint32_t dwPattern, uint32_t dwClocks)
{
    if (!bRoom(dwClocks))
        return;
    for (uint32_t i = 0; i < dwClocks; ++i, ++m_dwWrite) {
        if ((dwPattern >> i) & 1u)
            m_adwTms[m_dwWrite >> 5] |= 1u << (m_dwWrite & 31);
    }
}

void JtagSequence::vToReset()
{
    vTmsPattern(0x1F, 6);
}

void JtagSequence::vToShiftDr()
{
    vTmsPattern(0x1, 3);
}

void JtagSequence::vToShiftIr()
{
    vTmsPattern(0x3, 4);
}

void JtagSequence::vExitToIdle()
{
    vTmsPattern(0x1, 2);
}

void JtagSequence::vIrToShiftDr()
{
    vTmsPattern(0xE, 6);
}

void JtagSequence::vPauseToShift()
{
    vTmsPattern(0x2, 3);
}

void JtagSequence::vIdle(uint64_t qwClocks)
{
    if (bRoom(qwClocks))
        m_dwWrite += static_cast<uint32_t>(qwClocks);
}

void JtagSequence::vShift(const uint32_t* pdwData, uint32_t dwBits, bool bLeave)
{
    if (dwBits == 0 || !bRoom(dwBits))
        return;
    m_aoSegments.push_back(Segment{m_dwScanBits, m_dwWrite, dwBits});
    m_dwScanBits += dwBits;
    if (pdwData) {
        // Word-wise copy of the data into the TDI stream at any bit offset.
        const uint32_t dwShift = m_dwWrite & 31;
        uint32_t* pdwOut = m_adwTdi.data() + (m_dwWrite >> 5);
        const uint32_t dwWords = (dwBits + 31) / 32;
        for (uint32_t w = 0; w < dwWords; ++w) {
            uint32_t dw = pdwData[w];
            if (w == dwWords - 1 && (dwBits & 31))
                dw &= (1u << (dwBits & 31)) - 1;
            pdwOut[w] |= dw << dwShift;
            if (dwShift)
                pdwOut[w + 1] |= dw >> (32 - dwShift);
        }
    }
    m_dwWrite += dwBits;
    if (bLeave)
        m_adwTms[(m_dwWrite - 1) >> 5] |= 1u << ((m_dwWrite - 1) & 31);
}

void JtagSequence::vShiftConstant(bool bValue, uint32_t dwBits, bool bLeave)
{
    if (!bValue) {
        vShift(nullptr, dwBits, bLeave);
        return;
    }
    if (dwBits == 0 || !bRoom(dwBits))
        return;
    const uint32_t dwStart = m_dwWrite;
    vShift(nullptr, dwBits, bLeave);
    for (uint32_t i = dwStart; i < dwStart + dwBits; ++i)
        m_adwTdi[i >> 5] |= 1u << (i & 31);
}

bool JtagSequence::bScanOutput(uint32_t dwFirst, uint32_t dwCount, uint32_t* pdwOut) const
{
    if (static_cast<uint64_t>(dwFirst) + dwCount > m_dwScanBits)
        return false;
    std::memset(pdwOut, 0, ((dwCount + 31) / 32) * 4);
    uint32_t dwDone = 0;
    for (const Segment& oSegment : m_aoSegments) {
        if (dwDone == dwCount)
            break;
        const uint32_t dwWanted = dwFirst + dwDone;
        if (dwWanted >= oSegment.dwFirstOutput + oSegment.dwLength)
            continue;
        const uint32_t dwFrom = dwWanted - oSegment.dwFirstOutput;
        const uint32_t dwTake = std::min(oSegment.dwLength - dwFrom, dwCount - dwDone);
        // A scan's first output arrives on the clock before its first shift.
        if (oSegment.dwPosition + dwFrom == 0)
            return false;
        uint32_t dwAt = oSegment.dwPosition + dwFrom - 1;
        for (uint32_t n = 0; n < dwTake;) {
            const uint32_t dwChunk = std::min<uint32_t>(32, dwTake - n);
            const uint32_t dw = dwBits(m_adwTdo.data(), dwAt, dwChunk);
            const uint32_t dwOutAt = dwDone + n;
            pdwOut[dwOutAt >> 5] |= dw << (dwOutAt & 31);
            if ((dwOutAt & 31) && (dwOutAt & 31) + dwChunk > 32)
                pdwOut[(dwOutAt >> 5) + 1] |= dw >> (32 - (dwOutAt & 31));
            n += dwChunk;
            dwAt += dwChunk;
        }
        dwDone += dwTake;
    }
    return dwDone == dwCount;
}
