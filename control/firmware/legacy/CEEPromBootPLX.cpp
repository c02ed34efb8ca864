#include "control/firmware/legacy/CEEPromBootPLX.h"

#include <chrono>

#include "common/TraceLog.h"
#include "control/driver/CKernelHandleBase.h"

namespace vdaqctrlcenter {

namespace {

constexpr uint32_t OP_READ_BRIDGE = 1;
constexpr uint32_t OP_WRITE_BRIDGE = 2;
constexpr uint32_t OP_READ_CONFIG = 5;
constexpr uint32_t OP_WRITE_CONFIG = 6;
constexpr uint32_t kVpdFlag = 0x80000000u;

// The EEPROM keeps each word with its halves swapped against the VPD data register.
constexpr uint32_t dwSwapHalves(uint32_t dw)
{
    return (dw >> 16) | (dw << 16);
}

constexpr uint32_t dwVpdAddress(uint32_t dwOld, uint32_t dwIndex, bool bWrite)
{
    return (dwOld & 0xFFFFu) | (((dwIndex * 4) & 0x7FFFu) << 16) | (bWrite ? kVpdFlag : 0u);
}

} // namespace

CEEPromBootPLX::CEEPromBootPLX(CKernelHandleBase* poKernel) : CEEPromBase(poKernel, 4096, 127) {}

int64_t CEEPromBootPLX::llNow() const
{
    if (m_fnNow)
        return m_fnNow();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint8_t CEEPromBootPLX::byChecksum(const uint8_t* pbyImage, uint32_t dwBytes, uint32_t dwChecksumIndex)
{
    uint8_t bySum = 0x5A;
    for (uint32_t i = 0; i < dwBytes; ++i) {
        if (i != dwChecksumIndex)
            bySum ^= static_cast<uint8_t>(pbyImage[i] >> 1);
    }
    return bySum;
}

bool CEEPromBootPLX::bRead(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue, const char* szWhat)
{
    const uint32_t dwError = m_poKernel->KernelReadSingle(dwCommand, dwOffset, dwValue);
    if (dwError == 0)
        return true;
    if (m_sError.isEmpty())
        m_sError = QStringLiteral("reading %1 failed (error %2)").arg(QLatin1String(szWhat)).arg(dwError);
    return false;
}

bool CEEPromBootPLX::bWrite(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue, const char* szWhat)
{
    const uint32_t dwError = m_poKernel->KernelWriteSingle(dwCommand, dwOffset, dwValue);
    if (dwError == 0)
        return true;
    if (m_sError.isEmpty())
        m_sError = QStringLiteral("writing %1 failed (error %2)").arg(QLatin1String(szWhat)).arg(dwError);
    return false;
}

bool CEEPromBootPLX::bWaitFlag(bool bSet, uint32_t dwIndex)
{
    const int64_t llDeadline = llNow() + kTimeoutNs;
    for (;;) {
        // A poll that cannot read the flag has not seen the access complete.
        uint32_t dw = 0;
        if (!bRead(OP_READ_CONFIG, CFG_VPD_ADDRESS, dw, "the VPD address register"))
            return false;
        if (((dw & kVpdFlag) != 0) == bSet)
            return true;
        if (llNow() >= llDeadline) {
            m_sError = QStringLiteral("the EEPROM did not complete the access of word %1 within 1 s").arg(dwIndex);
            return false;
        }
    }
}

bool CEEPromBootPLX::Read(uint32_t* pdwBuffer)
{
    m_sError.clear();
    if (!m_poKernel || !pdwBuffer) {
        m_sError = QStringLiteral("no kernel channel");
        return false;
    }
    uint32_t dwControl = 0;
    if (!bRead(OP_READ_BRIDGE, REG_BRIDGE_CONTROL, dwControl, "the bridge control register"))
        return false;
    if (!bWrite(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl & ~kVpdFlag, "the bridge control register"))
        return false;
    bool bOk = true;
    for (uint32_t i = 0; bOk && i < kWords; ++i) {
        uint32_t dwAddress = 0;
        uint32_t dwData = 0;
        bOk = bRead(OP_READ_CONFIG, CFG_VPD_ADDRESS, dwAddress, "the VPD address register") &&
              bWrite(OP_WRITE_CONFIG, CFG_VPD_ADDRESS, dwVpdAddress(dwAddress, i, false), "the VPD address register") &&
              bWaitFlag(true, i) && bRead(OP_READ_CONFIG, CFG_VPD_DATA, dwData, "the VPD data register");
        pdwBuffer[i] = dwSwapHalves(dwData);
        if (!bOk && TraceEnabled(TRACE_ERROR))
            TraceLine("EEProm read: word %u: %s\n", i, m_sError.toLocal8Bit().constData());
    }
    const bool bRestored = bWrite(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl, "the bridge control register");
    return bOk && bRestored;
}

bool CEEPromBootPLX::Write(uint32_t* pdwBuffer)
{
    m_sError.clear();
    if (!m_poKernel || !pdwBuffer) {
        m_sError = QStringLiteral("no kernel channel");
        return false;
    }
    uint32_t dwControl = 0;
    uint32_t dwProtect = 0;
    if (!bRead(OP_READ_BRIDGE, REG_BRIDGE_CONTROL, dwControl, "the bridge control register") ||
        !bRead(OP_READ_BRIDGE, REG_BRIDGE_PROTECT, dwProtect, "the bridge protection register"))
        return false;
    auto fnRestore = [&]() {
        m_oBatch.vClear();
        m_oBatch.vAppend(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl);
        m_oBatch.vAppend(OP_WRITE_BRIDGE, REG_BRIDGE_PROTECT, dwProtect);
        const uint32_t dwError = m_oBatch.dwExecute();
        if (dwError != 0 && m_sError.isEmpty())
            m_sError = QStringLiteral("restoring the bridge registers failed (error %1)").arg(dwError);
        return dwError == 0;
    };
    bool bOk = bWrite(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl & ~kVpdFlag, "the bridge control register") &&
               bWrite(OP_WRITE_BRIDGE, REG_BRIDGE_PROTECT, dwProtect & ~0x007F0000u, "the bridge protection register");
    for (uint32_t i = 0; bOk && i < kWords; ++i) {
        uint32_t dwAddress = 0;
        bOk = bWrite(OP_WRITE_CONFIG, CFG_VPD_DATA, dwSwapHalves(pdwBuffer[i]), "the VPD data register") &&
              bRead(OP_READ_CONFIG, CFG_VPD_ADDRESS, dwAddress, "the VPD address register") &&
              bWrite(OP_WRITE_CONFIG, CFG_VPD_ADDRESS, dwVpdAddress(dwAddress, i, true), "the VPD address register") &&
              bWaitFlag(false, i);
        if (!bOk && TraceEnabled(TRACE_ERROR))
            TraceLine("EEProm write: word %u: %s\n", i, m_sError.toLocal8Bit().constData());
    }
    const bool bRestored = fnRestore();
    return bOk && bRestored;
}

} // namespace vdaqctrlcenter
