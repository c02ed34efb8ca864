/*
 * Wraps another SimDevice and forwards every call to it unchanged, except that reading
 * SimReg::MAPPING_STATE answers MAPPED_REMOTE_CARD without asking the wrapped device. The wrapper
 * holds the wrapped device by shared pointer, keeping it alive for as long as the wrapper lives.
 */
#include "SimMappedDevice.h"

#include "SimRegisters.h"

namespace {
// Reported as the mapping state in place of whatever the wrapped device would answer.
constexpr int64_t MAPPED_REMOTE_CARD = 2;
}

SimMappedDevice::SimMappedDevice(std::shared_ptr<SimDevice> poInner) : m_poInner(std::move(poInner)) {}

uint32_t SimMappedDevice::dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError)
{
    // Only reads are intercepted; oError is left untouched on this path.
    if (lReg == SimReg::MAPPING_STATE) {
        llValue = MAPPED_REMOTE_CARD;
        return SimErr::OK;
    }
    return m_poInner->dwGetParam(lReg, llValue, oError);
}

uint32_t SimMappedDevice::dwSetParam(int32_t lReg, int64_t llValue, SimError& oError)
{
    // A write to the mapping state still reaches the wrapped device, so later reads here keep
    // answering 2 whatever was set.
    return m_poInner->dwSetParam(lReg, llValue, oError);
}

uint32_t SimMappedDevice::dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError)
{
    return m_poInner->dwGetParamPtr(lReg, pvBuffer, qwLen, oError);
}

uint32_t SimMappedDevice::dwSetParamPtr(int32_t lReg, const void* pvBuffer, uint64_t qwLen, SimError& oError)
{
    return m_poInner->dwSetParamPtr(lReg, pvBuffer, qwLen, oError);
}

uint32_t SimMappedDevice::dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError)
{
    return m_poInner->dwReadConfig(dwBlock, pvBuffer, dwLen, oError);
}

uint32_t SimMappedDevice::dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen,
                                        VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    return m_poInner->dwWriteConfig(dwBlock, pvBuffer, dwLen, pfnProgress, oError);
}

uint32_t SimMappedDevice::dwGetContBuf(uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen, SimError& oError)
{
    return m_poInner->dwGetContBuf(dwBufType, ppvBuffer, pqwLen, oError);
}

uint32_t SimMappedDevice::dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                                        uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError)
{
    return m_poInner->dwDefTransfer(dwBufType, dwDirection, dwNotifySize, pvBuffer, qwBrdOffs, qwLen, oError);
}

uint32_t SimMappedDevice::dwInvalidateBuf(uint32_t dwBufType, SimError& oError)
{
    return m_poInner->dwInvalidateBuf(dwBufType, oError);
}

uint32_t SimMappedDevice::dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                                        int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    return m_poInner->dwCalibration(dwCode, dwValue, dwMode, lArg4, lArg5, dwArg6, pfnProgress, oError);
}

// Closing goes to the wrapped device itself, which every holder of the same pointer shares.
void SimMappedDevice::vClose()
{
    m_poInner->vClose();
}
