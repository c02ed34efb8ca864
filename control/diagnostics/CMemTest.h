#ifndef CMEMTEST_H
#define CMEMTEST_H

#include "control/diagnostics/MemErrorMap.h"
#include "control/jobs/CJob.h"

class TestResult;

// The memory test dialog: starts a run as soon as it is created, shows the
// phases, error counts and loop summaries, and leaves a status word in the
// caller's buffer (the shared status block of the automatic mode).
class CMemTest : public CJob
{
    Q_OBJECT

public:
    // Size of the status buffer the caller hands in.
    static constexpr int STATUS_LEN = 256;

    CMemTest(CardInfo* pstCard, char* pszStatus, QWidget* poParent = nullptr,
             Qt::WindowFlags oFlags = Qt::WindowFlags());

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;
    void slLoop() override;
    void slErrorMap(int lLoop, const MemErrorMap& oLoop, const MemErrorMap& oAll);

private:
    void vPrepareRun();
    void vFinalReport(uint32_t dwResult);

    bool m_bErrorsSeen = false;
    char* m_pszStatus;
    // The run's result file, when one was asked for.
    TestResult* m_poResult = nullptr;
    MemErrorMap m_oAllMap;
    int m_lMapLoops = 0;
};

#endif
