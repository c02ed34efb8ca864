#include "control/diagnostics/CSpeedTest.h"

#include "common/SafeFile.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/diagnostics/CGraphEvent.h"
#include "control/diagnostics/CSpeedTestThread.h"
#include "control/diagnostics/SpeedTestFormat.h"
#include "control/diagnostics/SpeedTestRules.h"
#include "control/diagnostics/TestResult.h"
#include "control/driver/VdaqLibrary.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QSysInfo>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QUrl>
#include <cstdio>
#include <cstring>

namespace {

bool shiftAndCtrlHeld()
{
    const Qt::KeyboardModifiers oMods = QApplication::queryKeyboardModifiers();
    return (oMods & Qt::ShiftModifier) && (oMods & Qt::ControlModifier);
}

// Series whose PCI Express link the FIFO header shows.
bool bShowsPcie(const CardInfo* pstCard)
{
    if (!pstCard || pstCard->bRemote)
        return false;
    return CardSeries::bPcie(pstCard->lSeries());
}

} // namespace

CSpeedTest::CSpeedTest(SpeedStandardSetup* pstStd, SpeedFifoSetup* pstFifo, SpeedHdSetup* pstHd, CardInfo* pstCard,
                       char* pszStatus, const Versions& oVersions, QWidget* poParent, Qt::WindowFlags oFlags,
                       bool bStartNow)
    : CJob(pstCard, true, poParent, oFlags), m_pstStd(pstStd), m_pstFifo(pstFifo), m_pstHd(pstHd),
      m_pszStatus(pszStatus), m_oVersions(oVersions), m_poResult(TestResult::poCurrent())
{
    if (m_poResult) {
        m_poResult->vSetCard(pstCard);
        int32_t lType = 0;
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &lType);
        m_poResult->vSetDriver(oVersions.lLibrary, lType, oVersions.lKernel, oVersions.lKernelFamily);
        if (pstStd && pstStd->bRun)
            m_poResult->vSetUsed(QStringLiteral("standard"),
                                 QJsonObject{{QStringLiteral("minKiB"), static_cast<qint64>(pstStd->dwMinKiB)},
                                             {QStringLiteral("maxKiB"), static_cast<qint64>(pstStd->dwMaxKiB)},
                                             {QStringLiteral("write"), pstStd->bWrite},
                                             {QStringLiteral("read"), pstStd->bRead}});
        if (pstFifo && pstFifo->bRun)
            m_poResult->vSetUsed(QStringLiteral("fifo"),
                                 QJsonObject{{QStringLiteral("minKiB"), static_cast<qint64>(pstFifo->dwMinKiB)},
                                             {QStringLiteral("maxKiB"), static_cast<qint64>(pstFifo->dwMaxKiB)},
                                             {QStringLiteral("write"), pstFifo->bWrite},
                                             {QStringLiteral("read"), pstFifo->bRead},
                                             {QStringLiteral("amountBytes"),
                                              static_cast<qint64>(SpeedTestRules::qwFifoAmount(pstCard))}});
        if (pstHd && pstHd->bRun)
            m_poResult->vSetUsed(QStringLiteral("disk"),
                                 QJsonObject{{QStringLiteral("folder"), pstHd->strDir},
                                             {QStringLiteral("fileSizeMiB"), static_cast<qint64>(pstHd->dwFileSizeMiB)},
                                             {QStringLiteral("minKiB"), static_cast<qint64>(pstHd->dwMinKiB)},
                                             {QStringLiteral("maxKiB"), static_cast<qint64>(pstHd->dwMaxKiB)},
                                             {QStringLiteral("writeOnly"), pstHd->bWriteOnly}});
    }
    m_poText->setText(QStringLiteral("Press the Start button to start the Speed Test of this card"));
    setWindowTitle(QStringLiteral("Speed Test ") + (pstCard ? sCardName() : QStringLiteral("Hard Disk")));
    installEventFilter(this);
    if (bStartNow)
        slStart();
}

