#ifndef JOBINFO_H
#define JOBINFO_H

#include <cstdint>

class QWaitCondition;

// One report of a job's worker to its dialog. The worker allocates it (and a
// copy of the payload), the dialog frees both after use.
struct JOBINFO
{
    double dProgress = 0.0;          // percent; 1000 marks the final report
    uint32_t dwValue = 0;            // job-specific; the run's result in the final report
    uint8_t bDone = 0;               // set only in the final report of a run
    QWaitCondition* pWait = nullptr; // set when the worker waits until the report was handled
    void* pData = nullptr;           // heap copy of the payload, or null
};

// Frees the payload, then the record.
void vFreeJobInfo(JOBINFO* pstJobInfo);

// Result code of a run the user aborted.
constexpr uint32_t JOB_RESULT_ABORTED = 32;

#endif
