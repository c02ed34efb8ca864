// A remote card reached through a local device name of the device mapping:
// everything goes to the card, but the mapping state says "mapped remote
// card" (2), so that a local scan leaves it to the remote list.
#ifndef SIMMAPPEDDEVICE_H
#define SIMMAPPEDDEVICE_H

#include "SimDevice.h"

#include <memory>

class SimMappedDevice : public SimDevice
{
public:
    explicit SimMappedDevice(std::shared_ptr<SimDevice> poInner);

    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override;
    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override;
    uint32_t dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError) override;
    uint32_t dwSetParamPtr(int32_t lReg, const void* pvBuffer, uint64_t qwLen, SimError& oError) override;
    uint32_t dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError) override;
    uint32_t dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                           SimError& oError) override;
    uint32_t dwGetContBuf(uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen, SimError& oError) override;
    uint32_t dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                           uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError) override;
    uint32_t dwInvalidateBuf(uint32_t dwBufType, SimError& oError) override;
    uint32_t dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4, int32_t lArg5,
                           uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError) override;
    void vClose() override;

private:
    std::shared_ptr<SimDevice> m_poInner;
};

#endif
