/*
 * Answers the control codes that the kernel driver of an older-series simulated card would handle.
 * dwRequest takes the device lock, handles opening and closing of connections, and refuses every
 * other code on a connection that is not open. Single reads and writes and command lists all pass
 * through dwSingle to the bridge, JTAG and configuration-space handlers. A JTAG write clocks the
 * SimJtagChain bit by bit and latches TDO. A write to the VPD address either moves a word between
 * the EEPROM image and the data register or leaves the access pending. The constructor builds the
 * chain and the default EEPROM record from it; bFirmwareRegister reads that record back, and
 * vInstall hooks it into the card's registers.
 */
#include "SimKernelDevice.h"

#include "SimCard.h"
#include "SimKernelServer.h"
#include "SimRegisters.h"

#include <cerrno>
#include <cstring>

namespace {

// Control codes of the kernel driver (device type 0xB200).
enum : uint32_t
{
    GET_VERSION = 0xB2002C00,
    OPEN_CONNECTION = 0xB2002C04,
    CLOSE_CONNECTION = 0xB2002C08,
    // The digit in READ_n and WRITE_n is the command number that dwRequest hands to dwSingle: 1/2
    // reach the bridge, 3/4 the JTAG registers, 5/6 the configuration space.
    READ_1 = 0xB2002C0C,
    WRITE_2 = 0xB2002C10,
    READ_3 = 0xB2002C14,
    WRITE_4 = 0xB2002C18,
    READ_5 = 0xB2002C1C,
    WRITE_6 = 0xB2002C20,
    LIST_GEN2 = 0xB2002C24,
    MAX_DMA_BUFFERS = 0xB2002C28,
    TRANSFER_TO_CARD = 0xB2002C2D,
    TRANSFER_FROM_CARD = 0xB2002C32,
    DEVICE_PROPERTIES = 0xB2002C34,
    EVENT_INIT = 0xB2002C40,
    DMA_CONFIG = 0xB2002C44,
    DMA_STOP = 0xB2002C50,
    DMA_CLEAR = 0xB2002C5C,
    LIST_GEN1 = 0xB2002C64,
    DMA_SET_BUFFER = 0xB2002C68,
    DMA_GET_CONT_BUFFER = 0xB2002C6C,
    REGISTRY_READ = 0xB2002C70,
    REGISTRY_WRITE = 0xB2002C74,
    DMA_READ_STATUS = 0xB2002C78,
    DMA_SET_POS = 0xB2002C7C,
    DMA_START = 0xB2002C80,
    EEPROM_WRITE_ENABLE_1 = 0xB2002C84,
    EEPROM_WRITE_ENABLE_2 = 0xB2002C88,
};

// JTAG offsets as seen through commands 3 and 4; the bridge and configuration offsets below go
// through commands 1/2 and 5/6.
constexpr uint32_t REG_JTAG = 512;
constexpr uint32_t REG_BITCOUNT = 516;
constexpr uint32_t BRIDGE_CONTROL = 108;
constexpr uint32_t BRIDGE_PROTECT = 12;
constexpr uint32_t CFG_VPD_ADDRESS = 76;
constexpr uint32_t CFG_VPD_DATA = 80;
// Packs 5 into the top byte, 4 into the next and 2210 into the low half, giving 0x050408A2.
constexpr uint32_t kKernelVersion = (5u << 24) | (4u << 16) | 2210u;

// Where a part sits on the card, and so which record bytes carry it.
enum Component
{
    // Every component except NONE indexes the three tables below.
    NONE = -1,
    CONTROL,
    CLOCK,
    MODULE_A,
    MODULE_B,
    EXTRA
};
// Version byte, type byte and driver register of each component.
constexpr int g_alVersionByte[] = {92, 93, 95, 96, 97};
constexpr int g_alTypeByte[] = {98, 99, 101, 102, 103};
constexpr int32_t g_alRegister[] = {210000, 210010, 210030, 210031, 210050};

// Module parts are counted in chain order: the first becomes MODULE_A and the second MODULE_B.
bool bModulePart(uint32_t dwCode)
{
    return dwCode == 10 || dwCode == 11 || dwCode == 12 || dwCode == 70 || dwCode == 71 || dwCode == 80 ||
           dwCode == 81 || dwCode == 90;
}

// Exchanges the 16-bit halves, so 0x12345678 becomes 0x56781234; it is applied both when storing
// and when loading, so a written word reads back unchanged.
uint32_t dwSwapHalves(uint32_t dw)
{
    return (dw >> 16) | (dw << 16);
}

// Returns 0 when the buffer is too short for word lIndex, so a short request reads as zeros; for
// example, index 1 of a 6-byte buffer gives 0. Bytes are taken in host order.
uint32_t dwWord(const QByteArray& ba, int lIndex)
{
    if (ba.size() < (lIndex + 1) * 4)
        return 0;
    uint32_t dw = 0;
    std::memcpy(&dw, ba.constData() + lIndex * 4, 4);
    return dw;
}

void vAppendWord(QByteArray& ba, uint32_t dw)
{
    ba.append(reinterpret_cast<const char*>(&dw), 4);
}

// The default chain of a card: Control FPGA and its configuration memory,
// clock CPLD, one module device (two on Bex cards), an extension CPLD with a
// star-hub option.
QVector<SimIspDeviceSpec> aoDefaultChain(const SimCardSpec& oSpec)
{
    // Series 5 and above count as Bex. Such a card gets 20, 60, 30, 70, 70; an older one gets 20,
    // 60, 30, 11. Code 31 is appended when either feature bit 0x20 or 0x40 is set.
    const bool bBex = oSpec.lSeries() >= 5;
    QVector<SimIspDeviceSpec> ao;
    for (uint32_t dwCode : {20u, 60u, 30u})
        ao.append(SimIspDeviceSpec{dwCode, 0, -1, false});
    ao.append(SimIspDeviceSpec{bBex ? 70u : 11u, 0, -1, false});
    if (bBex)
        ao.append(SimIspDeviceSpec{70u, 0, -1, false});
    if (oSpec.dwFeatures & 0x60)
        ao.append(SimIspDeviceSpec{31u, 0, -1, false});
    return ao;
}

// Returns the type in the top byte and the version in the next byte, as vBuildDefaultEeprom copies
// them. For example, code 30 gives 0x02050000, and code 20 gives 0x0D0C0000 on a Bex card.
// Unlisted codes give 0.
uint32_t dwDefaultUsercode(const SimCardSpec& oSpec, uint32_t dwCode)
{
    const bool bBex = oSpec.lSeries() >= 5;
    if (dwCode == 20 || dwCode == 60)
        return ((bBex ? 13u : 3u) << 24) | (12u << 16);
    if (dwCode == 30)
        return (2u << 24) | (5u << 16);
    if (dwCode == 31 || dwCode == 32)
        return (1u << 24) | (2u << 16);
    if (bModulePart(dwCode))
        return (1u << 24) | (3u << 16);
    return 0;
}

} // namespace

