#include "control/firmware/switching/CSwitchFirmwareJob.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/switching/CDlgSwitchFirmware.h"
#include "control/firmware/update/CyrFirmwareUpdate.h"
#include "control/firmware/update/EonFirmwareUpdate.h"
#include "control/firmware/update/FirmwareComponent.h"
#include "control/firmware/update/FirmwareManualCheck.h"
#include "control/firmware/update/FirmwareUpdateBase.h"
#include "control/firmware/update/FirmwareUpdateThread.h"
#include "control/firmware/update/FynFirmwareUpdate.h"

CSwitchFirmwareJob::CSwitchFirmwareJob(CardInfo* pstCard, QWidget* poParent, Qt::WindowFlags oFlags)
    : CJob(pstCard, false, poParent, oFlags)
{
    const QString sName =
        pstCard ? CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber) : QString();
    setWindowTitle(QStringLiteral("Switch Firmware ") + sName);
    m_poText->setText(QStringLiteral("Press start to select the firmware to use"));
}

CSwitchFirmwareJob::~CSwitchFirmwareJob()
{
    vDeleteThread();
    vCloseCard();
}

void CSwitchFirmwareJob::vCloseCard()
{
    if (m_hDrv && g_oVdaq.vClose)
        g_oVdaq.vClose(m_hDrv);
    m_hDrv = 0;
}

bool CSwitchFirmwareJob::bStoreDemoCustomCode(int32_t lDemoNumber, uint32_t dwCode)
{
    const QByteArray baKey = QStringLiteral("Demo Card # %1").arg(lDemoNumber, 2, 10, QLatin1Char('0')).toLatin1();
    return DrvRegEnsureKey(baKey.constData(), false) &&
           DrvRegWriteDword(baKey.constData(), "FWCustomCode", dwCode, false);
}

void CSwitchFirmwareJob::slStart()
{
    if (m_bRunning || !m_pstCard)
        return;
    if (!m_hDrv && g_oVdaq.hOpen)
        m_hDrv = g_oVdaq.hOpen(m_pstCard->pszDeviceName);
    bool bStarted = false;
    if (m_hDrv) {
        CDlgSwitchFirmware oSelect(m_pstCard, m_hDrv, this);
        if (oSelect.exec() == QDialog::Accepted) {
            if (m_pstCard->lDemo) {
                m_bCardChanged = bStoreDemoCustomCode(m_pstCard->lDemo, static_cast<uint32_t>(oSelect.lChosenCode()));
            } else {
                bStarted = bStartWrite(oSelect.sChosenPath());
            }
        }
    }
    if (bStarted)
        return;
    // Nothing to run: the card is left alone and the job dialog goes away.
    vCloseCard();
    QTimer::singleShot(50, this, [this] { done(m_bCardChanged ? QDialog::Accepted : QDialog::Rejected); });
}

bool CSwitchFirmwareJob::bStartWrite(const QString& sPath)
{
    // Without a folder the updater finds no files of its own: only the
    // chosen file, registered by the manual check, is written.
    auto fnMessage = [this](const QString& sTitle, const QString& sText) {
        QMessageBox::critical(this, sTitle, sText);
    };
    switch (m_pstCard->lSeries()) {
    case 7:
    case 8:
        m_poUpdater = std::make_unique<CyrFirmwareUpdate>(&m_hDrv, m_pstCard, QString(), fnMessage);
        break;
    case 9:
        m_poUpdater = std::make_unique<EonFirmwareUpdate>(&m_hDrv, m_pstCard, QString(), fnMessage);
        break;
    case 10:
        m_poUpdater = std::make_unique<FynFirmwareUpdate>(&m_hDrv, m_pstCard, QString(), fnMessage);
        break;
    default:
        return false;
    }
    if (!FirmwareManualCheck::bConfirm(this, *m_poUpdater, sPath))
        return false;
    auto* poWorker = poReplaceThread<FirmwareUpdateThread>(m_poUpdater.get(), m_hDrv);
    connect(poWorker, &FirmwareUpdateThread::sigPrintMessage, m_poLog, &QTextEdit::append);
    m_poLog->clear();
    m_poLog->append(QStringLiteral("Switching firmware"));
    m_bAbortable = false;
    m_poLog->setFontFamily(QStringLiteral("Courier"));
    m_bCardChanged = true;
    CJob::slStart();
    m_poButtonCancel->setEnabled(false);
    m_poButtonQuit->setEnabled(false);
    return true;
}

void CSwitchFirmwareJob::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (!pstJobInfo->bDone)
        return;
    m_poLog->setFontFamily(m_strLogFont);
    const uint32_t dwResult = pstJobInfo->dwValue;
    const QString sPayload =
        pstJobInfo->pData ? QString::fromLatin1(static_cast<const char*>(pstJobInfo->pData)) : QString();
    switch (dwResult) {
    case 0:
        m_poLog->append(QStringLiteral("<b>Finished sucessfully </b>"));
        break;
    case FWU_ERR_MIN_DRIVER:
    case FWU_ERR_MIN_CONTROL:
        m_poLog->append(FirmwareUpdateBase::minimumCheckText(dwResult));
        break;
    default:
        if (sPayload.isEmpty())
            m_poLog->append(QStringLiteral("<b><font color=red>Error occurred (0x%1)</font></b>")
                                .arg(QString::number(dwResult, 16).toUpper()));
        m_poLog->append(QStringLiteral("<b>Update of one or more devices failed:</b>"));
        m_poLog->append(sPayload);
        break;
    }
    m_poButtonQuit->setEnabled(true);
    // After the base has made the dialog idle: a switch is not repeated from
    // here, a new choice starts with the command again.
    QMetaObject::invokeMethod(
        this,
        [this, dwResult] {
            m_poButtonStart->setEnabled(false);
            vCloseCard();
            if (dwResult == 0 && m_pstCard && CardSeries::bNewer(m_pstCard->lSeries()))
                QMessageBox::information(this, QStringLiteral("Power cycle needed"),
                                         QStringLiteral("Please turn the system off and on to load the new "
                                                        "firmware."));
        },
        Qt::QueuedConnection);
}
