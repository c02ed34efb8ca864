#include "SimRemoteSyncDevice.h"

#include "SimRegisters.h"

SimRemoteSyncDevice::SimRemoteSyncDevice(std::shared_ptr<SimDevice> poCarrier,
                                         std::function<int32_t(uint32_t)> fnListIndex)
    : m_poCarrier(std::move(poCarrier)), m_fnListIndex(std::move(fnListIndex))
{
}

uint32_t SimRemoteSyncDevice::dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError)
{
    const bool bCount = lReg == SimReg::SYNC_COUNT;
    const bool bMember = lReg >= SimReg::SYNC_MEMBER && lReg < SimReg::SYNC_MEMBER + SimReg::SYNC_MAX_MEMBERS;
    const bool bConnector = lReg >= SimReg::SYNC_CONNECTOR && lReg < SimReg::SYNC_CONNECTOR + SimReg::SYNC_MAX_MEMBERS;
    if (!bCount && !bMember && !bConnector)
        return oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                            QStringLiteral("Register %1 is not available on a sync device").arg(lReg));
    const uint32_t dwResult = m_poCarrier->dwGetParam(lReg, llValue, oError);
    if (dwResult == 0 && bMember && llValue >= 0)
        llValue = m_fnListIndex(static_cast<uint32_t>(llValue));
    return dwResult;
}

uint32_t SimRemoteSyncDevice::dwSetParam(int32_t lReg, int64_t llValue, SimError& oError)
{
    return oError.dwSet(SimErr::READ_ONLY, lReg, static_cast<int32_t>(llValue),
                        QStringLiteral("Register %1 of a sync device cannot be written").arg(lReg));
}
