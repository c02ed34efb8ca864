// The kernel device of a simulated card of the older series: what the kernel
// driver's control codes reach past the driver library. Bridge registers,
// the JTAG register pair (512/516) of both interface generations in front of
// the card's chain, the PCI configuration space with the VPD window of the
// bridge EEPROM (512 bytes), and the EEPROM write enable. The driver library
// reports the EEPROM's firmware record in the card's version registers.
#ifndef SIMKERNELDEVICE_H
#define SIMKERNELDEVICE_H

#include "SimCardSpec.h"
#include "SimJtagChain.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class SimCard;

class SimKernelDevice
{
public:
    static constexpr uint32_t kConnectionMagic = 0x4B445631;
    static constexpr int32_t kEepromBytes = 512;

    explicit SimKernelDevice(const SimCardSpec& oSpec);

    // Gives an older-series card built from a scenario its kernel device:
    // the library's kernel handle (200131), the version registers from the
    // EEPROM record and the board revision (210020).
    static void vInstall(SimCard& oCard);

    // State of one connection to the device.
    struct Connection
    {
        bool bOpen = false; // normal connection granted
        bool bLimited = false;
        int32_t lAnswered = 0; // requests answered on this connection
        bool bStalled = false; // answers nothing any more
    };

    // How the device end of a connection fails (scenario "kernelFault"),
    // from the request after lKernelFaultAfter() answered ones on.
    SimIspSpec::KernelFault eKernelFault() const { return m_eKernelFault; }
    int32_t lKernelFaultAfter() const { return m_lKernelFaultAfter; }

    // Answers one request: the status (0 or an errno value) and the output
    // (at most dwOutLen bytes).
    uint32_t dwRequest(Connection& oConnection, uint32_t dwCode, const QByteArray& baIn, uint32_t dwOutLen,
                       QByteArray& baOut);
    // A connection ends (its normal connection is given back).
    void vDisconnect(Connection& oConnection);

    // Version registers of the card (210000, 210010, 210030, 210031, 210050)
    // as the EEPROM's firmware record has them; false when the part is not
    // fitted.
    bool bFirmwareRegister(int32_t lRegister, int64_t& llValue);
    int64_t llBoardRevision() const { return m_llBoardRevision; }

    // For tests and tools.
    QByteArray baEeprom();
    int32_t lDeviceNumber() const { return m_lDeviceNumber; }
    void vSetDeviceNumber(int32_t l) { m_lDeviceNumber = l; }

private:
    uint32_t dwSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue);
    uint32_t dwJtagRead(uint32_t dwRegister);
    void vJtagWrite(uint32_t dwRegister, uint32_t dwValue);
    void vBridgeWrite(uint32_t dwOffset, uint32_t dwValue);
    void vConfigWrite(uint32_t dwOffset, uint32_t dwValue);
    void vBuildDefaultEeprom(const SimCardSpec& oSpec);
    uint32_t dwEepromWord(uint32_t dwIndex) const;
    unsigned char byChecksum() const;
    bool bChecksumRight() const;

    std::mutex m_oLock;
    std::atomic<int32_t> m_lDeviceNumber{0};
    int32_t m_lCardType;
    int32_t m_lInterface;
    uint32_t m_dwSignature;
    bool m_bSignatureVisible = true; // until the first shift after an interface reset
    uint32_t m_dwTdoLatch = 0;
    uint32_t m_dwPendingBits = 0; // interface 3: bits of the next step, 0 = 8
    SimJtagChain m_oChain;
    std::map<uint32_t, uint32_t> m_oBridge;
    std::map<uint32_t, uint32_t> m_oConfig;
    std::map<uint32_t, uint32_t> m_oRegistry;
    std::map<uint32_t, uint32_t> m_oCardRegisters;
    unsigned char m_abyEeprom[kEepromBytes] = {};
    bool m_bEepromSilent;
    int32_t m_lEepromReadError;
    SimIspSpec::KernelFault m_eKernelFault;
    int32_t m_lKernelFaultAfter;
    bool m_abWriteEnabled[2] = {false, false};
    bool m_bNormalOpen = false;
    int64_t m_llBoardRevision;
};

#endif
