#include "control/firmware/legacy/CEEPromBase.h"

namespace vdaqctrlcenter {

CEEPromBase::CEEPromBase(CKernelHandleBase* poKernel, uint32_t dwSizeBits, uint32_t dwChecksumIndex)
    : m_poKernel(poKernel), m_dwSizeBits(dwSizeBits), m_dwChecksumIndex(dwChecksumIndex), m_oBatch(poKernel)
{
}

CEEPromBase::~CEEPromBase() = default;

bool CEEPromBase::Read(uint32_t* /*pdwBuffer*/)
{
    return false;
}

bool CEEPromBase::Write(uint32_t* /*pdwBuffer*/)
{
    return false;
}

} // namespace vdaqctrlcenter
