#include "control/firmware/CEEPromBootPLX.h"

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

bool CEEPromBootPLX::bWaitFlag(bool bSet)
{
    const int64_t llDeadline = llNow() + kTimeoutNs;
    for (;;) {
        const uint32_t dw = m_poKernel->KernelReadSingle(OP_READ_CONFIG, CFG_VPD_ADDRESS);
        if (((dw & kVpdFlag) != 0) == bSet)
            return true;
        if (llNow() >= llDeadline)
            return false;
    }
}

bool CEEPromBootPLX::Read(uint32_t* pdwBuffer)
{
    if (!m_poKernel || !pdwBuffer)
        return false;
    const uint32_t dwControl = m_poKernel->KernelReadSingle(OP_READ_BRIDGE, REG_BRIDGE_CONTROL);
    m_poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl & ~kVpdFlag);
    for (uint32_t i = 0; i < kWords; ++i) {
        const uint32_t dwAddress = m_poKernel->KernelReadSingle(OP_READ_CONFIG, CFG_VPD_ADDRESS);
        m_poKernel->KernelWriteSingle(OP_WRITE_CONFIG, CFG_VPD_ADDRESS, dwVpdAddress(dwAddress, i, false));
        if (!bWaitFlag(true)) {
            if (TraceEnabled(TRACE_ERROR))
                TraceLine("EEProm read: no answer at word %u\n", i);
            m_poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl);
            return false;
        }
        pdwBuffer[i] = dwSwapHalves(m_poKernel->KernelReadSingle(OP_READ_CONFIG, CFG_VPD_DATA));
    }
    m_poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl);
    return true;
}

bool CEEPromBootPLX::Write(uint32_t* pdwBuffer)
{
    if (!m_poKernel || !pdwBuffer)
        return false;
    const uint32_t dwControl = m_poKernel->KernelReadSingle(OP_READ_BRIDGE, REG_BRIDGE_CONTROL);
    const uint32_t dwProtect = m_poKernel->KernelReadSingle(OP_READ_BRIDGE, REG_BRIDGE_PROTECT);
    m_poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl & ~kVpdFlag);
    m_poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, REG_BRIDGE_PROTECT, dwProtect & ~0x007F0000u);
    auto fnRestore = [&]() {
        m_oBatch.vClear();
        m_oBatch.vAppend(OP_WRITE_BRIDGE, REG_BRIDGE_CONTROL, dwControl);
        m_oBatch.vAppend(OP_WRITE_BRIDGE, REG_BRIDGE_PROTECT, dwProtect);
        m_oBatch.dwExecute();
    };
    for (uint32_t i = 0; i < kWords; ++i) {
        m_poKernel->KernelWriteSingle(OP_WRITE_CONFIG, CFG_VPD_DATA, dwSwapHalves(pdwBuffer[i]));
        const uint32_t dwAddress = m_poKernel->KernelReadSingle(OP_READ_CONFIG, CFG_VPD_ADDRESS);
        m_poKernel->KernelWriteSingle(OP_WRITE_CONFIG, CFG_VPD_ADDRESS, dwVpdAddress(dwAddress, i, true));
        if (!bWaitFlag(false)) {
            if (TraceEnabled(TRACE_ERROR))
                TraceLine("EEProm write: no answer at word %u\n", i);
            fnRestore();
            return false;
        }
    }
    fnRestore();
    return true;
}

} // namespace vdaqctrlcenter