// Only an interface of exactly 3 is kept; anything else becomes 2. Without a given signature,
// interface 3 answers 1 and interface 2 answers 0.
SimKernelDevice::SimKernelDevice(const SimCardSpec& oSpec)
    : m_lCardType(static_cast<int32_t>(oSpec.dwType)), m_lInterface(oSpec.oIsp.lInterface == 3 ? 3 : 2),
      m_dwSignature(oSpec.oIsp.lSignature >= 0 ? static_cast<uint32_t>(oSpec.oIsp.lSignature)
                                               : (oSpec.oIsp.lInterface == 3 ? 1u : 0u)),
      m_bEepromSilent(oSpec.oIsp.bEepromSilent), m_lEepromReadError(oSpec.oIsp.lEepromReadError),
      m_eKernelFault(oSpec.oIsp.eKernelFault), m_lKernelFaultAfter(oSpec.oIsp.lKernelFaultAfter),
      m_llBoardRevision(oSpec.oIsp.llBoardRevision >= 0 ? oSpec.oIsp.llBoardRevision : 0x00010002)
{
    // Codes missing from the part table are skipped, so they appear neither on the chain nor in
    // the EEPROM record.
    const QVector<SimIspDeviceSpec> aoChain = oSpec.oIsp.bChainGiven ? oSpec.oIsp.aoChain : aoDefaultChain(oSpec);
    for (const SimIspDeviceSpec& oDevice : aoChain) {
        const SimIspPart* poPart = poSimIspPart(oDevice.dwCode);
        if (!poPart)
            continue;
        // An erased part holds no rows and answers a user code of all ones.
        const uint32_t dwUser = oDevice.bBlank            ? 0xFFFFFFFFu
                                : oDevice.llUsercode >= 0 ? static_cast<uint32_t>(oDevice.llUsercode)
                                                          : dwDefaultUsercode(oSpec, oDevice.dwCode);
        // The Control FPGA runs what it loaded at power-up.
        SimTapDevice oTap(*poPart, oDevice.dwIdcode, dwUser, oDevice.dwCode == 20);
        oTap.vSetFailVerify(oDevice.bFailVerify);
        m_oChain.vAdd(oTap);
    }
    // Power-up state: bridge offsets 0..44 read 0x10B50000 plus the offset (offset 8 reads
    // 0x10B50008). The protect bits and control bit 31 start set, so VPD accesses stall until
    // software clears them.
    m_oChain.vSetBroken(oSpec.oIsp.bBrokenChain);

    for (uint32_t dwOffset = 0; dwOffset <= 44; dwOffset += 4)
        m_oBridge[dwOffset] = 0x10B50000u + dwOffset;
    for (uint32_t dwOffset = 240; dwOffset <= 260; dwOffset += 4)
        m_oBridge[dwOffset] = 0x00C00000u + dwOffset;
    m_oBridge[BRIDGE_PROTECT] = 0x007F0000u;
    m_oBridge[BRIDGE_CONTROL] = 0x80001000u;
    m_oConfig[CFG_VPD_ADDRESS] = 0x00000003u; // VPD capability in the low half
    m_oConfig[CFG_VPD_DATA] = 0;

    // An image from the scenario is used only when it is exactly 512 bytes. The default image must
    // be built after the chain, because its record reads the devices' user codes.
    if (oSpec.oIsp.baEeprom.size() == kEepromBytes)
        std::memcpy(m_abyEeprom, oSpec.oIsp.baEeprom.constData(), kEepromBytes);
    else
        vBuildDefaultEeprom(oSpec);
}

