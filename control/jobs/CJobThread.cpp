/*
 * Runs one card job on a worker thread and reports its progress to a dialog as heap-allocated
 * JOBINFO records sent by signal. The constructor replaces the driver's log level with the
 * configured one. The destructor waits for the thread, closes the handle that Prepare opened and
 * restores the saved log level. run() publishes the worker in a process-wide atomic, so the static
 * ProgressCallback can route driver progress through SendText, then calls DoJob and sends a final
 * report with progress 1000 and bDone set. SendJobInfo with bWait blocks on m_oWait until the
 * dialog calls slEndWait.
 */
#include "control/jobs/CJobThread.h"

#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The worker whose DoJob() runs now, for the driver's progress callbacks.
std::atomic<CJobThread*> g_poRunningWorker{nullptr};

} // namespace

CJobThread::CJobThread(QObject* poParent) : QThread(poParent)
{
    // The driver's current level is read first (index 0) so the destructor can put it back.
    if (g_oVdaq.dwGetParam_i32) {
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, &m_lSavedLogLevel);
        g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, g_lDriverLogLevel);
    }
}

CJobThread::~CJobThread()
{
    // Waits for run() to return before anything is torn down, so DoJob never sees a closed handle.
    wait();
    CJobThread* poSelf = this;
    // Clears the global only while it still points at this worker; a newer worker that registered
    // itself is left in place.
    g_poRunningWorker.compare_exchange_strong(poSelf, nullptr);
    if (m_hDrv && g_oVdaq.vClose)
        g_oVdaq.vClose(m_hDrv);
    if (g_oVdaq.dwSetParam_i32)
        g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, m_lSavedLogLevel);
}

uint32_t CJobThread::Prepare(CardInfo* pstCard, bool bLoop, char* szText)
{
    m_pstCard = pstCard;
    // Example: bLoop false with lLoops 3 on the command line still turns loop mode on.
    m_bLoop = bLoop || g_oStartOptions.lLoops > 1;
    // An open handle is kept, so a second Prepare only updates the card pointer and the loop flag
    // and never reopens.
    if (m_hDrv)
        return 0;
    if (!pstCard || !g_oVdaq.hOpen) {
        if (szText)
            std::snprintf(szText, VDAQ_ERRORTEXT_LEN + 1, "%s", "no card selected");
        return 1;
    }
    m_hDrv = g_oVdaq.hOpen(pstCard->pszDeviceName);
    if (m_hDrv)
        return 0;
    // The error text is cut to VDAQ_ERRORTEXT_LEN Latin-1 bytes and terminated, which is why
    // szText needs one byte more.
    const VdaqErrorInfo oError = oVdaqErrorInfo(0);
    if (szText) {
        const QByteArray baText = oError.sText.toLatin1().left(VDAQ_ERRORTEXT_LEN);
        std::memcpy(szText, baText.constData(), static_cast<size_t>(baText.size()));
        szText[baText.size()] = '\0';
    }
    // A failed open always reports a failure, also when the driver gives no code.
    return oError.dwCode ? oError.dwCode : 1;
}

void CJobThread::SendJobInfo(double dProgress, uint32_t dwValue, bool bDone, const void* pvData, uint32_t dwLength,
                             bool bWait)
{
    auto* pst = new JOBINFO;
    pst->dProgress = dProgress;
    pst->dwValue = dwValue;
    pst->bDone = bDone ? 1 : 0;
    // The payload is copied, so the caller may reuse its buffer at once. If malloc fails, pData
    // stays null and the report goes out without payload.
    if (pvData && dwLength > 0) {
        pst->pData = std::malloc(dwLength);
        if (pst->pData)
            std::memcpy(pst->pData, pvData, dwLength);
    }
    if (!bWait) {
        emit sigSendJobInfo(pst);
        return;
    }
    // The mutex is held from before the emit until the wait, so the dialog's
    // wake-up cannot come before the worker waits.
    QMutexLocker oLock(&m_oMutex);
    // With an abort pending, pWait stays null, so the dialog has nothing to wake and the worker
    // does not block.
    if (m_bAbort) {
        emit sigSendJobInfo(pst);
        return;
    }
    pst->pWait = &m_oWait;
    emit sigSendJobInfo(pst);
    // wait() releases the mutex only once the worker is waiting, and slEndWait must take that
    // mutex, so a wake-up cannot be lost.
    m_oWait.wait(&m_oMutex);
}

bool CJobThread::SendText(double dProgress, const char* szText)
{
    // The length counts the terminating NUL so the receiver gets a C string; a null text sends no
    // payload.
    SendJobInfo(dProgress, 0, false, szText, szText ? static_cast<uint32_t>(std::strlen(szText) + 1) : 0, false);
    return m_bAbort;
}

int32_t CJobThread::ProgressCallback(int32_t lProgress, const char* szText)
{
    CJobThread* poWorker = g_poRunningWorker.load();
    if (!poWorker)
        return 1;
    // lProgress becomes the report's double progress; a pending abort answers 1 so the driver
    // stops.
    return poWorker->SendText(lProgress, szText) ? 1 : 0;
}

void CJobThread::slEndWait()
{
    QMutexLocker oLock(&m_oMutex);
    m_oWait.wakeAll();
}

void CJobThread::run()
{
    // Registered before DoJob so callbacks the driver makes during the job reach this worker.
    g_poRunningWorker = this;
    const uint32_t dwResult = DoJob();
    SendJobInfo(1000.0, dwResult, true, nullptr, 0, false);
    CJobThread* poSelf = this;
    g_poRunningWorker.compare_exchange_strong(poSelf, nullptr);

    // In auto mode a failed run ends the program: result 32 (aborted) gives exit code 3, any other
    // nonzero result 2; success leaves it running.
    if (g_oStartOptions.bAutoMode && dwResult != 0) {
        const int lExitCode = dwResult == JOB_RESULT_ABORTED ? 3 : 2;
        g_oStartOptions.lExitCode = lExitCode;
        emit sigPrepareForCloseApplication();
        // Queued behind the reports and the preparation above.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [lExitCode] { QCoreApplication::exit(lExitCode); }, Qt::QueuedConnection);
    }
}

uint32_t CJobThread::DoJob()
{
    // The base job does no work and reports itself aborted.
    return JOB_RESULT_ABORTED;
}
