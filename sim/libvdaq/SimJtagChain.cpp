/*
 * Simulates the parts on a card's JTAG chain as TAP state machines. poSimIspPart finds a part's
 * fixed description by code. Each SimTapDevice moves through the TAP states on TMS and shifts bits
 * through its instruction register and its data register, whose length depends on the loaded
 * instruction. When programming instructions are updated, they set an address, write a row into a
 * map keyed by address, step the read address or store the user code. Loading the erase
 * instruction clears every row and the user code.
 */
#include "SimJtagChain.h"

#include "SfwIspProgram.h"

#include <algorithm>

namespace {

// Identification codes of the parts with their revision nibble as shipped;
// IDCODE and USERCODE codes as the parts' boundary-scan descriptions give
// them; SAMPLE/PRELOAD, EXTEST and boundary lengths per family. The clock
// distribution chip has no user code register and, like the Control FPGA
// (loaded from its configuration memory), is not programmed over the chain.
constexpr uint32_t kNo = SimIspPart::kNone;
constexpr SimIspPart g_aoParts[] = {
    {10, 6, 0x01, 0x10, 0x1756E157, 0x1C, 0x00, 192, true},   {11, 6, 0x01, 0x10, 0x1760F157, 0x1C, 0x00, 384, true},
    {12, 6, 0x01, 0x10, 0x0767F157, 0x1C, 0x00, 576, true},   {70, 8, 0x19, 0x17, 0x01240043, 0x1C, 0x15, 291, true},
    {71, 8, 0x19, 0x17, 0x11241043, 0x1C, 0x15, 291, true},   {50, 4, 0x02, kNo, 0x003A6067, 0x01, 0x00, 56, false},
    {20, 6, 0x09, 0x08, 0x01020093, 0x01, 0x00, 1164, false}, {30, 8, 0x16, 0x17, 0x01809043, 0x1C, 0x00, 100, true},
    {31, 8, 0x16, 0x17, 0x01811043, 0x1C, 0x00, 132, true},   {32, 8, 0x16, 0x17, 0x11815043, 0x1C, 0x00, 196, true},
    {60, 8, 0xFE, 0xFD, 0x05046093, 0x01, 0x00, 25, true},    {80, 8, 0x19, 0x17, 0x01279043, 0x1C, 0x15, 500, true},
    {81, 8, 0x19, 0x17, 0x0127B043, 0x1C, 0x15, 500, true},   {90, 8, 0x16, 0x17, 0x0129A043, 0x1C, 0x15, 400, true},
    {100, 8, 0x0F, 0x0E, 0x05A131CF, 0x01, 0x00, 300, true},
};
// What the boundary register captures: the pins' levels, a fixed pattern here.
constexpr uint32_t kPinPattern = 0x5A3CC3A5u;
// 32-bit words in one programming row.
constexpr uint32_t kRowWords = SfwIsp::kRowBits / 32;

// Next TAP state for TMS 0 and 1.
constexpr SimTapDevice::State g_aeNext[16][2] = {
    {SimTapDevice::IDLE, SimTapDevice::RESET},           {SimTapDevice::IDLE, SimTapDevice::SELECT_DR},
    {SimTapDevice::CAPTURE_DR, SimTapDevice::SELECT_IR}, {SimTapDevice::SHIFT_DR, SimTapDevice::EXIT1_DR},
    {SimTapDevice::SHIFT_DR, SimTapDevice::EXIT1_DR},    {SimTapDevice::PAUSE_DR, SimTapDevice::UPDATE_DR},
    {SimTapDevice::PAUSE_DR, SimTapDevice::EXIT2_DR},    {SimTapDevice::SHIFT_DR, SimTapDevice::UPDATE_DR},
    {SimTapDevice::IDLE, SimTapDevice::SELECT_DR},       {SimTapDevice::CAPTURE_IR, SimTapDevice::RESET},
    {SimTapDevice::SHIFT_IR, SimTapDevice::EXIT1_IR},    {SimTapDevice::SHIFT_IR, SimTapDevice::EXIT1_IR},
    {SimTapDevice::PAUSE_IR, SimTapDevice::UPDATE_IR},   {SimTapDevice::PAUSE_IR, SimTapDevice::EXIT2_IR},
    {SimTapDevice::SHIFT_IR, SimTapDevice::UPDATE_IR},   {SimTapDevice::IDLE, SimTapDevice::SELECT_DR},
};

} // namespace

