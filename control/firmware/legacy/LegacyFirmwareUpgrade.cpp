#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"

#include "control/core/CardSeries.h"

#include <QFile>
#include <QThread>
#include <cstring>
#include <iterator>

#include "control/driver/CKernelHandleBase.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/format/FirmwareImage.h"

namespace {

constexpr uint32_t OP_READ_BRIDGE = 1;
constexpr uint32_t OP_WRITE_BRIDGE = 2;
constexpr uint32_t OP_READ_CARD = 3;
constexpr uint32_t REG_BRIDGE_CONTROL = 108;

constexpr LegacyFirmwareUpgrade::ComponentInfo g_aoComponents[] = {
    {"Control", "Control:   ", ISP_POS_CONTROL, ISP_POS_CONFIG_MEMORY},
    {"Clock", "Clock:     ", ISP_POS_CLOCK, ISP_POS_CLOCK},
    {"Module A", "Module A:  ", ISP_POS_MODULE_A, ISP_POS_MODULE_A},
    {"Module B", "Module B:  ", ISP_POS_MODULE_B, ISP_POS_MODULE_B},
    {"Extra Module", "Mod Extra: ", ISP_POS_EXTENSION, ISP_POS_EXTENSION},
};

struct ModuleType
{
    uint32_t dwFamily;
    uint32_t dwType;
};

constexpr ModuleType g_aoModuleTypes[] = {
    {0x20, 220}, {0x21, 221}, {0x30, 230}, {0x31, 231}, {0x32, 232}, {0x40, 240}, {0x41, 241}, {0x46, 246},
    {0x47, 247}, {0x48, 248}, {0x49, 249}, {0x60, 260}, {0x61, 261}, {0x70, 270}, {0x72, 272},
};

// Position of a device code on the card; modules take A, then B.
struct PositionRule
{
    uint32_t dwCode;
    int32_t lPosition; // ISP_POS_MODULE_A for every module device
};

constexpr PositionRule g_aoPositionRules[] = {
    {10, ISP_POS_MODULE_A},   {11, ISP_POS_MODULE_A},      {12, ISP_POS_MODULE_A},  {70, ISP_POS_MODULE_A},
    {71, ISP_POS_MODULE_A},   {80, ISP_POS_MODULE_A},      {81, ISP_POS_MODULE_A},  {90, ISP_POS_MODULE_A},
    {20, ISP_POS_CONTROL},    {30, ISP_POS_CLOCK},         {31, ISP_POS_EXTENSION}, {32, ISP_POS_EXTENSION},
    {50, ISP_POS_CLOCK_CHIP}, {60, ISP_POS_CONFIG_MEMORY},
};

QString sTypeVersion(uint32_t dw)
{
    return QStringLiteral("%1.%2").arg(dw >> 24).arg((dw >> 16) & 0xFF, 2, 10, QLatin1Char('0'));
}

QString sFullVersion(uint32_t dw)
{
    return QStringLiteral("%1.%2-%3")
        .arg(dw >> 24)
        .arg((dw >> 16) & 0xFF, 2, 10, QLatin1Char('0'))
        .arg((dw >> 8) & 0xFF, 2, 10, QLatin1Char('0'));
}

QString sChannelError(uint32_t dwError)
{
    return QStringLiteral("The kernel channel to the card failed: %1 (error %2).")
        .arg(QString::fromLocal8Bit(std::strerror(static_cast<int>(dwError))))
        .arg(dwError);
}

QString sErrorText(uint32_t dwCode)
{
    char szText[64];
    return QString::fromLatin1(firmwareErrorText(szText, sizeof(szText), dwCode));
}

} // namespace

const LegacyFirmwareUpgrade::ComponentInfo& LegacyFirmwareUpgrade::oComponent(int lComponent)
{
    return g_aoComponents[lComponent];
}