// Bytes below 92 get the pattern 0x11 * (i % 13), so byte 14 gets 0x11; every byte from 92 on
// starts as 0xFF.
void SimKernelDevice::vBuildDefaultEeprom(const SimCardSpec& /*oSpec*/)
{
    // Bridge configuration words, then the firmware record of the chain.
    for (int i = 0; i < kEepromBytes; ++i)
        m_abyEeprom[i] = i < 92 ? static_cast<unsigned char>(0x11 * (i % 13)) : 0xFF;
    int lModules = 0;
    for (const SimTapDevice& oTap : m_oChain.aoDevices()) {
        const uint32_t dwCode = oTap.oPart().dwCode;
        int lComponent = NONE;
        if (dwCode == 20)
            lComponent = CONTROL;
        else if (dwCode == 30)
            lComponent = CLOCK;
        else if (dwCode == 31 || dwCode == 32)
            lComponent = EXTRA;
        else if (bModulePart(dwCode))
            lComponent = lModules++ == 0 ? MODULE_A : (lModules == 2 ? MODULE_B : NONE);
        if (lComponent == NONE)
            continue;
        // The volatile Control FPGA contributes its running code. For a clock user code of
        // 0x02050000, byte 93 becomes 5 and byte 99 becomes 2.
        const uint32_t dwUser = oTap.dwUsercode();
        m_abyEeprom[g_alVersionByte[lComponent]] = static_cast<unsigned char>(dwUser >> 16);
        m_abyEeprom[g_alTypeByte[lComponent]] = static_cast<unsigned char>(dwUser >> 24);
    }
    // Byte 100 marks the record valid. The checksum is written last because it covers every other
    // byte, byte 100 included.
    m_abyEeprom[100] = 1;
    m_abyEeprom[127] = byChecksum();
}

// XOR of every byte except 127, each shifted right by one, starting from 0x5A.
unsigned char SimKernelDevice::byChecksum() const
{
    unsigned char bySum = 0x5A;
    for (int i = 0; i < kEepromBytes; ++i) {
        if (i != 127)
            bySum ^= static_cast<unsigned char>(m_abyEeprom[i] >> 1);
    }
    return bySum;
}