// Linear search; returns null for a code not in the table.
const SimIspPart* poSimIspPart(uint32_t dwCode)
{
    for (const SimIspPart& oPart : g_aoParts) {
        if (oPart.dwCode == dwCode)
            return &oPart;
    }
    return nullptr;
}

// A zero IDCODE falls back to the part's own code. The data buffer fits the longer of the boundary
// register and a row. Example: 100 bits take (100 + 31) / 32 = 4 words.
SimTapDevice::SimTapDevice(const SimIspPart& oPart, uint32_t dwIdcode, uint32_t dwUsercode, bool bVolatile)
    : m_oPart(oPart), m_dwIdcode(dwIdcode ? dwIdcode : oPart.dwIdcode), m_dwStoredUsercode(dwUsercode),
      m_dwRunningUsercode(dwUsercode), m_bVolatile(bVolatile), m_dwIr(oPart.dwIdcodeInstruction),
      m_adwDr((std::max(oPart.dwBoundaryLength, SfwIsp::kRowBits) + 31) / 32, 0u)
{
}

// Only programmable parts with one of the four programming instructions loaded count as
// programming.
bool SimTapDevice::bProgramming() const
{
    return m_oPart.bProgrammable && (m_dwIr == SfwIsp::kAddress || m_dwIr == SfwIsp::kProgram ||
                                     m_dwIr == SfwIsp::kRead || m_dwIr == SfwIsp::kProgramUsercode);
}

uint32_t SimTapDevice::dwDrLength() const
{
    if (m_dwIr == m_oPart.dwIdcodeInstruction || m_dwIr == m_oPart.dwUsercodeInstruction)
        return 32;
    if (m_dwIr == m_oPart.dwSampleInstruction || m_dwIr == m_oPart.dwExtestInstruction)
        return m_oPart.dwBoundaryLength;
    if (bProgramming())
        return (m_dwIr == SfwIsp::kProgram || m_dwIr == SfwIsp::kRead) ? SfwIsp::kRowBits : 32;
    // Any other instruction selects a one-bit register.
    return 1; // BYPASS: all ones, and every code the part does not decode
}

void SimTapDevice::vCaptureDr()
{
    // Every capture clears the buffer first, so instructions with no capture rule shift out zeros.
    std::fill(m_adwDr.begin(), m_adwDr.end(), 0u);
    if (m_dwIr == m_oPart.dwIdcodeInstruction) {
        m_adwDr[0] = m_dwIdcode;
    } else if (m_dwIr == m_oPart.dwUsercodeInstruction) {
        m_adwDr[0] = dwUsercode();
    } else if (m_dwIr == m_oPart.dwSampleInstruction || m_dwIr == m_oPart.dwExtestInstruction) {
        const uint32_t dwLength = m_oPart.dwBoundaryLength;
        for (uint32_t i = 0; i < (dwLength + 31) / 32; ++i)
            m_adwDr[i] = kPinPattern;
        // Masks the unused bits of the last word. Example: 25 bits keep the mask (1 << 25) - 1.
        if (dwLength % 32)
            m_adwDr[dwLength / 32] &= (1u << (dwLength % 32)) - 1;
    } else if (bProgramming() && m_dwIr == SfwIsp::kRead) {
        // Reads the row at the current address; a row never programmed reads as all ones.
        const auto it = m_oRows.find(m_dwAddress);
        for (uint32_t i = 0; i < kRowWords; ++i)
            m_adwDr[i] = it == m_oRows.end() ? 0xFFFFFFFFu : it->second[i];
    }
}

