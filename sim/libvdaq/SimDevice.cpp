#include "SimDevice.h"

#include "SimRegisters.h"

uint32_t SimDevice::dwNotSupported(const char* szWhat, SimError& oError) const
{
    return oError.dwSet(SimErr::NOT_SUPPORTED, 0, 0,
                        QStringLiteral("%1 is not supported by this device").arg(QLatin1String(szWhat)));
}

uint32_t SimDevice::dwGetParamPtr(int32_t lReg, void*, uint64_t, SimError& oError)
{
    return oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                        QStringLiteral("Register %1 cannot be read as a buffer on this device").arg(lReg));
}

uint32_t SimDevice::dwSetParamPtr(int32_t lReg, const void*, uint64_t, SimError& oError)
{
    return oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                        QStringLiteral("Register %1 cannot be written as a buffer on this device").arg(lReg));
}

uint32_t SimDevice::dwReadConfig(uint32_t, void*, uint32_t, SimError& oError)
{
    return dwNotSupported("Reading a configuration block", oError);
}

uint32_t SimDevice::dwWriteConfig(uint32_t, const void*, uint32_t, VDAQ_PROGRESS_CB, SimError& oError)
{
    return dwNotSupported("Writing a configuration block", oError);
}

uint32_t SimDevice::dwGetContBuf(uint32_t, void** ppvBuffer, uint64_t* pqwLen, SimError&)
{
    // No continuous buffer is a valid answer: length 0.
    if (ppvBuffer)
        *ppvBuffer = nullptr;
    if (pqwLen)
        *pqwLen = 0;
    return SimErr::OK;
}

uint32_t SimDevice::dwDefTransfer(uint32_t, uint32_t, uint32_t, void*, uint64_t, uint64_t, SimError& oError)
{
    return dwNotSupported("Data transfer", oError);
}

uint32_t SimDevice::dwInvalidateBuf(uint32_t, SimError&)
{
    return SimErr::OK;
}

uint32_t SimDevice::dwCalibration(uint32_t, uint32_t, uint32_t, int32_t, int32_t, uint32_t, VDAQ_PROGRESS_CB,
                                  SimError& oError)
{
    return dwNotSupported("Calibration", oError);
}
