#include "control/firmware/CFwUpgradeThread.h"

#include <QThread>
#include <cstring>

#include "control/driver/CKernelHandleBase.h"
#include "control/firmware/CEEPromBootPLX.h"
#include "control/firmware/EEPromFirmwareRecord.h"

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

uint32_t CFwUpgradeThread::DoJob()
{
    m_sFinalText.clear();
    if (!m_poUpgrade)
        return kFailure;
    vdaqctrlcenter::CEEPromBootPLX oEEProm(m_poKernel);
    uint8_t abyImage[EEPromFirmwareRecord::kImageBytes] = {};
    uint32_t adwWords[vdaqctrlcenter::CEEPromBootPLX::kWords] = {};
    const bool bRead = oEEProm.Read(adwWords);
    std::memcpy(abyImage, adwWords, sizeof(abyImage));

    Progress oProgress;
    oProgress.poThread = this;
    bool bReloadedChanged = false;
    const bool bUpdated = m_poUpgrade->bUpdate(bReloadedChanged, &oProgress, &CFwUpgradeThread::vProgress, false);
    if (!bUpdated && bRead && EEPromFirmwareRecord::bMatches(abyImage, *m_poUpgrade)) {
        // The record already says what the card carries: leave the EEPROM alone.
        m_sFinalText = m_poUpgrade->sMessage();
        return kFailure;
    }

    SendText(0, "Writing EEProm ...");
    bool bWritten = false;
    if (bRead) {
        EEPromFirmwareRecord::vPut(abyImage, *m_poUpgrade);
        std::memcpy(adwWords, abyImage, sizeof(abyImage));
        QThread::msleep(static_cast<unsigned long>(m_lSettleMs));
        const uint32_t dwSignature = m_poUpgrade->dwSignature();
        if (m_poKernel && dwSignature == LegacyFirmwareUpgrade::kSignatureType2) {
            m_poKernel->KernelEEPromWriteEnable(1);
            bWritten = oEEProm.Write(adwWords);
            m_poKernel->KernelEEPromWriteEnable(0);
        } else if (m_poKernel && dwSignature == LegacyFirmwareUpgrade::kSignatureType3) {
            m_poKernel->KernelEEPromWriteEnable2(1);
            bWritten = oEEProm.Write(adwWords);
            m_poKernel->KernelEEPromWriteEnable2(0);
        }
    }

    QStringList asFinal;
    uint32_t dwResult = 0;
    uint32_t adwCheck[vdaqctrlcenter::CEEPromBootPLX::kWords] = {};
    if (bWritten && oEEProm.Read(adwCheck) && std::memcmp(adwCheck, abyImage, 128) == 0) {
        if (bReloadedChanged)
            asFinal << QStringLiteral("The system needs a cold start to load the firmware properly. Please do not "
                                      "just reboot, the system MUST be switched off completely!");
    } else {
        asFinal << QStringLiteral("EEProm update failure!");
        dwResult = kFailure;
    }
    if (!bUpdated) {
        asFinal << m_poUpgrade->sMessage();
        dwResult = kFailure;
    }
    m_sFinalText = asFinal.join(QLatin1Char('\n'));
    return dwResult;
}
