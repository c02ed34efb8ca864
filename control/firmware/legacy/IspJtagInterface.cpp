#include "control/firmware/legacy/IspJtagInterface.h"

#include "control/driver/CKernelHandleBase.h"
#include "control/firmware/legacy/JtagSequence.h"

namespace {

constexpr uint32_t OP_WRITE_CARD = 4;
constexpr uint32_t OP_READ_CARD = 3;

} // namespace

IspJtagInterface::IspJtagInterface(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lType)
    : m_poKernel(poKernel), m_lType(lType), m_oBatch(poKernel)
{
}

uint32_t IspJtagInterface::dwExecute(JtagSequence& oSequence, bool bCapture)
{
    const uint32_t dwLength = oSequence.dwLength();
    if (dwLength == 0)
        return 0;
    const uint32_t dwStep = m_lType == TYPE_2ND_GENERATION ? 8 : 4;
    const uint32_t dwSteps = (dwLength + dwStep - 1) / dwStep;
    m_oBatch.vClear();
    m_oBatch.vReserve(dwSteps * (bCapture ? 2 : 1) + 1);
    const uint32_t* pdwTms = oSequence.pdwTms();
    const uint32_t* pdwTdi = oSequence.pdwTdi();
    for (uint32_t dwAt = 0; dwAt < dwLength; dwAt += dwStep) {
        const uint32_t dwBits = dwLength - dwAt < dwStep ? dwLength - dwAt : dwStep;
        const uint32_t dwTms = JtagSequence::dwBits(pdwTms, dwAt, dwBits);
        const uint32_t dwTdi = JtagSequence::dwBits(pdwTdi, dwAt, dwBits);
        if (m_lType == TYPE_2ND_GENERATION) {
            if (dwBits < 8)
                m_oBatch.vAppend(OP_WRITE_CARD, REG_ISP_BITCOUNT, (dwBits + 1) & 0xFu);
            m_oBatch.vAppend(OP_WRITE_CARD, REG_ISP_JTAG, (dwTms << 8) | dwTdi);
        } else {
            m_oBatch.vAppend(OP_WRITE_CARD, REG_ISP_JTAG, (dwBits << 12) | (dwTms << 6) | dwTdi);
        }
        if (bCapture)
            m_oBatch.vAppend(OP_READ_CARD, REG_ISP_JTAG, 0);
    }
    const uint32_t dwResult = m_oBatch.dwExecute();
    if (dwResult != 0 || !bCapture)
        return dwResult;

    // Each step's read follows its write (and the bit count of a short step).
    uint32_t* pdwTdo = oSequence.pdwTdo();
    const uint32_t* pdwResults = m_oBatch.pdwResults();
    uint32_t dwEntry = 0;
    for (uint32_t dwStepAt = 0; dwStepAt < dwLength; dwStepAt += dwStep) {
        const uint32_t dwBits = dwLength - dwStepAt < dwStep ? dwLength - dwStepAt : dwStep;
        if (m_lType == TYPE_2ND_GENERATION && dwBits < 8)
            ++dwEntry;
        ++dwEntry; // the write
        const uint32_t dwRead = pdwResults[dwEntry++];
        const uint32_t dwTdo = m_lType == TYPE_2ND_GENERATION ? (dwRead & 0xFFu) : ((dwRead >> 8) & 0xFu);
        const uint32_t dwMasked = dwTdo & ((1u << dwBits) - 1);
        pdwTdo[dwStepAt >> 5] |= dwMasked << (dwStepAt & 31);
        if ((dwStepAt & 31) + dwBits > 32)
            pdwTdo[(dwStepAt >> 5) + 1] |= dwMasked >> (32 - (dwStepAt & 31));
    }
    return 0;
}
