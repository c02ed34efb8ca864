#include "SimJtagChain.h"

#include "SfwIspProgram.h"

namespace {

// Identification codes of the parts, revision nibble as shipped.
constexpr SimIspPart g_aoParts[] = {
    {10, 6, 0x01, 0x10, 0x1756E157}, {11, 6, 0x01, 0x10, 0x1760F157}, {12, 6, 0x01, 0x10, 0x0767F157},
    {70, 8, 0x19, 0x17, 0x01240043}, {71, 8, 0x19, 0x17, 0x11241043}, {50, 4, 0x02, 0x00, 0x003A6067},
    {20, 6, 0x09, 0x08, 0x01020093}, {30, 8, 0x16, 0x17, 0x01809043}, {31, 8, 0x16, 0x17, 0x01811043},
    {32, 8, 0x16, 0x17, 0x11815043}, {60, 8, 0xFE, 0xFD, 0x05046093}, {80, 8, 0x19, 0x17, 0x01279043},
    {81, 8, 0x19, 0x17, 0x0127B043}, {90, 8, 0x16, 0x17, 0x0129A043}, {100, 8, 0x0F, 0x0E, 0x05A131CF},
};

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

const SimIspPart* poSimIspPart(uint32_t dwCode)
{
    for (const SimIspPart& oPart : g_aoParts) {
        if (oPart.dwCode == dwCode)
            return &oPart;
    }
    return nullptr;
}

SimTapDevice::SimTapDevice(const SimIspPart& oPart, uint32_t dwIdcode, uint32_t dwUsercode, bool bVolatile)
    : m_oPart(oPart), m_dwIdcode(dwIdcode ? dwIdcode : oPart.dwIdcode), m_dwStoredUsercode(dwUsercode),
      m_dwRunningUsercode(dwUsercode), m_bVolatile(bVolatile), m_dwIr(oPart.dwIdcodeInstruction)
{
}

uint32_t SimTapDevice::dwDrLength() const
{
    if (m_dwIr == m_oPart.dwIdcodeInstruction || m_dwIr == m_oPart.dwUsercodeInstruction ||
        m_dwIr == SfwIsp::kAddress || m_dwIr == SfwIsp::kProgramUsercode)
        return 32;
    if (m_dwIr == SfwIsp::kProgram || m_dwIr == SfwIsp::kRead)
        return SfwIsp::kRowBits;
    return 1; // BYPASS and anything the part does not know
}

void SimTapDevice::vCaptureDr()
{
    for (uint32_t& dw : m_adwDr)
        dw = 0;
    if (m_dwIr == m_oPart.dwIdcodeInstruction) {
        m_adwDr[0] = m_dwIdcode;
    } else if (m_dwIr == m_oPart.dwUsercodeInstruction) {
        m_adwDr[0] = dwUsercode();
    } else if (m_dwIr == SfwIsp::kRead) {
        const auto it = m_oRows.find(m_dwAddress);
        for (uint32_t i = 0; i < kRowWords; ++i)
            m_adwDr[i] = it == m_oRows.end() ? 0xFFFFFFFFu : it->second[i];
    }
}

void SimTapDevice::vShiftDr(bool bTdi)
{
    const uint32_t dwLength = dwDrLength();
    if (dwLength == 1) {
        m_adwDr[0] = bTdi ? 1u : 0u;
        return;
    }
    const uint32_t dwWords = dwLength / 32;
    for (uint32_t i = 0; i + 1 < dwWords; ++i)
        m_adwDr[i] = (m_adwDr[i] >> 1) | (m_adwDr[i + 1] << 31);
    m_adwDr[dwWords - 1] = (m_adwDr[dwWords - 1] >> 1) | (bTdi ? 0x80000000u : 0u);
}

void SimTapDevice::vUpdateDr()
{
    if (m_dwIr == SfwIsp::kAddress) {
        m_dwAddress = m_adwDr[0];
    } else if (m_dwIr == SfwIsp::kProgram) {
        std::vector<uint32_t> adwRow(m_adwDr, m_adwDr + kRowWords);
        if (m_bFailVerify)
            adwRow[0] ^= 0x10u;
        m_oRows[m_dwAddress++] = std::move(adwRow);
    } else if (m_dwIr == SfwIsp::kRead) {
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
        m_dwIrShift = 1;
        break;
    case SHIFT_IR:
        m_dwIrShift = (m_dwIrShift >> 1) | (bTdi ? 1u << (m_oPart.dwIrLength - 1) : 0u);
        break;
    default:
        break;
    }
    const State eNext = g_aeNext[m_eState][bTms ? 1 : 0];
    if (eNext == UPDATE_DR && m_eState != UPDATE_DR) {
        vUpdateDr();
    } else if (eNext == UPDATE_IR && m_eState != UPDATE_IR) {
        m_dwIr = m_dwIrShift & ((1u << m_oPart.dwIrLength) - 1);
        if (m_dwIr == SfwIsp::kErase) {
            m_oRows.clear();
            m_dwStoredUsercode = 0xFFFFFFFFu;
        }
    } else if (eNext == RESET && m_eState != RESET) {
        m_dwIr = m_oPart.dwIdcodeInstruction;
    }
    m_eState = eNext;
}
