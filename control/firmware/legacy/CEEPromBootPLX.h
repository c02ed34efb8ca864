#ifndef CEEPROMBOOTPLX_H
#define CEEPROMBOOTPLX_H

#include <functional>

#include "control/firmware/legacy/CEEPromBase.h"

namespace vdaqctrlcenter {

// The boot EEPROM of the PCI bridge (512 bytes), read and written word by
// word through the bridge's VPD window in the configuration space.
class CEEPromBootPLX : public CEEPromBase
{
public:
    static constexpr uint32_t kWords = 128;
    static constexpr uint32_t REG_BRIDGE_CONTROL = 108;
    static constexpr uint32_t REG_BRIDGE_PROTECT = 12;
    static constexpr uint32_t CFG_VPD_ADDRESS = 76;
    static constexpr uint32_t CFG_VPD_DATA = 80;
    static constexpr int64_t kTimeoutNs = 1001000000; // about 1.001 s per word

    explicit CEEPromBootPLX(CKernelHandleBase* poKernel);

    bool Read(uint32_t* pdwBuffer) override;
    bool Write(uint32_t* pdwBuffer) override;

    // Steady-clock source in nanoseconds; tests put their own.
    void vSetClock(std::function<int64_t()> fnNow) { m_fnNow = std::move(fnNow); }

    // Checksum byte of an image: 0x5A XOR (byte >> 1) over every byte but
    // the checksum byte itself.
    static uint8_t byChecksum(const uint8_t* pbyImage, uint32_t dwBytes = kWords * 4, uint32_t dwChecksumIndex = 127);

private:
    // Each step fails with its cause in m_sError.
    bool bWaitFlag(bool bSet, uint32_t dwIndex);
    bool bRead(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue, const char* szWhat);
    bool bWrite(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue, const char* szWhat);
    int64_t llNow() const;

    std::function<int64_t()> m_fnNow;
};

} // namespace vdaqctrlcenter

#endif