LegacyFirmwareUpgrade::LegacyFirmwareUpgrade(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lBoardRevision,
                                             uint32_t* pdwSignature)
    : m_poKernel(poKernel)
{
    for (uint32_t& dw : m_adwCurrent)
        dw = IspChain::kNoVersion;
    for (uint32_t& dw : m_adwNew)
        dw = IspChain::kNoVersion;
    if (pdwSignature)
        *pdwSignature = m_dwSignature;
    if (!poKernel || !poKernel->GetKernelConnection() || poKernel->GetKernelConnection()->hDevice <= 0) {
        vFail(QStringLiteral("No connection to the card's kernel driver."));
        return;
    }

    // Resetting the JTAG interface disturbs the bridge's configuration:
    // keep it and write it back. Nothing is written back unless every value
    // was read.
    uint32_t dwError = 0;
    auto fnRead = [&](uint32_t dwCommand, uint32_t dwOffset) {
        uint32_t dwValue = 0;
        if (dwError == 0)
            dwError = poKernel->KernelReadSingle(dwCommand, dwOffset, dwValue);
        return dwValue;
    };
    auto fnWrite = [&](uint32_t dwOffset, uint32_t dwValue) {
        if (dwError == 0)
            dwError = poKernel->KernelWriteSingle(OP_WRITE_BRIDGE, dwOffset, dwValue);
    };
    uint32_t adwLow[12];
    uint32_t adwHigh[6];
    for (uint32_t i = 0; i < 12; ++i)
        adwLow[i] = fnRead(OP_READ_BRIDGE, i * 4);
    for (uint32_t i = 0; i < 6; ++i)
        adwHigh[i] = fnRead(OP_READ_BRIDGE, 240 + i * 4);
    const uint32_t a = fnRead(OP_READ_BRIDGE, REG_BRIDGE_CONTROL);
    fnWrite(REG_BRIDGE_CONTROL, a | (1u << 30));
    fnWrite(REG_BRIDGE_CONTROL, a);
    fnWrite(REG_BRIDGE_CONTROL, a | (1u << 29));
    if (dwError == 0)
        QThread::msleep(10);
    fnWrite(REG_BRIDGE_CONTROL, a);
    for (uint32_t i = 0; i < 12; ++i)
        fnWrite(i * 4, adwLow[i]);
    for (uint32_t i = 0; i < 6; ++i)
        fnWrite(240 + i * 4, adwHigh[i]);

    const uint32_t dwSignatureBits = (fnRead(OP_READ_CARD, IspJtagInterface::REG_ISP_JTAG) >> 6) & 0x3F;
    if (dwError != 0) {
        vFail(sChannelError(dwError));
        return;
    }
    int32_t lType = 0;
    if (dwSignatureBits == 0) {
        lType = IspJtagInterface::TYPE_1ST_GENERATION;
        m_dwSignature = kSignatureType2;
    } else if (dwSignatureBits == 1) {
        lType = IspJtagInterface::TYPE_2ND_GENERATION;
        m_dwSignature = kSignatureType3;
    } else {
        m_dwSignature = kSignatureInvalid;
        if (pdwSignature)
            *pdwSignature = m_dwSignature;
        vFail(QStringLiteral("Invalid Config Signature found."));
        return;
    }
    if (pdwSignature)
        *pdwSignature = m_dwSignature;

    m_poChain = std::make_unique<IspChain>(poKernel, lType, lBoardRevision);
    if (m_poChain->lScan(IspChain::kMaxDevices) == 0) {
        if (m_poChain->dwChannelError() != 0) {
            vFail(sChannelError(m_poChain->dwChannelError()));
            return;
        }
        vFail(QStringLiteral("ISP chain isn't continuous. Check empty module slots for connections."));
        return;
    }
    int lModules = 0;
    for (int32_t i = 0; i < m_poChain->lCount(); ++i) {
        IspChainMember& oMember = m_poChain->oMember(i);
        const PositionRule* poRule = nullptr;
        for (const PositionRule& oRule : g_aoPositionRules) {
            if (oRule.dwCode == oMember.dwCode)
                poRule = &oRule;
        }
        if (!poRule) {
            vFail(QStringLiteral("unknown device type found in ISP chain, please update the program"));
            return;
        }
        oMember.lPosition = poRule->lPosition;
        if (poRule->lPosition == ISP_POS_MODULE_A) {
            // A third module device has no place on the card.
            oMember.lPosition = lModules == 0 ? ISP_POS_MODULE_A : lModules == 1 ? ISP_POS_MODULE_B : ISP_POS_NONE;
            ++lModules;
        }
        switch (oMember.lPosition) {
        case ISP_POS_CONTROL:
            m_abPresent[CONTROL] = true;
            break;
        case ISP_POS_CLOCK:
            m_abPresent[CLOCK] = true;
            break;
        case ISP_POS_MODULE_A:
            m_abPresent[MODULE_A] = true;
            break;
        case ISP_POS_MODULE_B:
            m_abPresent[MODULE_B] = true;
            break;
        case ISP_POS_EXTENSION:
            m_abPresent[EXTRA] = true;
            break;
        case ISP_POS_CONFIG_MEMORY:
            m_bConfigMemoryPresent = true;
            break;
        default:
            break;
        }
    }
    for (int c = 0; c < COMPONENTS; ++c) {
        if (!m_abPresent[c])
            continue;
        m_adwCurrent[c] = m_adwNew[c] = m_poChain->dwReadDeviceVersion(g_aoComponents[c].lReadPosition);
        if (m_poChain->dwChannelError() != 0) {
            vFail(sChannelError(m_poChain->dwChannelError()));
            return;
        }
        m_abVerified[c] = m_adwCurrent[c] != IspChain::kNoVersion;
    }
    // An empty Control is a notice, not a stop: the fitting file is offered.
    if (m_abPresent[CONTROL] && m_adwCurrent[CONTROL] == IspChain::kNoVersion)
        m_sMessage = QStringLiteral("The firmware of the card seems to be empty");
    m_bReady = true;
}