QString CSpeedTest::sCardName() const
{
    return m_pstCard ? CardNameFormatter::sCardName(m_pstCard->lCardType, m_pstCard->lSerialNumber) : QString();
}

void CSpeedTest::vSetDiskEngine(DiskStreamer::Engine eEngine, bool bAllowDirect)
{
    m_eDiskEngine = eEngine;
    m_bAllowDirect = bAllowDirect;
}

void CSpeedTest::vNewWorker()
{
    m_poSpeedThread = poReplaceThread<CSpeedTestThread>(m_pstStd, m_pstFifo, m_pstHd, this);
    m_poSpeedThread->vSetDiskEngine(m_eDiskEngine, m_bAllowDirect);
    m_poSpeedThread->vSetDiskStepHook(m_fnDiskStepHook);
    m_lLoop = 1;
}

void CSpeedTest::slStart()
{
    vNewWorker();
    const QStringList asLines =
        SpeedTestFormat::asStartLines(sCardName(), QSysInfo::machineHostName(), m_oVersions.lProgram,
                                      m_oVersions.lLibrary, m_oVersions.lKernel, m_oVersions.lKernelFamily);
    for (const QString& sLine : asLines)
        m_poLog->append(sLine);
    // Without a card there is nothing to open: the loop request is set here.
    if (!m_pstCard)
        m_poSpeedThread->vSetLoop(shiftAndCtrlHeld() || g_oStartOptions.lLoops > 1);
    CJob::slStart();
}

void CSpeedTest::slLoop()
{
    vNewWorker();
    m_poLog->append(QStringLiteral("<b><H3>Looping Speed Test started...</H3></b>"));
    if (!m_pstCard) {
        m_poSpeedThread->vSetLoop(true);
        CJob::slStart();
        return;
    }
    CJob::slLoop();
}

void CSpeedTest::vAppendText(const QString& sLine)
{
    m_poLog->append(sLine.toHtmlEscaped());
    if (m_poResult)
        m_poResult->vAddNote(sLine);
    // Unattended, nobody reads the window: the line goes where a harness looks.
    if (g_oStartOptions.bAutoMode)
        UserNotice::vReportUnattended(windowTitle(), sLine);
}

void CSpeedTest::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (pstJobInfo->bDone) {
        const SpeedTestFormat::FinalReport o = SpeedTestFormat::oFinalReport(pstJobInfo->dwValue);
        m_poLog->append(o.sLog.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        vShowVerdict(o.sLog.simplified());
        m_poProgress->setValue(o.lProgress);
        if (m_pszStatus)
            std::snprintf(m_pszStatus, STATUS_LEN, "%s", o.sStatus.toLatin1().constData());
        if (m_poResult)
            m_poResult->vSetFinished(pstJobInfo->dwValue, o.sStatus);
        if (g_oStartOptions.bAutoMode && pstJobInfo->dwValue != 0)
            UserNotice::vReportUnattended(windowTitle(), o.sStatus);
        return;
    }
    if (!pstJobInfo->pData)
        return;
    if (pstJobInfo->dwValue == SpeedTest::REPORT_TEXT) {
        vAppendText(QString::fromUtf8(static_cast<const char*>(pstJobInfo->pData)));
        return;
    }
    SpeedTestResult oRecord;
    std::memcpy(&oRecord, pstJobInfo->pData, sizeof oRecord);
    if (oRecord.lType == SpeedTest::TYPE_LOOP) {
        m_poLog->clear();
        m_poLog->append(SpeedTestFormat::sLoopLine(oRecord.lExtra));
        m_lLoop = oRecord.lExtra;
        return;
    }
    if (oRecord.bHeader)
        vShowHeader(oRecord);
    else
        vShowResult(oRecord);
}

