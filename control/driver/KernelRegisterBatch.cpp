/*
 * Keeps three parallel lists, one entry per register access, which always grow together and are
 * handed to the kernel channel as one list request by dwExecute. vClear empties them for reuse but
 * keeps their capacity, while vRelease also frees the memory.
 */
#include "control/driver/KernelRegisterBatch.h"

#include <cerrno>

#include "control/driver/CKernelHandleBase.h"

namespace vdaqctrlcenter {

void KernelRegisterBatch::vReserve(uint32_t dwEntries)
{
    m_adwCommands.reserve(dwEntries);
    m_adwOffsets.reserve(dwEntries);
    m_adwData.reserve(dwEntries);
}

uint32_t KernelRegisterBatch::dwExecute()
{
    // An empty batch reports success without touching the channel, even when no channel was given.
    if (m_adwCommands.empty())
        return 0;
    if (!m_poKernel)
        return EBADF;
    return m_poKernel->KernelReadWriteList(m_adwCommands.data(), m_adwOffsets.data(), m_adwData.data(), dwCount(),
                                           dwCount());
}

void KernelRegisterBatch::vClear()
{
    m_adwCommands.clear();
    m_adwOffsets.clear();
    m_adwData.clear();
}

void KernelRegisterBatch::vRelease()
{
    std::vector<uint32_t>().swap(m_adwCommands);
    std::vector<uint32_t>().swap(m_adwOffsets);
    std::vector<uint32_t>().swap(m_adwData);
}

} // namespace vdaqctrlcenter