bool SimKernelDevice::bChecksumRight() const
{
    return m_abyEeprom[127] == byChecksum();
}

// The index wraps modulo 128 words.
uint32_t SimKernelDevice::dwEepromWord(uint32_t dwIndex) const
{
    uint32_t dw = 0;
    std::memcpy(&dw, m_abyEeprom + (dwIndex % (kEepromBytes / 4)) * 4, 4);
    return dw;
}

QByteArray SimKernelDevice::baEeprom()
{
    std::lock_guard<std::mutex> oLock(m_oLock);
    return QByteArray(reinterpret_cast<const char*>(m_abyEeprom), kEepromBytes);
}

// Reads the EEPROM as it currently stands, so words written through the VPD window change the
// results of later calls. Returns false for a register outside g_alRegister.
bool SimKernelDevice::bFirmwareRegister(int32_t lRegister, int64_t& llValue)
{
    std::lock_guard<std::mutex> oLock(m_oLock);
    int lComponent = NONE;
    for (int i = 0; i < 5; ++i) {
        if (g_alRegister[i] == lRegister)
            lComponent = i;
    }
    if (lComponent == NONE)
        return false;
    // Which parts are fitted follows the chain, as the driver learns it at start.
    int lModules = 0;
    bool bFitted = false;
    for (const SimTapDevice& oTap : m_oChain.aoDevices()) {
        const uint32_t dwCode = oTap.oPart().dwCode;
        if (bModulePart(dwCode))
            ++lModules;
        bFitted = bFitted || (lComponent == CONTROL && dwCode == 20) || (lComponent == CLOCK && dwCode == 30) ||
                  (lComponent == EXTRA && (dwCode == 31 || dwCode == 32));
    }
    // MODULE_B counts as fitted only when the chain holds two or more module parts.
    bFitted = bFitted || (lComponent == MODULE_A && lModules >= 1) || (lComponent == MODULE_B && lModules >= 2);
    if (!bFitted)
        return false;
    // The bridge's boot loader takes no record from an image whose checksum
    // is wrong, nor one not marked valid.
    if (m_abyEeprom[100] == 0 || !bChecksumRight()) {
        llValue = 0;
        return true;
    }
    // For type 2 and version 5, the result is 0x20005.
    llValue =
        (static_cast<int64_t>(m_abyEeprom[g_alTypeByte[lComponent]]) << 16) | m_abyEeprom[g_alVersionByte[lComponent]];
    return true;
}

// Only an open normal (non-limited) connection gives back the single normal slot.
void SimKernelDevice::vDisconnect(Connection& oConnection)
{
    std::lock_guard<std::mutex> oLock(m_oLock);
    if (oConnection.bOpen && !oConnection.bLimited)
        m_bNormalOpen = false;
    oConnection.bOpen = false;
}

void SimKernelDevice::vBridgeWrite(uint32_t dwOffset, uint32_t dwValue)
{
    if (dwOffset == BRIDGE_CONTROL) {
        // Bits 30 and 29 reset the JTAG interface.
        if (dwValue & 0x60000000u) {
            m_dwTdoLatch = 0;
            m_dwPendingBits = 0;
            m_bSignatureVisible = true;
        }
    }
    m_oBridge[dwOffset] = dwValue;
}

// Bits 16-30 of the address register hold a byte address, and bit 31 is the flag. A write request
// (bit 31 set) stores the data word and clears bit 31 when done. A read request loads the data and
// sets bit 31. For example, 0x00080000 reads word 2.
void SimKernelDevice::vConfigWrite(uint32_t dwOffset, uint32_t dwValue)
{
    if (dwOffset != CFG_VPD_ADDRESS) {
        m_oConfig[dwOffset] = dwValue;
        return;
    }
    m_oConfig[CFG_VPD_ADDRESS] = dwValue;
    // A silent EEPROM, or a bridge that still owns it (control bit 31),
    // never completes the access.
    if (m_bEepromSilent || (m_oBridge[BRIDGE_CONTROL] & 0x80000000u))
        return;
    const uint32_t dwIndex = ((dwValue >> 16) & 0x7FFFu) / 4;
    // A byte address of 512 or more leaves the flag unchanged, so the access never appears to
    // complete.
    if (dwIndex >= kEepromBytes / 4)
        return;
    if (dwValue & 0x80000000u) {
        // A write completes; an EEPROM that is not enabled or still protected keeps its word.
        if (m_abWriteEnabled[m_lInterface == 2 ? 0 : 1] && (m_oBridge[BRIDGE_PROTECT] & 0x007F0000u) == 0) {
            const uint32_t dw = dwSwapHalves(m_oConfig[CFG_VPD_DATA]);
            std::memcpy(m_abyEeprom + dwIndex * 4, &dw, 4);
        }
        m_oConfig[CFG_VPD_ADDRESS] = dwValue & ~0x80000000u;
    } else {
        m_oConfig[CFG_VPD_DATA] = dwSwapHalves(dwEepromWord(dwIndex));
        m_oConfig[CFG_VPD_ADDRESS] = dwValue | 0x80000000u;
    }
}

