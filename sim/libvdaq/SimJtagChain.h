// The JTAG chain of a simulated card of the older series: devices with a
// TAP state machine, identification and user codes, and a row memory that
// the programming instructions of sfwgen/SfwIspProgram.h write and read.
#ifndef SIMJTAGCHAIN_H
#define SIMJTAGCHAIN_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// One device kind of the chain, as the card's parts identify themselves, with
// the instructions each part decodes and the data register each selects.
// Codes a part does not decode select BYPASS, as in a real part; the
// instructions it does decode select their own registers, so a BYPASS code
// that is wrong for the part shows as a longer chain or a wrong read-back.
// The table is the simulator's own, kept apart from the program's device
// table on purpose.
struct SimIspPart
{
    uint32_t dwCode;
    uint32_t dwIrLength;
    uint32_t dwIdcodeInstruction;
    uint32_t dwUsercodeInstruction; // kNone: the part has no user code
    uint32_t dwIdcode;
    uint32_t dwSampleInstruction; // SAMPLE/PRELOAD: the boundary register
    uint32_t dwExtestInstruction; // EXTEST: the boundary register
    uint32_t dwBoundaryLength;    // bits
    bool bProgrammable;           // decodes the programming instructions of SfwIspProgram.h

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
};

// The parts a simulated card may carry; null for a code not in the table.
const SimIspPart* poSimIspPart(uint32_t dwCode);

class SimTapDevice
{
public:
    enum State : uint8_t
    {
        RESET,
        IDLE,
        SELECT_DR,
        CAPTURE_DR,
        SHIFT_DR,
        EXIT1_DR,
        PAUSE_DR,
        EXIT2_DR,
        UPDATE_DR,
        SELECT_IR,
        CAPTURE_IR,
        SHIFT_IR,
        EXIT1_IR,
        PAUSE_IR,
        EXIT2_IR,
        UPDATE_IR
    };

    // dwIdcode overrides the part's code (0: the part's).
    SimTapDevice(const SimIspPart& oPart, uint32_t dwIdcode, uint32_t dwUsercode, bool bVolatile);

    // Serial output before the next clock.
    bool bTdo() const
    {
        if (m_eState == SHIFT_DR)
            return m_adwDr[0] & 1u;
        if (m_eState == SHIFT_IR)
            return m_dwIrShift & 1u;
        return false;
    }
    void vClock(bool bTms, bool bTdi);

    State eState() const { return m_eState; }
    uint32_t dwUsercode() const { return m_bVolatile ? m_dwRunningUsercode : m_dwStoredUsercode; }
    uint32_t dwStoredUsercode() const { return m_dwStoredUsercode; }
    // The part keeps one bit of every row it is given flipped.
    void vSetFailVerify(bool b) { m_bFailVerify = b; }
    size_t uRows() const { return m_oRows.size(); }
    const SimIspPart& oPart() const { return m_oPart; }

private:
    void vCaptureDr();
    void vUpdateDr();
    void vShiftDr(bool bTdi);
    uint32_t dwDrLength() const;
    bool bProgramming() const;

    SimIspPart m_oPart;
    uint32_t m_dwIdcode;
    uint32_t m_dwStoredUsercode;
    uint32_t m_dwRunningUsercode; // a volatile part (FPGA) runs what it loaded at power-up
    bool m_bVolatile;
    bool m_bFailVerify = false;
    State m_eState = RESET;
    uint32_t m_dwIr;
    uint32_t m_dwIrShift = 0;
    std::vector<uint32_t> m_adwDr; // the selected data register, bit 0 next out
    uint32_t m_dwAddress = 0;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_oRows;
};

class SimJtagChain
{
public:
    void vAdd(const SimTapDevice& oDevice) { m_aoDevices.push_back(oDevice); }
    // The chain is broken after its first device: TDO stays low.
    void vSetBroken(bool b) { m_bBroken = b; }

    // One clock; returns TDO as it stands after the clock.
    bool bClock(bool bTms, bool bTdi)
    {
        if (m_bBroken)
            return false;
        bool bIn = bTdi;
        for (SimTapDevice& oDevice : m_aoDevices) {
            const bool bOut = oDevice.bTdo();
            oDevice.vClock(bTms, bIn);
            bIn = bOut;
        }
        return m_aoDevices.empty() ? bTdi : m_aoDevices.back().bTdo();
    }

    std::vector<SimTapDevice>& aoDevices() { return m_aoDevices; }
    const std::vector<SimTapDevice>& aoDevices() const { return m_aoDevices; }

private:
    std::vector<SimTapDevice> m_aoDevices;
    bool m_bBroken = false;
};

#endif
