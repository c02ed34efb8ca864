#include "control/firmware/legacy/IspDeviceFamily.h"

namespace {

struct SplitRule
{
    uint32_t dwCode;
    uint32_t dwBits;
};

constexpr SplitRule g_aoSplitRules[] = {{70, 48}, {71, 48}, {80, 41}, {81, 41}};

} // namespace

bool IspDeviceFamily::bStartsSplitDataScans(uint32_t dwCode, const IspRecord& oRecord)
{
    for (const SplitRule& oRule : g_aoSplitRules) {
        if (oRule.dwCode != dwCode || oRecord.bitLength() != oRule.dwBits)
            continue;
        const uint32_t* pdwOut = oRecord.dataOut();
        const uint32_t* pdwExpected = oRecord.expected();
        const uint32_t* pdwMask = oRecord.mask();
        return pdwOut && pdwExpected && pdwMask && pdwOut[0] == 0xD5 && pdwExpected[0] == 0xFFFFFFFFu &&
               pdwMask[0] == 0;
    }
    return false;
}

bool IspDeviceFamily::bInstructionIntoShiftDr(uint32_t dwCode, const IspRecord& oRecord)
{
    return dwCode == 90 && oRecord.bitLength() == 8 && oRecord.dataOut() && (oRecord.dataOut()[0] & 0xFF) == 0x67;
}

IspWaitPlan IspWaitPlan::oPlan(uint32_t dwWaitCount, uint32_t dwWaitCount2, uint32_t dwPeriodNs)
{
    IspWaitPlan oPlan;
    const uint64_t qwFromTime = static_cast<uint64_t>(dwWaitCount2 * 1000000.0 / dwPeriodNs + 1.0);
    const uint64_t qwClocks = qwFromTime > dwWaitCount ? qwFromTime : dwWaitCount;
    oPlan.qwWaitUs = (qwClocks / 1000) * dwPeriodNs;
    if (oPlan.qwWaitUs <= kSliceUs) {
        oPlan.qwClocksNow = qwClocks;
        return oPlan;
    }
    const uint64_t qwSlices = oPlan.qwWaitUs / kSliceUs;
    oPlan.dwDeferredSlices = static_cast<uint32_t>(qwSlices - 1);
    const uint64_t qwRestUs = oPlan.qwWaitUs - (qwSlices - 1) * kSliceUs;
    oPlan.qwClocksNow = (qwRestUs * 1000) / dwPeriodNs;
    return oPlan;
}
