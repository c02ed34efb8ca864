#include "control/firmware/update/CFwUpgrade.h"

#include "control/firmware/format/FirmwareError.h"

#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/driver/CKernelHandleLinux.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/legacy/EEPromFirmwareRecord.h"
#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"
#include "control/firmware/update/CFwUpgradeThread.h"
#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"
#include "control/firmware/update/CyrFirmwareUpdate.h"
#include "control/firmware/update/EonFirmwareUpdate.h"
#include "control/firmware/update/FirmwareComponent.h"
#include "control/firmware/update/FirmwareManualCheck.h"
#include "control/firmware/update/FirmwareUpdateThread.h"
#include "control/firmware/update/FynFirmwareUpdate.h"

namespace {

const QString g_sPressStart = QStringLiteral("<b><H3>Press Start button to do the update ...</H3></b>");

} // namespace

CFwUpgrade::CFwUpgrade(CardInfo* pstCard, const QString& sFirmwarePath, QWidget* poParent, Qt::WindowFlags oFlags)
    : CJob(pstCard, false, poParent, oFlags), m_sFirmwarePath(sFirmwarePath)
{
    const QString sName =
        pstCard ? CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber) : QString();
    setWindowTitle(QStringLiteral("Firmware Upgrade ") + sName);
    m_poText->setText(QStringLiteral("Press start button to start the upgrade process"));

    if (pstCard && g_oVdaq.hOpen)
        m_hDrv = g_oVdaq.hOpen(pstCard->pszDeviceName);
    if (!m_hDrv) {
        m_poLog->append(QStringLiteral("<b><H3>Could not open card...</H3></b>"));
        m_poButtonStart->setEnabled(false);
        return;
    }

    auto fnMessage = [this](const QString& sTitle, const QString& sText) {
        QMessageBox::critical(this, sTitle, sText);
    };
    switch (pstCard->lSeries()) {
    case 3:
    case 4:
    case 5:
    case 6:
        vSetUpLegacy(pstCard);
        return;
    case 7:
    case 8:
        m_poUpdater = std::make_unique<CyrFirmwareUpdate>(&m_hDrv, pstCard, sFirmwarePath, fnMessage);
        break;
    case 9:
        m_poUpdater = std::make_unique<EonFirmwareUpdate>(&m_hDrv, pstCard, sFirmwarePath, fnMessage);
        break;
    case 10:
        m_poUpdater = std::make_unique<FynFirmwareUpdate>(&m_hDrv, pstCard, sFirmwarePath, fnMessage);
        break;
    default:
        break;
    }
    if (!m_poUpdater) {
        m_poButtonStart->setEnabled(false);
        vCloseCard();
        return;
    }
    connect(m_poUpdater.get(), &FirmwareUpdateBase::sigStartWriteFirmware, this, &CFwUpgrade::slStart);
    m_poLog->append(m_poUpdater->statusText());

    // Versions that could not be read count as 0, so every file found is
    // offered; the unread blocks are left on the card by the update.
    const auto* poSeries = static_cast<CurrentSeriesFirmwareUpdate*>(m_poUpdater.get());
    if (poSeries->dwReadResult() != 0) {
        const VdaqErrorInfo oError = oVdaqErrorInfo(m_hDrv);
        m_poLog->append(QStringLiteral("<font color=red>The firmware information of the card could not be read "
                                       "completely (error 0x%1: %2).</font>")
                            .arg(poSeries->dwReadResult(), 0, 16)
                            .arg(oError.sText.toHtmlEscaped()));
    }
    if (m_poUpdater->needsUpdate()) {
        m_poLog->append(g_sPressStart);
        return;
    }
    m_poLog->append(QStringLiteral("<b><H3>Firmware is up to date. No update needed.</H3></b>"));
    m_poButtonStart->setEnabled(false);
    vCloseCard();
}

CFwUpgrade::~CFwUpgrade()
{
    vDeleteThread();
    // The programming object uses the channel: it goes first.
    m_poLegacy.reset();
    m_poKernel.reset();
    vCloseCard();
}

void CFwUpgrade::vSetUpLegacy(CardInfo* pstCard)
{
    m_poKernel.reset(
        vdaqctrlcenter::CKernelHandleLinux::poForOpenCard(m_hDrv, CardSeries::lKernelGeneration(pstCard->lSeries())));
    m_poLegacy = std::make_unique<LegacyFirmwareUpgrade>(m_poKernel.get(), pstCard->lFwConfig);
    m_poLegacy->vSetCardType(pstCard->lCardType, static_cast<uint32_t>(pstCard->lFeatures),
                             static_cast<uint32_t>(pstCard->lFunctionType));
    m_poLegacy->vSetFirmwarePath(m_sFirmwarePath);
    if (!m_poLegacy->bReady()) {
        // A chain that cannot be read offers no programming.
        m_poLog->append(QStringLiteral("<b>%1</b>").arg(m_poLegacy->sMessage().toHtmlEscaped()));
        m_poLegacy.reset();
        m_poButtonStart->setEnabled(false);
        vCloseCard();
        return;
    }
    // A ready object may still carry a notice (an empty Control).
    if (m_poLegacy->bHasMessage())
        m_poLog->append(QStringLiteral("<b>%1</b>").arg(m_poLegacy->sMessage().toHtmlEscaped()));
    m_poLog->append(QStringLiteral("<b><H3>Current Status:</H3></b>"));
    QString sStatus;
    const bool bNeeded = m_poLegacy->bStatusText(sStatus, true);
    m_poLog->append(QStringLiteral("<pre>%1</pre>").arg(sStatus.toHtmlEscaped()));
    if (!bNeeded) {
        if (EEPromFirmwareRecord::bDriverUpToDate(*pstCard, *m_poLegacy)) {
            m_poLog->append(QStringLiteral("<b><H3>No firmware update needed ...</H3></b>"));
            m_poButtonStart->setEnabled(false);
            vCloseCard();
            return;
        }
        m_poLog->append(QStringLiteral("<b>The EEprom needs to be updated!</b>"));
    }
    m_poLog->append(g_sPressStart);
}