// Other offsets read back whatever was last written, or 0. After a reset, the low 6 signature bits
// appear at bits 6-11. Otherwise interface 2 shows four TDO bits at 8-11, and interface 3 shows
// eight at 0-7.
uint32_t SimKernelDevice::dwJtagRead(uint32_t dwRegister)
{
    if (dwRegister != REG_JTAG)
        return m_oCardRegisters[dwRegister];
    if (m_bSignatureVisible)
        return (m_dwSignature & 0x3Fu) << 6;
    return m_lInterface == 2 ? (m_dwTdoLatch & 0xFu) << 8 : (m_dwTdoLatch & 0xFFu);
}

void SimKernelDevice::vJtagWrite(uint32_t dwRegister, uint32_t dwValue)
{
    if (dwRegister == REG_BITCOUNT) {
        // Stores n-1 modulo 16: writing 5 gives 4 bits, and writing 1 gives 0, which means 8.
        // Writing 0 gives 15, which is capped to 8 at the shift. Interface 2 ignores writes here.
        if (m_lInterface == 3)
            m_dwPendingBits = ((dwValue & 0xFu) + 15u) & 0xFu;
        return;
    }
    if (dwRegister != REG_JTAG) {
        m_oCardRegisters[dwRegister] = dwValue;
        return;
    }
    m_bSignatureVisible = false;
    uint32_t dwTms, dwTdi, dwBits;
    if (m_lInterface == 2) {
        // Interface 2 takes TDI from bits 0-3, TMS from bits 6-9 and the count from bits 12-14,
        // capped at 4. Interface 3 takes TDI from 0-7 and TMS from 8-15, and the pending count
        // applies to one shift only.
        dwTms = (dwValue >> 6) & 0xFu;
        dwTdi = dwValue & 0xFu;
        dwBits = (dwValue >> 12) & 0x7u;
        if (dwBits > 4)
            dwBits = 4;
    } else {
        dwTms = (dwValue >> 8) & 0xFFu;
        dwTdi = dwValue & 0xFFu;
        dwBits = m_dwPendingBits ? m_dwPendingBits : 8;
        if (dwBits > 8)
            dwBits = 8;
        m_dwPendingBits = 0;
    }
    uint32_t dwTdo = 0;
    // Bit 0 is clocked first; TDO bit i is the chain output after clock i.
    for (uint32_t i = 0; i < dwBits; ++i) {
        if (m_oChain.bClock((dwTms >> i) & 1u, (dwTdi >> i) & 1u))
            dwTdo |= 1u << i;
    }
    m_dwTdoLatch = dwTdo;
}

// Reads return the register; writes and unknown commands return the value given. Reading an
// unknown offset inserts it into the map with value 0.
uint32_t SimKernelDevice::dwSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue)
{
    switch (dwCommand) {
    case 1:
        return m_oBridge[dwOffset];
    case 2:
        vBridgeWrite(dwOffset, dwValue);
        return dwValue;
    case 3:
        return dwJtagRead(dwOffset);
    case 4:
        vJtagWrite(dwOffset, dwValue);
        return dwValue;
    case 5:
        return m_oConfig[dwOffset];
    case 6:
        vConfigWrite(dwOffset, dwValue);
        return dwValue;
    default:
        return dwValue;
    }
}