LegacyFirmwareUpgrade::~LegacyFirmwareUpgrade() = default;

void LegacyFirmwareUpgrade::vFail(const QString& sText)
{
    // Several components may fail in one run: each keeps its line.
    m_sMessage = m_bFailed ? m_sMessage + QLatin1Char('\n') + sText : sText;
    m_bFailed = true;
}

void LegacyFirmwareUpgrade::vSetCardType(int32_t lCardType, uint32_t dwFeatures, uint32_t dwFunctionType)
{
    m_lCardType = lCardType;
    m_dwFeatures = dwFeatures;
    m_dwFunctionType = dwFunctionType;
}

void LegacyFirmwareUpgrade::vSetNew(int lComponent, uint32_t dwWord, const QString& sPath)
{
    m_adwNew[lComponent] = dwWord;
    m_asNewPath[lComponent] = sPath;
}

uint32_t LegacyFirmwareUpgrade::dwFirmwareType(int lComponent) const
{
    const int32_t lSeries = CardSeries::lSeries(m_lCardType);
    const bool bBex = lSeries == 5 || lSeries == 6;
    const uint32_t dwFamily = (static_cast<uint32_t>(m_lCardType) >> 8) & 0xFF;
    const uint32_t dwModel = static_cast<uint32_t>(m_lCardType) & 0xFFFF;
    switch (lComponent) {
    case CONTROL:
        return bBex ? 13 : 3;
    case CLOCK:
        return 2;
    case EXTRA:
        if (m_dwFeatures & 0x20)
            return bBex ? 110 : 100;
        if (m_dwFeatures & 0x40)
            return bBex ? 111 : 101;
        return 0;
    default:
        break;
    }
    if (dwModel == 0x3031 || dwModel == 0x3033)
        return 330;
    if (dwModel == 0x4028 || dwModel == 0x4038)
        return lComponent == MODULE_A ? 270 : 240;
    if (dwFamily == 0x30 && (m_dwFeatures & 0x800))
        return 430;
    for (const ModuleType& oType : g_aoModuleTypes) {
        if (oType.dwFamily == dwFamily)
            return oType.dwType;
    }
    return 0;
}

int32_t LegacyFirmwareUpgrade::lDeviceAt(int lComponent) const
{
    const int32_t lIndex = m_poChain ? m_poChain->lIndexOf(g_aoComponents[lComponent].lProgramPosition) : -1;
    return lIndex < 0 ? -1 : static_cast<int32_t>(m_poChain->oMember(lIndex).dwCode);
}

