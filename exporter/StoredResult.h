#ifndef STOREDRESULT_H
#define STOREDRESULT_H

#include <QString>
#include <cstdint>

// The last result of one automatic test on one card, from a result file.
struct StoredResult
{
    QString sTest;   // "memory", "standard", "fifo", "disk"
    QString sDevice; // empty for the disk test
    bool bHasCard = false;
    int64_t llSerial = 0;
    int64_t llEndMs = 0; // milliseconds since the epoch, UTC
    int64_t llExitCode = 0;
    bool bPassed = false;
    int64_t llErrorCount = 0;
    bool bHasRate = false;
    double dRateMiBps = 0;
    QString sFile;
};

#endif
