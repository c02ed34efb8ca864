#include "control/firmware/update/FirmwareUpdateThread.h"

#include <atomic>

#include "control/firmware/update/FirmwareUpdateBase.h"

namespace {

std::atomic<FirmwareUpdateThread*> g_poFirmwareWorker{nullptr};

} // namespace

FirmwareUpdateThread::FirmwareUpdateThread(FirmwareUpdateBase* poUpdater, drv_handle hDrv, QObject* poParent)
    : CJobThread(poParent), m_poUpdater(poUpdater)
{
    m_hDrv = hDrv;
    g_poFirmwareWorker = this;
}

FirmwareUpdateThread::~FirmwareUpdateThread()
{
    wait();
    FirmwareUpdateThread* poSelf = this;
    g_poFirmwareWorker.compare_exchange_strong(poSelf, nullptr);
    // The dialog owns the card handle.
    m_hDrv = 0;
}

FirmwareUpdateThread* FirmwareUpdateThread::poRunning()
{
    return g_poFirmwareWorker.load();
}

int32_t FirmwareUpdateThread::ProgressCallback(int32_t lProgress, const char* /*szText*/)
{
    FirmwareUpdateThread* poWorker = g_poFirmwareWorker.load();
    if (!poWorker || !poWorker->m_poUpdater)
        return 0;
    const FirmwareUpdateBase& oUpdater = *poWorker->m_poUpdater;
    const int32_t lOverall =
        FirmwareUpdateBase::lOverallProgress(oUpdater.lCurrentStep(), oUpdater.lSteps(), lProgress);
    poWorker->SendJobInfo(lOverall, 0, false, nullptr, 0, false);
    return 0;
}

uint32_t FirmwareUpdateThread::DoJob()
{
    if (!m_poUpdater)
        return JOB_RESULT_ABORTED;
    m_poUpdater->vSetPrinter([this](const QString& sText) { emit sigPrintMessage(sText); });
    const uint32_t dwResult = m_poUpdater->performUpdate();
    m_poUpdater->vSetPrinter(FirmwareUpdateBase::PrintSink());
    return dwResult;
}
