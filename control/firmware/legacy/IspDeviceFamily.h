#ifndef ISPDEVICEFAMILY_H
#define ISPDEVICEFAMILY_H

#include <cstdint>

#include "control/firmware/legacy/IspRecord.h"

// What some device families need beyond the plain record player.
class IspDeviceFamily
{
public:
    // Devices 70/71 (48-bit) and 80/81 (41-bit): a data scan of that length
    // writing 0xD5, expecting all ones under an all-zero mask, switches the
    // file's data scans to the split form through Pause-DR.
    static bool bStartsSplitDataScans(uint32_t dwCode, const IspRecord& oRecord);
    // Device 90: the first 8-bit instruction scan of 0x67 goes on through
    // Pause-IR straight into Shift-DR.
    static bool bInstructionIntoShiftDr(uint32_t dwCode, const IspRecord& oRecord);
    // Device 90 waits its second wait value in real time.
    static bool bRealTimeWait(uint32_t dwCode) { return dwCode == 90; }
};

// How a wait record is played: clocks idled now, and slices of 100 ms
// deferred to later visits of the record while the deadline is not near.
struct IspWaitPlan
{
    static constexpr uint64_t kSliceUs = 100000;

    uint64_t qwClocksNow = 0;
    uint32_t dwDeferredSlices = 0;
    uint64_t qwWaitUs = 0;

    static IspWaitPlan oPlan(uint32_t dwWaitCount, uint32_t dwWaitCount2, uint32_t dwPeriodNs);
    // Clocks of one deferred slice.
    static uint64_t qwSliceClocks(uint32_t dwPeriodNs) { return 100000000ull / dwPeriodNs; }
    // A deferred slice is idled only while the deadline is at least 1 ms away.
    static bool bIdleSlice(int64_t llDeadlineNs, int64_t llNowNs) { return llDeadlineNs - llNowNs >= 1000000; }
};

#endif