bool LegacyFirmwareUpgrade::bStatusText(QString& sText, bool bSearch)
{
    bool bNeeded = false;
    sText = QStringLiteral("Firmware version Status:\n");
    for (int c = 0; c < COMPONENTS; ++c) {
        if (!m_abPresent[c])
            continue;
        if (bSearch && !m_sFolder.isEmpty()) {
            LegacyFirmwareMatch oMatch;
            if (bBlank(c)) {
                // A blank device tells no type or customer code: the file is
                // found by the device it was made for.
                oMatch = FirmwareFileSearch::findLegacyForDevice(m_sFolder, dwFirmwareType(c), m_dwFunctionType,
                                                                 static_cast<uint32_t>(lDeviceAt(c)));
                if (oMatch.sPath.isEmpty())
                    oMatch.dwVersionWord = IspChain::kNoVersion;
            } else {
                oMatch =
                    FirmwareFileSearch::findLegacy(m_sFolder, dwFirmwareType(c), m_dwFunctionType, m_adwCurrent[c]);
            }
            vSetNew(c, oMatch.dwVersionWord, oMatch.dwVersionWord != m_adwCurrent[c] ? oMatch.sPath : QString());
        }
        const bool bUpdate = bBlank(c) || m_adwNew[c] != m_adwCurrent[c];
        bNeeded = bNeeded || bUpdate;
        sText += QLatin1String(g_aoComponents[c].szLabel) +
                 QStringLiteral("\t[current %1]   [new %2]  [%3]\n")
                     .arg(sFullVersion(m_adwCurrent[c]), sFullVersion(m_adwNew[c]),
                          bUpdate ? QStringLiteral("Update needed") : QStringLiteral("Up to date"));
    }
    return bNeeded;
}

