#ifndef KERNELREGISTERBATCH_H
#define KERNELREGISTERBATCH_H

#include <cstdint>
#include <vector>

namespace vdaqctrlcenter {

class CKernelHandleBase;

// A list of single register accesses (command, offset, data) that the kernel
// channel executes in one request; reads leave their values in the data list.
class KernelRegisterBatch
{
public:
    static constexpr uint32_t kGrowStep = 1024;

    explicit KernelRegisterBatch(CKernelHandleBase* poKernel) : m_poKernel(poKernel) {}

    void vReserve(uint32_t dwEntries);
    void vAppend(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwData)
    {
        if (m_adwCommands.size() == m_adwCommands.capacity())
            vReserve(static_cast<uint32_t>(m_adwCommands.size()) + kGrowStep);
        m_adwCommands.push_back(dwCommand);
        m_adwOffsets.push_back(dwOffset);
        m_adwData.push_back(dwData);
    }
    // Runs every appended entry; 0 or the channel's error code.
    uint32_t dwExecute();
    // Data of entry i, counted from 1 (0 outside the list).
    uint32_t dwResult(uint32_t dwIndex) const
    {
        return (dwIndex >= 1 && dwIndex <= m_adwData.size()) ? m_adwData[dwIndex - 1] : 0;
    }
    const uint32_t* pdwResults() const { return m_adwData.data(); }
    uint32_t dwCount() const { return static_cast<uint32_t>(m_adwCommands.size()); }
    void vClear();
    void vRelease();

private:
    CKernelHandleBase* m_poKernel;
    std::vector<uint32_t> m_adwCommands;
    std::vector<uint32_t> m_adwOffsets;
    std::vector<uint32_t> m_adwData;
};

} // namespace vdaqctrlcenter

#endif