void SimTapDevice::vShiftDr(bool bTdi)
{
    // A register of n bits: bit 0 goes out, TDI comes in at bit n - 1.
    const uint32_t dwLength = dwDrLength();
    const uint32_t dwWords = (dwLength + 31) / 32;
    for (uint32_t i = 0; i + 1 < dwWords; ++i)
        m_adwDr[i] = (m_adwDr[i] >> 1) | (m_adwDr[i + 1] << 31);
    // Position of the register's top bit inside its last word. Example: 25 bits put it at bit 24,
    // so TDI enters there.
    const uint32_t dwTop = (dwLength - 1) % 32;
    uint32_t& dwLast = m_adwDr[dwWords - 1];
    dwLast = (dwLast >> 1) & ~(1u << dwTop);
    if (bTdi)
        dwLast |= 1u << dwTop;
}

void SimTapDevice::vUpdateDr()
{
    // Update changes nothing unless a programming instruction is loaded.
    if (!bProgramming())
        return;
    if (m_dwIr == SfwIsp::kAddress) {
        m_dwAddress = m_adwDr[0];
    } else if (m_dwIr == SfwIsp::kProgram) {
        std::vector<uint32_t> adwRow(m_adwDr.begin(), m_adwDr.begin() + kRowWords);
        // With m_bFailVerify set, bit 4 of the first word is flipped, so reading the row back
        // shows a mismatch.
        if (m_bFailVerify)
            adwRow[0] ^= 0x10u;
        // The address then moves on, so consecutive program updates fill consecutive rows.
        m_oRows[m_dwAddress++] = std::move(adwRow);
    } else if (m_dwIr == SfwIsp::kRead) {
        // Advances the address so the next capture reads the following row.
        ++m_dwAddress;
    } else if (m_dwIr == SfwIsp::kProgramUsercode) {
        m_dwStoredUsercode = m_adwDr[0];
    }
}

void SimTapDevice::vClock(bool bTms, bool bTdi)
{
    // The current state acts on the clock, then the state moves on.
    switch (m_eState) {
    case CAPTURE_DR:
        vCaptureDr();
        break;
    case SHIFT_DR:
        vShiftDr(bTdi);
        break;
    case CAPTURE_IR:
        // The capture value 1 sets bit 0 of the instruction register, the bit shifted out first.
        m_dwIrShift = 1;
        break;
    case SHIFT_IR:
        // TDI enters at the top bit of the instruction register, dwIrLength - 1, while the lowest
        // bit shifts out.
        m_dwIrShift = (m_dwIrShift >> 1) | (bTdi ? 1u << (m_oPart.dwIrLength - 1) : 0u);
        break;
    default:
        break;
    }
    // The table is indexed by the current state and then by TMS.
    const State eNext = g_aeNext[m_eState][bTms ? 1 : 0];
    // Update actions run only on the clock that enters the update state, not while the machine
    // stays in it.
    if (eNext == UPDATE_DR && m_eState != UPDATE_DR) {
        vUpdateDr();
    } else if (eNext == UPDATE_IR && m_eState != UPDATE_IR) {
        m_dwIr = m_dwIrShift & ((1u << m_oPart.dwIrLength) - 1);
        // Erase acts as soon as the instruction is loaded, without any data register update.
        if (m_oPart.bProgrammable && m_dwIr == SfwIsp::kErase) {
            m_oRows.clear();
            m_dwStoredUsercode = 0xFFFFFFFFu;
        }
    } else if (eNext == RESET && m_eState != RESET) {
        // Entering RESET reloads the IDCODE instruction; stored rows and the user code are kept.
        m_dwIr = m_oPart.dwIdcodeInstruction;
    }
    m_eState = eNext;
}