uint32_t SimKernelDevice::dwRequest(Connection& oConnection, uint32_t dwCode, const QByteArray& baIn, uint32_t dwOutLen,
                                    QByteArray& baOut)
{
    std::lock_guard<std::mutex> oLock(m_oLock);
    baOut.clear();
    // Copies the input into a zero-padded record of lWords words, dropping any excess input.
    auto fnRecord = [&](int lWords) {
        QByteArray ba(lWords * 4, '\0');
        std::memcpy(ba.data(), baIn.constData(), static_cast<size_t>(qMin(baIn.size(), ba.size())));
        return ba;
    };
    // kConnectionMagic takes the one normal slot, and returns EBUSY while that slot is held. A
    // magic of 0 opens a limited connection without taking the slot. Any other magic gets EACCES.
    // The reply echoes the input record.
    if (dwCode == OPEN_CONNECTION) {
        const uint32_t dwMagic = dwWord(baIn, 0);
        if (dwMagic != kConnectionMagic && dwMagic != 0)
            return EACCES;
        if (dwMagic == kConnectionMagic) {
            if (m_bNormalOpen)
                return EBUSY;
            m_bNormalOpen = true;
        }
        oConnection.bOpen = true;
        oConnection.bLimited = dwMagic == 0;
        baOut = fnRecord(5).left(static_cast<int>(dwOutLen));
        return 0;
    }
    if (dwCode == CLOSE_CONNECTION) {
        if (oConnection.bOpen && !oConnection.bLimited)
            m_bNormalOpen = false;
        oConnection.bOpen = false;
        return 0;
    }
    if (!oConnection.bOpen)
        return EPERM;

    switch (dwCode) {
    case GET_VERSION:
        for (uint32_t dw : {kKernelVersion, 1u, 1u, 0u, 0u})
            vAppendWord(baOut, dw);
        break;
    case DEVICE_PROPERTIES:
        for (uint32_t dw : {3u, static_cast<uint32_t>(m_lDeviceNumber.load()), 0u, 0u, 0u})
            vAppendWord(baOut, dw);
        break;
    case MAX_DMA_BUFFERS:
        for (uint32_t dw : {64u, 0u, 0u, 0u, 0u})
            vAppendWord(baOut, dw);
        break;
    case REGISTRY_READ: {
        baOut = fnRecord(5);
        // An unknown key answers 0 in word 1 of the echoed record.
        const uint32_t dwValue = m_oRegistry[dwWord(baIn, 0)];
        std::memcpy(baOut.data() + 4, &dwValue, 4);
        break;
    }
    case REGISTRY_WRITE:
        m_oRegistry[dwWord(baIn, 0)] = dwWord(baIn, 1);
        baOut = fnRecord(5);
        break;
    case READ_1:
    case READ_3:
    case READ_5: {
        const uint32_t dwCommand = dwCode == READ_1 ? 1 : dwCode == READ_3 ? 3 : 5;
        // A data read of the failing EEPROM word is refused by the device.
        if (dwCommand == 5 && dwWord(baIn, 0) == CFG_VPD_DATA && m_lEepromReadError >= 0 &&
            ((m_oConfig[CFG_VPD_ADDRESS] >> 16) & 0x7FFFu) / 4 == static_cast<uint32_t>(m_lEepromReadError))
            return EIO;
        baOut = fnRecord(5);
        const uint32_t dwValue = dwSingle(dwCommand, dwWord(baIn, 0), 0);
        std::memcpy(baOut.data(), &dwValue, 4);
        break;
    }
    case WRITE_2:
    case WRITE_4:
    case WRITE_6:
        // Writes produce no output.
        dwSingle(dwCode == WRITE_2 ? 2 : dwCode == WRITE_4 ? 4 : 6, dwWord(baIn, 0), dwWord(baIn, 1));
        break;
    case LIST_GEN1:
    case LIST_GEN2: {
        // The record, then the command, offset and data lists.
        const uint32_t dwCount = dwWord(baIn, 6);
        // The 64-bit product keeps a huge count from wrapping into a matching size.
        if (baIn.size() != 40 + static_cast<int64_t>(dwCount) * 12)
            return EINVAL;
        const char* pcLists = baIn.constData() + 40;
        baOut.resize(static_cast<int>(dwCount * 4));
        auto* pdwOut = reinterpret_cast<uint32_t*>(baOut.data());
        for (uint32_t i = 0; i < dwCount; ++i) {
            uint32_t dwCommand, dwOffset, dwData;
            std::memcpy(&dwCommand, pcLists + i * 4, 4);
            std::memcpy(&dwOffset, pcLists + (dwCount + i) * 4, 4);
            std::memcpy(&dwData, pcLists + (2 * dwCount + i) * 4, 4);
            pdwOut[i] = dwSingle(dwCommand, dwOffset, dwData);
        }
        break;
    }
    case EEPROM_WRITE_ENABLE_1:
    case EEPROM_WRITE_ENABLE_2:
        // Each operation has its own switch; only the one of the card's
        // interface generation opens the EEPROM.
        m_abWriteEnabled[dwCode == EEPROM_WRITE_ENABLE_1 ? 0 : 1] = dwWord(baIn, 0) != 0;
        break;
    case TRANSFER_TO_CARD:
        vAppendWord(baOut, static_cast<uint32_t>(baIn.size()));
        break;
    case TRANSFER_FROM_CARD:
        // Answers with at most 0x3C00000 bytes of 0x5A.
        baOut = QByteArray(static_cast<int>(qMin<uint32_t>(dwOutLen, 0x3C00000u)), '\x5A');
        break;
    case EVENT_INIT:
    case DMA_READ_STATUS:
    case DMA_GET_CONT_BUFFER:
        // Limited connections get EPERM for event and DMA codes.
        if (oConnection.bLimited)
            return EPERM;
        baOut = QByteArray(40, '\0');
        break;
    case DMA_CONFIG:
    case DMA_STOP:
    case DMA_CLEAR:
    case DMA_SET_BUFFER:
    case DMA_SET_POS:
    case DMA_START:
        if (oConnection.bLimited)
            return EPERM;
        break;
    default:
        return EINVAL;
    }
    // Output is never longer than dwOutLen.
    if (static_cast<uint32_t>(baOut.size()) > dwOutLen)
        baOut.truncate(static_cast<int>(dwOutLen));
    return 0;
}

