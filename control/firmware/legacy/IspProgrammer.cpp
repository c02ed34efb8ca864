#include "control/firmware/legacy/IspProgrammer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareImage.h"
#include "control/firmware/legacy/IspChain.h"
#include "control/firmware/legacy/IspDeviceFamily.h"
#include "control/firmware/legacy/IspRecord.h"

namespace {

constexpr uint32_t kDeviceNotMatching = 8;
constexpr uint32_t kStructureNotValid = 9;
constexpr uint32_t kBitCompareError = 10;
constexpr int64_t kRealTimeVisitNs = 10000000; // device 90: at most 10 ms per visit

} // namespace

int64_t IspProgrammer::llNow() const
{
    if (m_fnNow)
        return m_fnNow();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t IspProgrammer::dwProgramDevice(const FirmwareImage* poImage, int32_t lPosition, const IspRecord* poRecords,
                                        uint32_t dwCount, bool bPrint, void* pvProgress, IspProgressFunction fnProgress)
{
    m_dwFailedRecord = 0;
    m_dwVisits = 0;
    const int32_t lTarget = m_oChain.lIndexOf(lPosition);
    if (lTarget < 0 || !poImage)
        return kDeviceNotMatching;
    const IspChainMember& oMember = m_oChain.oMember(lTarget);
    const uint32_t* pdwTarget = findFirmwareItem(poImage, FW_TAG_TARGET_DEVICE);
    if (!pdwTarget || *pdwTarget != oMember.dwCode || !oMember.poRow)
        return kDeviceNotMatching;

    const uint32_t dwCode = oMember.dwCode;
    const int32_t lCount = m_oChain.lCount();
    const uint32_t dwAfter = static_cast<uint32_t>(lCount - 1 - lTarget); // members between target and TDO
    const uint32_t dwBefore = static_cast<uint32_t>(lTarget);             // members between TDI and target
    const uint32_t dwPeriod = m_oChain.dwTckPeriodNs();
    const bool bType3 = m_oChain.lInterfaceType() == IspJtagInterface::TYPE_2ND_GENERATION;
    const bool bSkipUnchecked = bType3 || m_oChain.lBoardRevision() >= 3;
    JtagSequence& oSeq = m_oChain.oSequence();

    oSeq.vClear();
    oSeq.vToReset();
    if (m_oChain.oProbe().dwExecute(oSeq, false) != 0)
        return kStructureNotValid;

    bool bSplitData = false;
    bool bIrSplitDone = false;
    bool bInShiftDr = false; // device 90: the instruction scan ended in Shift-DR
    double dHighest = 0.0;
    uint64_t qwTotal = dwCount;
    uint64_t qwStep = 0;
    std::vector<uint32_t> adwCaptured;

    auto fnVisit = [&]() {
        ++qwStep;
        ++m_dwVisits;
        const double dProgress = static_cast<double>(qwStep) * 100.0 / static_cast<double>(qwTotal);
        if (dProgress - dHighest >= 0.1)
            dHighest = dProgress;
        if (fnProgress)
            fnProgress(pvProgress, dHighest);
        if (bPrint) {
            std::printf("\r... Programming [%d%%]", static_cast<int>(dHighest));
            std::fflush(stdout);
        }
    };

    for (uint32_t r = 0; r < dwCount; ++r) {
        const IspRecord& oRecord = poRecords[r];
        oSeq.vClear();
        const uint32_t dwCommand = oRecord.command();
        const bool bWait = dwCommand == IspRecord::CMD_WAIT || dwCommand == IspRecord::CMD_WAIT_2;
        const bool bRealTime = bWait && IspDeviceFamily::bRealTimeWait(dwCode);
        // The extra visits of a long wait count in the total before its first visit.
        const IspWaitPlan oPlan = IspWaitPlan::oPlan(oRecord.waitCount(), oRecord.waitCount2(), dwPeriod);
        const uint64_t qwRealTimeVisits =
            (static_cast<uint64_t>(oRecord.waitCount2()) * 1000000 + kRealTimeVisitNs - 1) / kRealTimeVisitNs;
        if (bRealTime)
            qwTotal += qwRealTimeVisits > 1 ? qwRealTimeVisits - 1 : 0;
        else if (bWait)
            qwTotal += oPlan.dwDeferredSlices;
        fnVisit();
        const uint32_t dwBits = oRecord.bitLength();
        switch (dwCommand) {
        case IspRecord::CMD_RESET:
            oSeq.vToReset();
            bInShiftDr = false;
            break;
        case IspRecord::CMD_WAIT:
        case IspRecord::CMD_WAIT_2: {
            if (bRealTime) {
                oSeq.vIdle(oRecord.waitCount());
                if (oSeq.bOverflow() || m_oChain.oProbe().dwExecute(oSeq, false) != 0)
                    return kStructureNotValid;
                oSeq.vClear();
                // The time itself, in visits of at most 10 ms.
                const int64_t llDeadline = llNow() + static_cast<int64_t>(oRecord.waitCount2()) * 1000000;
                const uint64_t qwVisits = qwRealTimeVisits;
                for (uint64_t v = 0; v < qwVisits; ++v) {
                    if (v > 0)
                        fnVisit();
                    const int64_t llVisitEnd = std::min(llDeadline, llNow() + kRealTimeVisitNs);
                    while (llNow() < llVisitEnd)
                        std::this_thread::yield();
                }
                continue;
            }
            const int64_t llDeadline = llNow() + static_cast<int64_t>(oPlan.qwWaitUs) * 1000;
            oSeq.vIdle(oPlan.qwClocksNow);
            if (oSeq.bOverflow() || m_oChain.oProbe().dwExecute(oSeq, false) != 0)
                return kStructureNotValid;
            for (uint32_t s = 0; s < oPlan.dwDeferredSlices; ++s) {
                fnVisit();
                if (!IspWaitPlan::bIdleSlice(llDeadline, llNow())) {
                    // The deadline is near: the remaining slices are dropped.
                    qwStep += oPlan.dwDeferredSlices - 1 - s;
                    break;
                }
                oSeq.vClear();
                oSeq.vIdle(IspWaitPlan::qwSliceClocks(dwPeriod));
                if (oSeq.bOverflow() || m_oChain.oProbe().dwExecute(oSeq, false) != 0)
                    return kStructureNotValid;
            }
            continue;
        }
        case IspRecord::CMD_SHIFT_IR:
            oSeq.vToShiftIr();
            m_oChain.vShiftInstructions(lTarget, oRecord.dataOut(), dwBits);
            if (!bIrSplitDone && IspDeviceFamily::bInstructionIntoShiftDr(dwCode, oRecord)) {
                bIrSplitDone = true;
                oSeq.vIrToShiftDr();
                bInShiftDr = true;
            } else {
                oSeq.vExitToIdle();
            }
            break;
        case IspRecord::CMD_SHIFT_DR: {
            if (!bSplitData && IspDeviceFamily::bStartsSplitDataScans(dwCode, oRecord))
                bSplitData = true;
            if (!bInShiftDr)
                oSeq.vToShiftDr();
            bInShiftDr = false;
            oSeq.vStartScan();
            const uint32_t* pdwOut = oRecord.dataOut();
            const bool bExpected = oRecord.expected() != nullptr;
            // Pieces of the scan; the last one that has bits leaves Shift-DR.
            struct Piece
            {
                const uint32_t* pdwData;
                uint32_t dwBits;
            };
            auto fnShift = [&oSeq](const Piece* poPieces, int lPieces) {
                int lLast = -1;
                for (int i = 0; i < lPieces; ++i)
                    lLast = poPieces[i].dwBits ? i : lLast;
                for (int i = 0; i < lPieces; ++i)
                    oSeq.vShift(poPieces[i].pdwData, poPieces[i].dwBits, i == lLast);
            };
            if (!bSplitData) {
                const Piece aoPieces[] = {{nullptr, dwAfter}, {pdwOut, dwBits}, {nullptr, dwBefore}};
                fnShift(aoPieces, 3);
            } else {
                // No leading bypass bits: the target's first bits, a pass
                // through Pause-DR, then the rest.
                const uint32_t dwFirst = dwBefore < dwBits ? dwBefore : dwBits;
                if (dwFirst > 0) {
                    oSeq.vShift(pdwOut, dwFirst, true);
                    oSeq.vPauseToShift();
                }
                const uint32_t dwRest = dwBits - dwFirst;
                std::vector<uint32_t> adwRest;
                if (pdwOut && dwRest > 0) {
                    adwRest.assign((dwRest + 31) / 32 + 1, 0);
                    for (uint32_t b = 0; b < dwRest; b += 32) {
                        const uint32_t dwTake = dwRest - b < 32 ? dwRest - b : 32;
                        adwRest[b / 32] = JtagSequence::dwBits(pdwOut, dwFirst + b, dwTake);
                    }
                }
                const Piece aoPieces[] = {{pdwOut ? adwRest.data() : nullptr, dwRest},
                                          {nullptr, bExpected ? dwAfter : 0},
                                          {nullptr, dwBefore}};
                fnShift(aoPieces, 3);
            }
            oSeq.vExitToIdle();
            break;
        }
        default:
            break;
        }
        if (oSeq.bOverflow())
            return kStructureNotValid;

        const uint32_t* pdwExpected = oRecord.expected();
        const bool bCapture = pdwExpected || !bSkipUnchecked;
        if (m_oChain.oProbe().dwExecute(oSeq, bCapture) != 0)
            return kStructureNotValid;
        if (!pdwExpected || dwCommand != IspRecord::CMD_SHIFT_DR)
            continue;

        const uint32_t dwWords = (dwBits + 31) / 32;
        adwCaptured.assign(dwWords + 1, 0);
        if (!oSeq.bScanOutput(dwAfter, dwBits, adwCaptured.data()))
            return kStructureNotValid;
        const uint32_t* pdwMask = oRecord.mask();
        for (uint32_t w = 0; w < dwWords; ++w) {
            uint32_t dwValid = 0xFFFFFFFFu;
            if (w == dwWords - 1 && (dwBits & 31))
                dwValid = (1u << (dwBits & 31)) - 1;
            const uint32_t dwMask = (pdwMask ? pdwMask[w] : 0xFFFFFFFFu) & dwValid;
            if ((pdwExpected[w] & dwMask) != (adwCaptured[w] & dwMask)) {
                std::printf("Error State:%d DataOut:%x DataIn:%x Check:%x Len:%u\n", static_cast<int>(dwCommand),
                            oRecord.dataOut() ? oRecord.dataOut()[0] : 0u, pdwExpected[0], adwCaptured[0], dwBits);
                std::fflush(stdout);
                m_dwFailedRecord = r + 1;
                return kBitCompareError;
            }
        }
    }
    return 0;
}