void CSpeedTest::vShowHeader(const SpeedTestResult& oRecord)
{
    QStringList asLines;
    switch (oRecord.lType) {
    case SpeedTest::TYPE_HARD_DISK:
        asLines = SpeedTestFormat::asHardDiskHeader(m_pstHd ? m_pstHd->strDir : QString(),
                                                    m_pstHd ? m_pstHd->dwFileSizeMiB : 0);
        break;
    case SpeedTest::TYPE_STANDARD_OWN:
    case SpeedTest::TYPE_STANDARD_CONT:
        asLines << SpeedTestFormat::sStandardHeader(sCardName());
        break;
    case SpeedTest::TYPE_FIFO_OWN:
    case SpeedTest::TYPE_FIFO_CONT:
        asLines = SpeedTestFormat::asFifoHeader(
            sCardName(),
            bShowsPcie(m_pstCard)
                ? SpeedTestFormat::sPcieLine(m_pstCard->lPcieGen, m_pstCard->lPcieLanes, m_pstCard->lPciePayload)
                : QString(),
            oRecord.lExtra);
        break;
    case SpeedTest::TYPE_FIFO_HARD_DISK:
        asLines << SpeedTestFormat::sFifoHardDiskHeader();
        break;
    default:
        break;
    }
    for (const QString& sLine : asLines)
        m_poLog->append(sLine);
}

void CSpeedTest::vRecordRates(const SpeedTestResult& o)
{
    if (!m_poResult || o.bFailed)
        return;
    constexpr double MIB = 1048576.0;
    const double dBlock = static_cast<double>(o.dwBlockBytes);
    const uint32_t dwKiB = o.dwBlockBytes / 1024;
    const char* const aszDirections[2] = {"write", "read"};
    double dLast = 0.0;
    for (int d = 0; d < 2; ++d) {
        const QString sDirection = QLatin1String(aszDirections[d]);
        switch (o.lType) {
        case SpeedTest::TYPE_HARD_DISK:
            if ((d == 0) == (o.bHdWrite != 0) && o.dAvgTime[d] > 0.0) {
                m_poResult->vAddRate(QStringLiteral("disk"), m_lLoop, dwKiB, sDirection, o.dAvgTime[d]);
                dLast = o.dAvgTime[d];
            }
            break;
        case SpeedTest::TYPE_STANDARD_OWN:
        case SpeedTest::TYPE_STANDARD_CONT:
            if ((d == 0 ? m_pstStd->bWrite : m_pstStd->bRead) && o.dAvgTime[d] > 0.0) {
                const double dMean = dBlock / o.dAvgTime[d] / MIB;
                m_poResult->vAddRate(QStringLiteral("standard"), m_lLoop, dwKiB, sDirection, dMean,
                                     o.dMaxTime[d] > 0.0 ? dBlock / o.dMaxTime[d] / MIB : 0.0,
                                     o.dMinTime[d] > 0.0 ? dBlock / o.dMinTime[d] / MIB : 0.0);
            }
            break;
        case SpeedTest::TYPE_FIFO_OWN:
        case SpeedTest::TYPE_FIFO_CONT:
            if ((d == 0 ? m_pstFifo->bWrite : m_pstFifo->bRead) && o.dAvgTime[d] > 0.0)
                m_poResult->vAddRate(QStringLiteral("fifo"), m_lLoop, dwKiB, sDirection,
                                     static_cast<double>(SpeedTestRules::qwFifoAmount(m_pstCard)) / o.dAvgTime[d] /
                                         MIB);
            break;
        default:
            break;
        }
    }
    // The disk test's rate of a loop is that of its last pass.
    if (o.lType == SpeedTest::TYPE_HARD_DISK && dLast > 0.0)
        m_poResult->vSetLoopRate(m_lLoop, dLast);
}