void SimKernelDevice::vInstall(SimCard& oCard)
{
    const SimCardSpec& oSpec = oCard.oSpec();
    // Only real (non-demo) cards of series 3 to 6 get a kernel device.
    if (oSpec.eKind != SimCardSpec::CARD || oSpec.bDemo || oSpec.lSeries() < 3 || oSpec.lSeries() > 6)
        return;
    auto poDevice = std::make_shared<SimKernelDevice>(oSpec);
    SimKernelServer::vAttach(&oCard, poDevice);

    SimRegisterHook oHandle;
    // Each read of 200131 opens a new connection through the server and answers its descriptor.
    oHandle.fnRead = [poDevice](SimCard&, int64_t& llValue, SimError& oError) -> uint32_t {
        const int lFd = SimKernelServer::lConnect(poDevice);
        if (lFd < 0)
            return oError.dwSet(SimErr::NOT_SUPPORTED, 200131, 0,
                                QStringLiteral("Register 200131: no connection to the kernel device"));
        llValue = lFd;
        return SimErr::OK;
    };
    oCard.vSetHook(200131, oHandle);

    for (int32_t lRegister : g_alRegister) {
        int64_t llValue = 0;
        // A value given by the scenario wins. A register that is not given and belongs to an
        // unfitted part is removed. Otherwise the register is defined and hooked, so every read
        // re-reads the EEPROM record.
        if (oSpec.oRegisters.contains(lRegister) || !poDevice->bFirmwareRegister(lRegister, llValue)) {
            if (!oSpec.oRegisters.contains(lRegister))
                oCard.vRemove(lRegister);
            continue;
        }
        oCard.vDefine(lRegister, llValue);
        SimRegisterHook oVersion;
        oVersion.fnRead = [poDevice, lRegister](SimCard&, int64_t& llOut, SimError&) -> uint32_t {
            poDevice->bFirmwareRegister(lRegister, llOut);
            return SimErr::OK;
        };
        oCard.vSetHook(lRegister, oVersion);
    }
    // The board revision is defined unless the scenario sets 210020.
    if (!oSpec.oRegisters.contains(210020))
        oCard.vDefine(210020, poDevice->llBoardRevision());
}
