#include "control/firmware/legacy/IspChain.h"

#include <vector>

#include "common/TraceLog.h"

IspChain::IspChain(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lInterfaceType, int32_t lBoardRevision)
    : m_oProbe(poKernel, lInterfaceType), m_lBoardRevision(lBoardRevision),
      m_poSequence(std::make_unique<JtagSequence>())
{
}

int32_t IspChain::lIndexOf(int32_t lPosition) const
{
    for (int32_t i = 0; i < m_lCount; ++i) {
        if (m_aoMembers[i].lPosition == lPosition)
            return i;
    }
    return -1;
}

int32_t IspChain::lScan(int32_t lMax)
{
    if (lMax > kMaxDevices)
        lMax = kMaxDevices;
    m_lCount = 0;
    m_bUnknown = false;
    m_dwChannelError = 0;
    if (lMax <= 0)
        return 0;
    JtagSequence& oSeq = *m_poSequence;
    oSeq.vClear();
    // After reset every device holds its identification code in the data register.
    oSeq.vToReset();
    oSeq.vToShiftDr();
    oSeq.vShiftConstant(false, static_cast<uint32_t>(lMax) * 32 + 1, true);
    oSeq.vExitToIdle();
    m_dwChannelError = m_oProbe.dwExecute(oSeq, true);
    if (m_dwChannelError != 0)
        return 0;
    std::vector<uint32_t> adwWords(static_cast<size_t>(lMax) + 1);
    if (!oSeq.bScanOutput(0, static_cast<uint32_t>(lMax) * 32, adwWords.data()))
        return 0;
    int32_t lCount = 0;
    while (lCount < lMax && adwWords[static_cast<size_t>(lCount)] != 0)
        ++lCount;
    // The word of the device nearest TDO comes out first.
    for (int32_t i = 0; i < lCount; ++i) {
        IspChainMember& oMember = m_aoMembers[i];
        oMember = IspChainMember();
        oMember.dwIdcode = adwWords[static_cast<size_t>(lCount - 1 - i)];
        oMember.poRow = IspDeviceTable::poMatch(oMember.dwIdcode);
        oMember.dwCode = oMember.poRow ? oMember.poRow->dwCode : 0;
        m_bUnknown = m_bUnknown || !oMember.poRow;
    }
    m_lCount = lCount;
    if (TraceEnabled(5) || (m_bUnknown && TraceEnabled(TRACE_ERROR))) {
        TraceLine("isp chain:\n");
        for (int32_t i = 0; i < lCount; ++i)
            TraceLine("  %d: DevId:%08x -> Type:%d\n", i, m_aoMembers[i].dwIdcode,
                      static_cast<int>(m_aoMembers[i].dwCode));
    }
    return lCount;
}

void IspChain::vShiftInstructions(int32_t lTarget, const uint32_t* pdwData, uint32_t dwTargetBits)
{
    JtagSequence& oSeq = *m_poSequence;
    for (int32_t i = m_lCount - 1; i >= 0; --i) {
        const IspDeviceRow* poRow = m_aoMembers[i].poRow;
        const bool bLeave = i == 0;
        if (i == lTarget) {
            oSeq.vShift(pdwData, dwTargetBits, bLeave);
        } else {
            const uint32_t dwBypass = poRow ? poRow->dwBypass : 0xFFu;
            const uint32_t dwBits = poRow ? poRow->dwIrLength : 8;
            oSeq.vShift(&dwBypass, dwBits, bLeave);
        }
    }
}

uint32_t IspChain::dwReadDeviceVersion(int32_t lPosition)
{
    m_dwChannelError = 0;
    const int32_t lTarget = lIndexOf(lPosition);
    if (lTarget < 0 || !m_aoMembers[lTarget].poRow)
        return kNoVersion;
    JtagSequence& oSeq = *m_poSequence;
    oSeq.vClear();
    oSeq.vToReset();
    oSeq.vToShiftIr();
    const uint32_t dwInstruction = m_aoMembers[lTarget].poRow->dwUsercodeInstruction;
    vShiftInstructions(lTarget, &dwInstruction, m_aoMembers[lTarget].poRow->dwIrLength);
    oSeq.vExitToIdle();
    oSeq.vToShiftDr();
    oSeq.vStartScan();
    oSeq.vShiftConstant(false, 32 + static_cast<uint32_t>(m_lCount), true);
    oSeq.vExitToIdle();
    m_dwChannelError = m_oProbe.dwExecute(oSeq, true);
    if (m_dwChannelError != 0)
        return kNoVersion;
    // The bypass bits of the members behind the target come out first.
    uint32_t dwVersion = 0;
    if (!oSeq.bScanOutput(static_cast<uint32_t>(m_lCount - 1 - lTarget), 32, &dwVersion))
        return kNoVersion;
    return dwVersion;
}
