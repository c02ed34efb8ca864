#ifndef CSPEEDTEST_H
#define CSPEEDTEST_H

#include "control/diagnostics/DiskStreamer.h"
#include "control/diagnostics/SpeedLoopRates.h"
#include "control/diagnostics/SpeedTestRecords.h"
#include "control/jobs/CJob.h"

class CSpeedTestThread;
struct SpeedTestResult;
class TestResult;

// The speed test dialog: starts a run when created, shows the section
// headers, results and charts, saves the report as HTML (charts embedded)
// or text, leaves a status word in the caller's buffer and, in automatic
// mode, the rate as exit code.
class CSpeedTest : public CJob
{
    Q_OBJECT

public:
    static constexpr int STATUS_LEN = 256;

    // Versions for the report header (packed like the driver version).
    struct Versions
    {
        int32_t lProgram = 0;
        int32_t lLibrary = 0;
        int32_t lKernel = 0;
        int lKernelFamily = 2;
    };

    CSpeedTest(SpeedStandardSetup* pstStd, SpeedFifoSetup* pstFifo, SpeedHdSetup* pstHd, CardInfo* pstCard,
               char* pszStatus, const Versions& oVersions, QWidget* poParent = nullptr,
               Qt::WindowFlags oFlags = Qt::WindowFlags(), bool bStartNow = true);

    // The disk engine of the next runs (tests choose the fallbacks).
    void vSetDiskEngine(DiskStreamer::Engine eEngine, bool bAllowDirect);
    // The hook of the next runs' disk steps (tests play a slow or failing disk).
    void vSetDiskStepHook(DiskStreamer::StepHook fnHook) { m_fnDiskStepHook = std::move(fnHook); }

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;
    void slLoop() override;
    void slSave() override;

protected:
    bool eventFilter(QObject* poWatched, QEvent* poEvent) override;

private:
    void vNewWorker();
    void vShowHeader(const SpeedTestResult& oRecord);
    void vShowResult(const SpeedTestResult& oRecord);
    void vAppendChart(const QImage& oImage);
    void vAppendText(const QString& sLine);
    QString sCardName() const;

    SpeedStandardSetup* m_pstStd;
    SpeedFifoSetup* m_pstFifo;
    SpeedHdSetup* m_pstHd;
    char* m_pszStatus;
    Versions m_oVersions;
    CSpeedTestThread* m_poSpeedThread = nullptr;
    DiskStreamer::Engine m_eDiskEngine = DiskStreamer::Engine::Auto;
    bool m_bAllowDirect = true;
    DiskStreamer::StepHook m_fnDiskStepHook;
    int32_t m_lLoop = 1;
    SpeedLoopRates m_oLoopRates; // behind the exit code of an automatic run
    int m_lCharts = 0;
    // The run's result file, when one was asked for.
    TestResult* m_poResult = nullptr;
    void vRecordRates(const SpeedTestResult& oRecord);
};

#endif