bool LegacyFirmwareUpgrade::bUpdate(bool& bReloadedChanged, LegacyProgress* poProgress, IspProgressFunction fnProgress,
                                    bool bForce)
{
    bReloadedChanged = false;
    if (m_lCardType == 0) {
        vFail(QStringLiteral("fatal internal error: CardType not set"));
        return false;
    }
    if (m_sFolder.isEmpty()) {
        vFail(QStringLiteral("fatal internal error: FirmwarePath not set"));
        return false;
    }
    if (!m_bReady || !m_poChain)
        return false;
    if ((m_abPresent[MODULE_A] || m_abPresent[MODULE_B]) && dwFirmwareType(MODULE_A) == 0) {
        vFail(QStringLiteral("fatal internal error: family not supported yet"));
        return false;
    }
    // A notice of construction is not an error of this run.
    if (!m_bFailed)
        m_sMessage = QLatin1String(kNoError);

    bool bResult = true;
    FirmwareImage* apoImages[COMPONENTS] = {};
    auto fnRelease = [&apoImages]() {
        for (FirmwareImage*& poImage : apoImages)
            freeFirmwareImage(poImage);
    };
    for (int c = 0; c < COMPONENTS; ++c) {
        if (!m_abPresent[c] || (!bForce && !bBlank(c) && m_adwNew[c] == m_adwCurrent[c]))
            continue;
        QString sPath = m_asNewPath[c];
        if (sPath.isEmpty() && m_adwNew[c] != IspChain::kNoVersion)
            sPath = FirmwareFileSearch::legacyFilePath(m_sFolder, dwFirmwareType(c), m_dwFunctionType, m_adwNew[c]);
        if (sPath.isEmpty() && bBlank(c)) {
            // Nothing to write: the run cannot end well, the others still go on.
            vFail(QStringLiteral("Firmware %1 is empty and no fitting file was found in %2")
                      .arg(QLatin1String(g_aoComponents[c].szName), m_sFolder));
            bResult = false;
            continue;
        }
        const uint32_t dwLoad = sPath.isEmpty() ? static_cast<uint32_t>(FW_ERR_FILE_NOT_FOUND)
                                                : loadFirmwareImage(QFile::encodeName(sPath).constData(), apoImages[c]);
        if (dwLoad != 0) {
            vFail(QStringLiteral("Loading of firmware %1\nproduced error %2 (%3)")
                      .arg(sPath)
                      .arg(dwLoad)
                      .arg(sErrorText(dwLoad)));
            fnRelease();
            return false;
        }
    }

    // Every file is checked against the device it goes to and the firmware
    // type this card needs before the first device is touched.
    bool bFilesFit = true;
    for (int c = 0; c < COMPONENTS; ++c) {
        if (!apoImages[c])
            continue;
        const uint32_t* pdwTarget = findFirmwareItem(apoImages[c], FW_TAG_TARGET_DEVICE);
        const uint32_t* pdwType = findFirmwareItem(apoImages[c], FW_TAG_FIRMWARE_TYPE);
        const uint32_t dwTarget = pdwTarget ? *pdwTarget : 0;
        const uint32_t dwType = pdwType ? *pdwType : 0;
        const int32_t lDevice = lDeviceAt(c);
        if (dwType != dwFirmwareType(c) || lDevice < 0 || dwTarget != static_cast<uint32_t>(lDevice)) {
            vFail(QStringLiteral("Firmware %1: the file is made for firmware type %2 on device %3; this card needs "
                                 "type %4 on device %5 (%6)")
                      .arg(QLatin1String(g_aoComponents[c].szName))
                      .arg(dwType)
                      .arg(dwTarget)
                      .arg(dwFirmwareType(c))
                      .arg(lDevice)
                      .arg(QLatin1String(IspDeviceTable::szName(static_cast<uint32_t>(lDevice < 0 ? 0 : lDevice)))));
            bFilesFit = false;
        }
    }
    if (!bFilesFit) {
        fnRelease();
        return false;
    }

    IspProgrammer oProgrammer(*m_poChain);
    for (int c = 0; c < COMPONENTS; ++c) {
        FirmwareImage* poImage = apoImages[c];
        if (!poImage)
            continue;
        const ComponentInfo& oInfo = g_aoComponents[c];
        if (poProgress)
            poProgress->sText = QStringLiteral("Writing %1 ...").arg(QLatin1String(oInfo.szName));
        // From the first record on the device may be erased or half written.
        m_abVerified[c] = false;
        const uint32_t dwProgram = oProgrammer.dwProgramDevice(poImage, oInfo.lProgramPosition, poImage->pRecordsA,
                                                               poImage->dwRecordsA, false, poProgress, fnProgress);
        if (dwProgram != 0) {
            QString sText = QStringLiteral("Programming of Firmware for %1\nproduced error %2 (%3)")
                                .arg(QLatin1String(oInfo.szName))
                                .arg(dwProgram)
                                .arg(sErrorText(dwProgram));
            const int32_t lIndex = m_poChain->lIndexOf(oInfo.lProgramPosition);
            if (lIndex >= 0)
                sText += QStringLiteral("\ndevice %1 (%2)")
                             .arg(lIndex)
                             .arg(QLatin1String(IspDeviceTable::szName(m_poChain->oMember(lIndex).dwCode)));
            if (oProgrammer.dwFailedRecord())
                sText += QStringLiteral(", record %1 of %2").arg(oProgrammer.dwFailedRecord()).arg(poImage->dwRecordsA);
            vFail(sText);
            bResult = false;
            // What the device holds now, so that the next status shows it.
            m_adwCurrent[c] = m_poChain->dwReadDeviceVersion(oInfo.lProgramPosition);
            continue;
        }
        QThread::msleep(static_cast<unsigned long>(m_lSettleMs));
        const uint32_t dwExpected = m_adwNew[c];
        const uint32_t dwReloaded = m_poChain->dwReadDeviceVersion(oInfo.lProgramPosition);
        m_adwCurrent[c] = dwReloaded;
        if (dwReloaded != dwExpected) {
            vFail(QStringLiteral("Firmware %1: Reloaded firmware version does not match the expected one:\n"
                                 "[Programmed: %2]   [Reloaded: %3]")
                      .arg(QLatin1String(oInfo.szName), sTypeVersion(dwExpected), sTypeVersion(dwReloaded)));
            bResult = false;
            continue;
        }
        if (c == CONTROL) {
            QThread::msleep(static_cast<unsigned long>(m_lSettleMs));
            if (m_poChain->dwReadDeviceVersion(ISP_POS_CONTROL) != dwReloaded)
                bReloadedChanged = true;
        } else if (c == MODULE_A || c == MODULE_B) {
            if (m_poChain->dwReadDeviceVersion(oInfo.lProgramPosition) != dwReloaded)
                bReloadedChanged = true;
        }
        m_adwCurrent[c] = m_adwNew[c];
        m_abVerified[c] = true;
    }
    fnRelease();
    // No run ends well while a component is blank or unverified.
    for (int c = 0; c < COMPONENTS; ++c) {
        if (m_abPresent[c] && !m_abVerified[c] && bResult) {
            vFail(QStringLiteral("Firmware %1 is empty or could not be verified")
                      .arg(QLatin1String(g_aoComponents[c].szName)));
            bResult = false;
        }
    }
    return bResult;
}