void CFwUpgrade::vCloseCard()
{
    if (m_hDrv && g_oVdaq.vClose)
        g_oVdaq.vClose(m_hDrv);
    m_hDrv = 0;
}

void CFwUpgrade::slStart()
{
    if (m_bRunning || (!m_poUpdater && !m_poLegacy))
        return;
    m_bUpdateStarted = true;
    if (!m_hDrv && m_pstCard && g_oVdaq.hOpen)
        m_hDrv = g_oVdaq.hOpen(m_pstCard->pszDeviceName);
    if (!m_hDrv) {
        m_poLog->append(QStringLiteral("<b><H3>Could not open card...</H3></b>"));
        return;
    }
    if (m_poLegacy) {
        poReplaceThread<CFwUpgradeThread>(m_poLegacy.get(), m_poKernel.get(), m_hDrv);
    } else {
        auto* poWorker = poReplaceThread<FirmwareUpdateThread>(m_poUpdater.get(), m_hDrv);
        connect(poWorker, &FirmwareUpdateThread::sigPrintMessage, m_poLog, &QTextEdit::append);
    }

    m_poLog->clear();
    m_poLog->append(QStringLiteral("<b><H3>Firmware update started...</H3></b>"));
    m_poLog->append(QStringLiteral(
        "The firmware update may need a couple of minutes. Please do not abort the update and do not switch the PC "
        "off while the update is running. If the update fails the firmware of the card may be corrupted and the "
        "card may not run any longer! It is not possible to cancel or quit the running update."));
    m_bAbortable = false;
    m_poLog->setFontFamily(QStringLiteral("Courier"));
    CJob::slStart();
    m_poButtonCancel->setEnabled(false);
    m_poButtonQuit->setEnabled(false);
}

void CFwUpgrade::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (!pstJobInfo->bDone) {
        if (pstJobInfo->pData)
            m_poLog->append(
                QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(static_cast<const char*>(pstJobInfo->pData))));
        return;
    }
    // The legacy worker's final text (error texts of the update, the EEPROM
    // outcome, the cold-start request) travels with its final report.
    const auto* poLegacyWorker = qobject_cast<const CFwUpgradeThread*>(poThread());
    vFinalReport(pstJobInfo->dwValue, poLegacyWorker ? poLegacyWorker->sFinalText() : QString());
}

void CFwUpgrade::vFinalReport(uint32_t dwResult, const QString& sPayload)
{
    m_poLog->setFontFamily(m_strLogFont);
    const QString sPayloadHtml = sPayload.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    switch (dwResult) {
    case 0:
        m_poLog->append(QStringLiteral("<b>Finished sucessfully </b>"));
        if (!sPayload.isEmpty())
            m_poLog->append(QStringLiteral("<b>%1</b>").arg(sPayloadHtml));
        break;
    case FWU_ERR_MIN_DRIVER:
    case FWU_ERR_MIN_CONTROL:
        m_poLog->append(FirmwareUpdateBase::minimumCheckText(dwResult));
        break;
    default:
        m_poLog->append(QStringLiteral("<b>Update of one or more devices failed:</b>"));
        if (!sPayload.isEmpty())
            m_poLog->append(QStringLiteral("<b>%1</b>").arg(sPayloadHtml));
        else
            m_poLog->append(QStringLiteral("<b><font color=red>Error occurred (0x%1)</font></b>")
                                .arg(QString::number(dwResult, 16).toUpper()));
        break;
    }
    m_poButtonQuit->setEnabled(true);
    // After the base has made the dialog idle: Start stays off when nothing
    // is left to write, so that a finished update is not repeated.
    QMetaObject::invokeMethod(
        this,
        [this, dwResult] {
            m_poButtonStart->setEnabled(m_poUpdater && m_poUpdater->needsUpdate());
            // The older series ask for a cold start in the log when they need one.
            if (dwResult == 0 && m_poUpdater)
                QMessageBox::information(this, QStringLiteral("Power cycle needed"),
                                         QStringLiteral("Please turn the system off and on to load the new firmware."));
        },
        Qt::QueuedConnection);
}

void CFwUpgrade::slQuit()
{
    if (m_bRunning)
        return;
    CJob::slQuit();
    if (!m_bUpdateStarted)
        vCloseCard();
}

void CFwUpgrade::keyPressEvent(QKeyEvent* poEvent)
{
    if (poEvent->key() == Qt::Key_D && poEvent->modifiers() == (Qt::ControlModifier | Qt::AltModifier)) {
        poEvent->accept();
        if (m_poUpdater && !m_bRunning)
            slManualSelection();
        return;
    }
    CJob::keyPressEvent(poEvent);
}

void CFwUpgrade::slManualSelection()
{
    if (!m_poUpdater || m_bRunning)
        return;
    if (QMessageBox::warning(this, QStringLiteral("Manual Firmware Selection"),
                             QStringLiteral("It is not recommended to select firmware files manually to upgrade your "
                                            "Veltrona device.\n\nDo you really want to select a firmware file "
                                            "manually ?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const QString sPath = QFileDialog::getOpenFileName(this, QStringLiteral("Select Firmware File"), m_sFirmwarePath,
                                                       QStringLiteral("Veltrona Firmware (*.sfw)"));
    if (sPath.isEmpty())
        return;
    if (FirmwareManualCheck::bConfirm(this, *m_poUpdater, sPath))
        emit m_poUpdater->sigStartWriteFirmware();
}
