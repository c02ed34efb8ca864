#ifndef CJOBTHREAD_H
#define CJOBTHREAD_H

#include "control/driver/vdaq_api.h"
#include "control/jobs/JobInfo.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>

struct CardInfo;

// The worker of a job: DoJob() runs on its own thread and talks to the card;
// everything it wants shown goes to the dialog as a JOBINFO by queued signal.
// While it exists the driver's log level is the one of the support settings.
class CJobThread : public QThread
{
    Q_OBJECT

public:
    explicit CJobThread(QObject* poParent = nullptr);
    ~CJobThread() override;

    // Stores the card, sets the loop mode (also on when the command line asks
    // for more than one loop) and opens the card unless it is open already.
    // On failure returns the driver's error code with its text in szText
    // (at least VDAQ_ERRORTEXT_LEN + 1 bytes, may be null).
    uint32_t Prepare(CardInfo* pstCard, bool bLoop, char* szText);

    // Reports to the dialog. With bWait the worker blocks until the dialog has
    // handled the report, unless an abort is pending.
    void SendJobInfo(double dProgress, uint32_t dwValue, bool bDone, const void* pvData, uint32_t dwLength, bool bWait);
    // Sends a text; returns the abort flag.
    bool SendText(double dProgress, const char* szText);

    // Progress function handed to the driver's long operations: reports
    // through the running worker and answers its abort flag (1: stop).
    static int32_t ProgressCallback(int32_t lProgress, const char* szText);

    void vRequestAbort() { m_bAbort = true; }
    void vClearAbort() { m_bAbort = false; }
    bool bAbort() const { return m_bAbort; }
    bool bLoop() const { return m_bLoop; }
    drv_handle hDrv() const { return m_hDrv; }

signals:
    void sigSendJobInfo(JOBINFO* pstJobInfo);
    void sigPrepareForCloseApplication();

public slots:
    void slEndWait();

protected:
    void run() override;
    // The work; returns a 32-bit result code (0 success, 32 aborted).
    virtual uint32_t DoJob();

    std::atomic<bool> m_bAbort{false};
    bool m_bLoop = false;
    CardInfo* m_pstCard = nullptr;
    drv_handle m_hDrv = 0;
    QMutex m_oMutex;
    QWaitCondition m_oWait;
    int32_t m_lSavedLogLevel = 0;
};

#endif
