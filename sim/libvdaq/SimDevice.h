// One device the simulated driver can open: a local card, a star-hub sync
// device or a card reached over the network. The library keeps one per open
// handle and forwards every call to it.
#ifndef SIMDEVICE_H
#define SIMDEVICE_H

#include "control/driver/vdaq_api.h"

#include <QString>
#include <cstdint>

// What vdaq_dwGetErrorInfo_i32 reports after a failed call.
struct SimError
{
    uint32_t dwCode = 0;
    int32_t lRegister = 0;
    int32_t lValue = 0;
    QString sText;

    uint32_t dwSet(uint32_t dwNewCode, int32_t lReg, int32_t lVal, const QString& sNewText)
    {
        dwCode = dwNewCode;
        lRegister = lReg;
        lValue = lVal;
        sText = sNewText;
        return dwNewCode;
    }
};

class SimDevice
{
public:
    virtual ~SimDevice() = default;

    virtual uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) = 0;
    virtual uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) = 0;
    virtual uint32_t dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError);
    virtual uint32_t dwSetParamPtr(int32_t lReg, const void* pvBuffer, uint64_t qwLen, SimError& oError);
    virtual uint32_t dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError);
    virtual uint32_t dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                                   SimError& oError);
    virtual uint32_t dwGetContBuf(uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen, SimError& oError);
    virtual uint32_t dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                                   uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError);
    virtual uint32_t dwInvalidateBuf(uint32_t dwBufType, SimError& oError);
    virtual uint32_t dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4, int32_t lArg5,
                                   uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError);
    // Called once when the handle is closed.
    virtual void vClose() {}

protected:
    uint32_t dwNotSupported(const char* szWhat, SimError& oError) const;
};

#endif
