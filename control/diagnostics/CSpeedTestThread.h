#ifndef CSPEEDTESTTHREAD_H
#define CSPEEDTESTTHREAD_H

#include "control/diagnostics/DiskStreamer.h"
#include "control/diagnostics/SpeedTestRecords.h"
#include "control/diagnostics/SpeedTestResult.h"
#include "control/jobs/CJobThread.h"

#include <QVector>
#include <vector>

// Measures transfer speeds: the hard disk (streaming a test file), the
// card's standard transfers (one block many times) and its FIFO streaming.
// Results go to the dialog as SpeedTestResult records, set-up lines as
// texts, charts as CGraphEvent posted to the chart receiver.
class CSpeedTestThread : public CJobThread
{
    Q_OBJECT

public:
    // Timestamps of one direction: 1M blocks and the start.
    static constexpr uint32_t MAX_REPEATS = 1u << 20;

    CSpeedTestThread(const SpeedStandardSetup* pstStd, const SpeedFifoSetup* pstFifo, const SpeedHdSetup* pstHd,
                     QObject* poChartReceiver, QObject* poParent = nullptr);

    // Loop mode of a card-less run (with a card Prepare sets it).
    void vSetLoop(bool bLoop) { m_bLoop = bLoop; }
    // The disk engine (tests choose the fallbacks).
    void vSetDiskEngine(DiskStreamer::Engine eEngine, bool bAllowDirect);
    // Runs before every step of the disk work (tests play a slow or failing disk).
    void vSetDiskStepHook(DiskStreamer::StepHook fnHook);

    // Repetitions of a standard-mode block of dwBytes.
    static uint32_t dwRepeats(uint32_t dwBytes);

protected:
    uint32_t DoJob() override;

private:
    uint32_t dwHardDiskTest(double dBase, double dShare);
    uint32_t dwStandardTest(double dBase, double dShare);
    uint32_t dwFifoTest(double dBase, double dShare);
    uint32_t dwTimeDirection(uint32_t dwDirection, void* pvBuffer, uint32_t dwBytes, uint32_t dwRepeats);
    uint32_t dwFifoRead(uint32_t dwNotify, void* pvBuffer, uint64_t qwAmount, double& dSeconds,
                        const std::function<void(double)>& fnProgress);
    uint32_t dwFifoWrite(uint32_t dwNotify, void* pvBuffer, uint64_t qwAmount, double& dSeconds,
                         const std::function<void(double)>& fnProgress);
    uint32_t dwStream(uint64_t qwAmount, const std::function<void(double)>& fnProgress);
    QString sSetupProblem() const;

    uint32_t dwSet(int32_t lRegister, int64_t llValue, uint32_t dwPending = 0);
    void vSendRecord(const SpeedTestResult& oRecord, double dProgress, bool bWait = false);
    void vSendText(const QString& sText);
    void vSendProgress(double dProgress);

    const SpeedStandardSetup* m_pstStd;
    const SpeedFifoSetup* m_pstFifo;
    const SpeedHdSetup* m_pstHd;
    QObject* m_poChartReceiver; // the dialog: it outlives its worker
    DiskStreamer::Engine m_eDiskEngine = DiskStreamer::Engine::Auto;
    bool m_bAllowDirect = true;
    DiskStreamer::StepHook m_fnDiskStepHook;
    // Timestamps of the write and the read blocks, allocated before the timed loops.
    std::vector<int64_t> m_allTimes[2];
    int m_lShownPercent = -1;
};

#endif