void CSpeedTest::vShowResult(const SpeedTestResult& oRecord)
{
    vRecordRates(oRecord);
    double dRate = 0.0;
    switch (oRecord.lType) {
    case SpeedTest::TYPE_HARD_DISK: {
        if (oRecord.bHdWrite) {
            m_poLog->append(SpeedTestFormat::sHdWrite(oRecord));
        } else {
            // The read result ends the paragraph of its write result.
            QTextCursor oCursor(m_poLog->document());
            oCursor.movePosition(QTextCursor::End);
            oCursor.insertHtml(SpeedTestFormat::sHdRead(oRecord));
        }
        m_poLog->verticalScrollBar()->setValue(m_poLog->verticalScrollBar()->maximum());
        return;
    }
    case SpeedTest::TYPE_STANDARD_OWN:
    case SpeedTest::TYPE_STANDARD_CONT:
        m_poLog->append(SpeedTestFormat::sStandardResult(oRecord, m_pstStd->bWrite, m_pstStd->bRead, dRate));
        break;
    case SpeedTest::TYPE_FIFO_OWN:
    case SpeedTest::TYPE_FIFO_CONT:
        m_poLog->append(SpeedTestFormat::sFifoResult(oRecord, m_pstFifo->bWrite, m_pstFifo->bRead,
                                                     SpeedTestRules::qwFifoAmount(m_pstCard), dRate));
        break;
    default:
        return;
    }
    if (!oRecord.bFailed) {
        m_oLoopRates.vSetLoopRate(m_lLoop, dRate);
        if (m_poResult)
            m_poResult->vSetLoopRate(m_lLoop, dRate);
    }
    if (g_oStartOptions.bAutoMode)
        g_oStartOptions.lExitCode =
            SpeedTestFormat::lExitCode(g_oStartOptions.lExitCode, oRecord.bFailed != 0, m_oLoopRates.dMean());
}

void CSpeedTest::vAppendChart(const QImage& oImage)
{
    QByteArray baPng;
    QBuffer oBuffer(&baPng);
    oBuffer.open(QIODevice::WriteOnly);
    oImage.save(&oBuffer, "PNG");
    const QString sSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(baPng.toBase64());
    // The document shows the image from its resource; the saved HTML keeps the data address.
    m_poLog->document()->addResource(QTextDocument::ImageResource, QUrl(sSource), oImage);
    m_poLog->append(QStringLiteral("<img src=\"%1\">").arg(sSource));
    // The numbers stay readable as text (a screen reader skips the image).
    const QString sDescription = oImage.text(QStringLiteral("Description"));
    if (!sDescription.isEmpty())
        m_poLog->append(sDescription.toHtmlEscaped());
    ++m_lCharts;
    m_poLog->verticalScrollBar()->setValue(m_poLog->verticalScrollBar()->maximum());
}

bool CSpeedTest::eventFilter(QObject* poWatched, QEvent* poEvent)
{
    if (poWatched == this && poEvent->type() == CGraphEvent::TYPE) {
        vAppendChart(static_cast<CGraphEvent*>(poEvent)->oImage());
        return true;
    }
    return CJob::eventFilter(poWatched, poEvent);
}

void CSpeedTest::slSave()
{
    const QString sPath = QFileDialog::getSaveFileName(this, QStringLiteral("Select file name"), QString(),
                                                       QStringLiteral("*.html; *.txt"));
    if (sPath.isEmpty())
        return;
    QByteArray baData;
    if (sPath.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) {
        const QTextCursor oCursor = m_poLog->textCursor();
        const QString sHtml = oCursor.hasSelection() ? QTextDocumentFragment(oCursor).toHtml("ISO 8859-1")
                                                     : m_poLog->document()->toHtml("ISO 8859-1");
        baData = sHtml.toLatin1();
    } else {
        // The charts have no text form.
        baData = sLogTextToSave().remove(QChar(QChar::ObjectReplacementCharacter)).toLatin1();
    }
    QString sError;
    if (!SafeFile::bWriteFile(sPath, baData, &sError))
        UserNotice::warning(this, QStringLiteral("Save log"),
                            QStringLiteral("The log could not be written to %1:\n%2").arg(sPath, sError));
}
