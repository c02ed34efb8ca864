#include "control/diagnostics/CMemTest.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CMemTestThread.h"
#include "control/diagnostics/TestResult.h"
#include "control/driver/VdaqLibrary.h"

#include <QJsonObject>

#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <cstdio>
#include <cstring>

namespace {

QString displayName(const CardInfo* pstCard)
{
    return pstCard ? CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber) : QString();
}

} // namespace

CMemTest::CMemTest(CardInfo* pstCard, char* pszStatus, QWidget* poParent, Qt::WindowFlags oFlags)
    : CJob(pstCard, true, poParent, oFlags), m_pszStatus(pszStatus), m_poResult(TestResult::poCurrent())
{
    qRegisterMetaType<MemErrorMap>();
    if (m_poResult) {
        m_poResult->vSetCard(pstCard);
        int32_t lVersion = 0;
        int32_t lType = 0;
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion);
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &lType);
        m_poResult->vSetDriver(lVersion, lType, 0, 0);
        int64_t llBytes = pstCard ? pstCard->llMemSize : 0;
        if (g_oStartOptions.bAutoMode && g_oStartOptions.lSizeA > 0)
            llBytes = static_cast<int64_t>(g_oStartOptions.lSizeA) * 1024;
        m_poResult->vSetUsed(QStringLiteral("memory"),
                             QJsonObject{{QStringLiteral("sizeBytes"), static_cast<qint64>(llBytes)},
                                         {QStringLiteral("loops"), g_oStartOptions.lLoops},
                                         {QStringLiteral("loopMode"), g_oStartOptions.lLoops > 1}});
    }
    m_poText->setText(QStringLiteral("Press the Start button to start the Memory Test of this card"));
    setWindowTitle(QStringLiteral("Memory Test ") + displayName(pstCard));
    slStart();
}

void CMemTest::vPrepareRun()
{
    auto* poThread = poReplaceThread<CMemTestThread>();
    connect(poThread, &CMemTestThread::sigErrorMap, this, &CMemTest::slErrorMap);
    m_bErrorsSeen = false;
    m_oAllMap.vClear();
    m_lMapLoops = 0;
    int64_t llMiB = m_pstCard ? m_pstCard->llMemSize >> 20 : 0;
    if (g_oStartOptions.bAutoMode && g_oStartOptions.lSizeA > 0)
        llMiB = g_oStartOptions.lSizeA >> 10;
    m_poLog->append(QStringLiteral("<b><H3>Memory Test of %1 started...</H3></b>").arg(displayName(m_pstCard)));
    m_poLog->append(QStringLiteral("<b><H4>Testing %1 MByte of memory</H4></b>").arg(llMiB));
}

void CMemTest::slStart()
{
    vPrepareRun();
    CJob::slStart();
}

void CMemTest::slLoop()
{
    vPrepareRun();
    CJob::slLoop();
}

void CMemTest::slErrorMap(int lLoop, const MemErrorMap& oLoop, const MemErrorMap& oAll)
{
    m_oAllMap = oAll;
    m_lMapLoops = lLoop;
    const QStringList asLoop = oLoop.asText(QStringLiteral("Error map of loop %1").arg(lLoop));
    if (!oLoop.bEmpty()) {
        for (const QString& sLine : asLoop)
            m_poLog->append(sLine.toHtmlEscaped());
    }
    if (m_poResult) {
        m_poResult->vAddMemoryLoop(lLoop, oLoop.oJson(), oLoop.qwWords(), asLoop);
        m_poResult->vSetMemoryMap(oAll.oJson(), oAll.qwWords(), oAll.asText(QStringLiteral("Error map of all loops")));
    }
}

void CMemTest::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (pstJobInfo->bDone) {
        vFinalReport(pstJobInfo->dwValue);
        return;
    }
    if (!pstJobInfo->pData)
        return;
    MemTestReport oReport;
    std::memcpy(&oReport, pstJobInfo->pData, sizeof oReport);
    if (oReport.llCode > 0) {
        m_bErrorsSeen = true;
        m_poLog->append(QStringLiteral("   %1 read errors").arg(oReport.llCode));
    } else if (oReport.llCode < -3) {
        m_poLog->append(QStringLiteral("Random Start Pattern: 0x%1").arg(-oReport.llCode, 0, 16));
    } else if (oReport.llCode == -2) {
        m_poLog->append(QStringLiteral("Writing test data to card..."));
    } else if (oReport.llCode == -1) {
        m_poLog->append(QStringLiteral("Reading test data from card..."));
    } else if (oReport.llCode == -3) {
        QString sLine = QStringLiteral("Loops: %1   Errors: %2").arg(oReport.lLoopsDone).arg(oReport.lErrorLoops);
        if (oReport.dTotalErrors > 0 && oReport.lErrorLoops != 0)
            sLine += QStringLiteral("   Error/Loop: %1").arg(oReport.dTotalErrors / oReport.lErrorLoops, 0, 'f', 2);
        m_poLog->append(sLine + QLatin1Char('\n'));
    }
}

void CMemTest::vFinalReport(uint32_t dwResult)
{
    QString sLog;
    QByteArray baStatus;
    int lProgress = 0;
    switch (dwResult) {
    case 0:
        sLog = m_bErrorsSeen ? QStringLiteral("\nMemory Test reported errors!\nPlease check memory size and module\n")
                             : QStringLiteral("\nMemory Test finished successfully\nNo errors found");
        lProgress = 100;
        baStatus = "finished";
        break;
    case JOB_RESULT_ABORTED:
        sLog = QStringLiteral("\nMemory Test aborted\n");
        baStatus = "aborted";
        break;
    case MemTest::RESULT_TIMEOUT:
        sLog = QStringLiteral("\nMemory Test: DMA transfer had timeout\n");
        baStatus = "DMA transfer had timeout";
        break;
    case MemTest::RESULT_CLOCK_NOT_LOCKED:
        sLog = QStringLiteral("\nMemory Test: clock section not locked\n");
        baStatus = "clock section not locked";
        break;
    default:
        // The other texts bring their own line break; this one starts a line too.
        sLog = QStringLiteral("\nError code %1").arg(dwResult);
        baStatus = QStringLiteral("Error code %1").arg(dwResult).toLatin1();
        break;
    }
    if (m_lMapLoops > 1 && !m_oAllMap.bEmpty()) {
        for (const QString& sLine : m_oAllMap.asText(QStringLiteral("Error map of all %1 loops").arg(m_lMapLoops)))
            m_poLog->append(sLine.toHtmlEscaped());
    }
    if (m_poResult)
        m_poResult->vSetFinished(dwResult, QString::fromLatin1(baStatus));
    // Plain text: the texts carry their own line breaks.
    m_poLog->moveCursor(QTextCursor::End);
    m_poLog->insertPlainText(sLog);
    vShowVerdict(sLog.simplified());
    m_poProgress->setValue(lProgress);
    if (m_pszStatus)
        std::snprintf(m_pszStatus, STATUS_LEN, "%s", baStatus.constData());
}
