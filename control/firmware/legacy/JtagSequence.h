#ifndef JTAGSEQUENCE_H
#define JTAGSEQUENCE_H

#include <cstdint>
#include <vector>

// A run of JTAG clocks to play through the card's JTAG register: TMS and TDI
// per clock, and the TDO captured after each clock. Bit n of a stream is bit
// (n mod 32) of word n / 32. Shift steps are remembered, so that the bits a
// data or instruction register gave out can be found again even when a scan
// passes through Pause and back.
class JtagSequence
{
public:
    static constexpr uint32_t kBufferBytes = 2u << 20;
    static constexpr uint32_t kMaxBits = kBufferBytes * 8;

    JtagSequence();

    // Empties the sequence (a new record starts).
    void vClear();
    uint32_t dwLength() const { return m_dwWrite; }
    // More clocks were asked for than the buffers hold; the sequence is unusable.
    bool bOverflow() const { return m_bOverflow; }

    void vToReset();      // 1,1,1,1,1,0: Test-Logic-Reset, then Run-Test/Idle
    void vToShiftDr();    // 1,0,0 from Run-Test/Idle
    void vToShiftIr();    // 1,1,0,0 from Run-Test/Idle
    void vExitToIdle();   // 1,0 from Exit1
    void vIrToShiftDr();  // 0,1,1,1,0,0 from Exit1-IR through Pause-IR and Update-IR
    void vPauseToShift(); // 0,1,0 from Exit1-DR through Pause-DR and Exit2-DR back to Shift
    void vIdle(uint64_t qwClocks);
    // dwBits from the data (null: zeros), TMS 0 except a 1 on the last bit
    // when leaving. The bits count as outputs of the current scan.
    void vShift(const uint32_t* pdwData, uint32_t dwBits, bool bLeave);
    void vShiftConstant(bool bValue, uint32_t dwBits, bool bLeave);
    // Output bits of the next scan are counted from 0.
    void vStartScan()
    {
        m_aoSegments.clear();
        m_dwScanBits = 0;
    }

    // dwCount outputs of the current scan from dwFirst, packed from bit 0 of
    // pdwOut. The interface shows a register's bit after the clock that
    // moves it out, so output k is the TDO captured one clock before the
    // k-th shift clock. False when the scan has fewer outputs.
    bool bScanOutput(uint32_t dwFirst, uint32_t dwCount, uint32_t* pdwOut) const;

    const uint32_t* pdwTms() const { return m_adwTms.data(); }
    const uint32_t* pdwTdi() const { return m_adwTdi.data(); }
    uint32_t* pdwTdo() { return m_adwTdo.data(); }
    const uint32_t* pdwTdo() const { return m_adwTdo.data(); }

    // dwCount (at most 32) bits of a stream from bit dwAt.
    static uint32_t dwBits(const uint32_t* pdw, uint32_t dwAt, uint32_t dwCount)
    {
        const uint32_t dwWord = dwAt >> 5;
        const uint32_t dwShift = dwAt & 31;
        uint64_t qw = pdw[dwWord] >> dwShift;
        if (dwShift + dwCount > 32)
            qw |= static_cast<uint64_t>(pdw[dwWord + 1]) << (32 - dwShift);
        return static_cast<uint32_t>(qw & ((dwCount >= 32) ? 0xFFFFFFFFull : ((1ull << dwCount) - 1)));
    }

private:
    struct Segment
    {
        uint32_t dwFirstOutput;
        uint32_t dwPosition;
        uint32_t dwLength;
    };

    bool bRoom(uint64_t qwClocks);
    void vTmsPattern(uint32_t dwPattern, uint32_t dwClocks); // bit 0 first

    std::vector<uint32_t> m_adwTms;
    std::vector<uint32_t> m_adwTdi;
    std::vector<uint32_t> m_adwTdo;
    uint32_t m_dwWrite = 0;
    bool m_bOverflow = false;
    std::vector<Segment> m_aoSegments;
    uint32_t m_dwScanBits = 0;
};

#endif
