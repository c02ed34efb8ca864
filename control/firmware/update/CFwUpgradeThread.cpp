#include "control/firmware/update/CFwUpgradeThread.h"

#include <QThread>
#include <cstring>

#include "control/driver/CKernelHandleBase.h"
#include "control/firmware/legacy/CEEPromBootPLX.h"
#include "control/firmware/legacy/EEPromFirmwareRecord.h"

CFwUpgradeThread::CFwUpgradeThread(LegacyFirmwareUpgrade* poUpgrade, vdaqctrlcenter::CKernelHandleBase* poKernel,
                                   drv_handle hDrv, QObject* poParent)
    : CJobThread(poParent), m_poUpgrade(poUpgrade), m_poKernel(poKernel)
{
    m_hDrv = hDrv;
}

CFwUpgradeThread::~CFwUpgradeThread()
{
    wait();
    // The dialog owns the card handle.
    m_hDrv = 0;
}

void CFwUpgradeThread::vProgress(void* pvProgress, double dProgress)
{
    auto* poProgress = static_cast<Progress*>(pvProgress);
    // Falling progress: the next component started.
    if (dProgress < poProgress->dLast) {
        const QByteArray baText = poProgress->sText.toLatin1();
        poProgress->poThread->SendJobInfo(dProgress, 0, false, baText.constData(),
                                          static_cast<uint32_t>(baText.size() + 1), false);
    } else {
        poProgress->poThread->SendJobInfo(dProgress, 0, false, nullptr, 0, false);
    }
    poProgress->dLast = dProgress;
}

namespace {

// Runs a write of the EEPROM between its write enable and disable; every
// step's failure is named in sCause.
bool bWriteEnabled(vdaqctrlcenter::CKernelHandleBase* poKernel, vdaqctrlcenter::CEEPromBootPLX& oEEProm,
                   uint32_t* pdwWords, uint32_t (vdaqctrlcenter::CKernelHandleBase::*pfnEnable)(uint32_t),
                   QString& sCause)
{
    const uint32_t dwOn = (poKernel->*pfnEnable)(1);
    if (dwOn != 0) {
        sCause = QStringLiteral("enabling EEPROM writes failed (error %1)").arg(dwOn);
        return false;
    }
    const bool bWritten = oEEProm.Write(pdwWords);
    if (!bWritten)
        sCause = QStringLiteral("writing the EEPROM failed: %1").arg(oEEProm.sError());
    const uint32_t dwOff = (poKernel->*pfnEnable)(0);
    if (dwOff != 0 && bWritten)
        sCause = QStringLiteral("disabling EEPROM writes failed (error %1)").arg(dwOff);
    return bWritten && dwOff == 0;
}

} // namespace

uint32_t CFwUpgradeThread::DoJob()
{
    m_sFinalText.clear();
    if (!m_poUpgrade)
        return kFailure;
    vdaqctrlcenter::CEEPromBootPLX oEEProm(m_poKernel);
    uint8_t abyImage[EEPromFirmwareRecord::kImageBytes] = {};
    uint32_t adwWords[vdaqctrlcenter::CEEPromBootPLX::kWords] = {};
    // Only an image read whole and with its checksum right is ever written back.
    QString sCause;
    bool bImage = oEEProm.Read(adwWords);
    std::memcpy(abyImage, adwWords, sizeof(abyImage));
    if (!bImage) {
        sCause = QStringLiteral("reading the EEPROM failed: %1").arg(oEEProm.sError());
    } else {
        const uint8_t byExpected = vdaqctrlcenter::CEEPromBootPLX::byChecksum(abyImage);
        if (abyImage[EEPromFirmwareRecord::kChecksumByte] != byExpected) {
            bImage = false;
            sCause = QStringLiteral("the EEPROM image has a wrong checksum (0x%1, expected 0x%2)")
                         .arg(abyImage[EEPromFirmwareRecord::kChecksumByte], 2, 16, QLatin1Char('0'))
                         .arg(byExpected, 2, 16, QLatin1Char('0'));
        }
    }

    Progress oProgress;
    oProgress.poThread = this;
    bool bReloadedChanged = false;
    const bool bUpdated = m_poUpgrade->bUpdate(bReloadedChanged, &oProgress, &CFwUpgradeThread::vProgress, false);
    if (!bUpdated && bImage && EEPromFirmwareRecord::bMatches(abyImage, *m_poUpgrade)) {
        // The record already says what the card carries: leave the EEPROM alone.
        m_sFinalText = m_poUpgrade->sMessage();
        return kFailure;
    }
    SendText(0, "Writing EEProm ...");
    bool bWritten = false;
    uint8_t abyWritten[EEPromFirmwareRecord::kImageBytes] = {};
    if (bImage) {
        EEPromFirmwareRecord::vPut(abyImage, *m_poUpgrade);
        std::memcpy(abyWritten, abyImage, sizeof(abyWritten));
        std::memcpy(adwWords, abyImage, sizeof(abyImage));
        QThread::msleep(static_cast<unsigned long>(m_lSettleMs));
        const uint32_t dwSignature = m_poUpgrade->dwSignature();
        if (!m_poKernel)
            sCause = QStringLiteral("no kernel channel");
        else if (dwSignature == LegacyFirmwareUpgrade::kSignatureType2)
            bWritten = bWriteEnabled(m_poKernel, oEEProm, adwWords,
                                     &vdaqctrlcenter::CKernelHandleBase::KernelEEPromWriteEnable, sCause);
        else if (dwSignature == LegacyFirmwareUpgrade::kSignatureType3)
            bWritten = bWriteEnabled(m_poKernel, oEEProm, adwWords,
                                     &vdaqctrlcenter::CKernelHandleBase::KernelEEPromWriteEnable2, sCause);
        else
            sCause = QStringLiteral("no EEPROM write for interface signature %1").arg(dwSignature);
    }
    QStringList asFinal;
    uint32_t dwResult = 0;
    bool bVerified = false;
    if (bWritten) {
        uint32_t adwCheck[vdaqctrlcenter::CEEPromBootPLX::kWords] = {};
        if (!oEEProm.Read(adwCheck))
            sCause = QStringLiteral("reading the EEPROM back failed: %1").arg(oEEProm.sError());
        else if (std::memcmp(adwCheck, abyWritten, sizeof(abyWritten)) != 0)
            sCause = QStringLiteral("the EEPROM read back differs from the image written");
        else
            bVerified = true;
    }
    if (bVerified) {
        if (bReloadedChanged)
            asFinal << QStringLiteral("The system needs a cold start to load the firmware properly. Please do not "
                                      "just reboot, the system MUST be switched off completely!");
    } else {
        asFinal << QStringLiteral("EEProm update failure!");
        if (!sCause.isEmpty())
            asFinal << sCause;
        dwResult = kFailure;
    }
    if (!bUpdated) {
        asFinal << m_poUpgrade->sMessage();
        dwResult = kFailure;
    }
    m_sFinalText = asFinal.join(QLatin1Char('\n'));
    return dwResult;
}
