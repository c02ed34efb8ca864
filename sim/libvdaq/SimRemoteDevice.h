#ifndef SIMREMOTEDEVICE_H
#define SIMREMOTEDEVICE_H

#include "SimDevice.h"
#include "SimProtocol.h"

#include <QByteArray>
#include <mutex>

// One card on a box, one connection; every call is one request and answer.
class SimRemoteDevice : public SimDevice
{
public:
    SimRemoteDevice(int iFd, const QString& sName);
    ~SimRemoteDevice() override;
    uint32_t dwExchange(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer, SimError& oError);
    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override;
    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override;
    uint32_t dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError) override;
    uint32_t dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError) override;
    uint32_t dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                           SimError& oError) override;
    void vClose() override;

private:
    uint32_t dwTimeout(SimError& oError) const;
    uint32_t dwBroken(SimError& oError);

    std::mutex m_oMutex;
    int m_iFd;
    QString m_sName;
    QByteArray m_baPending;
};

#endif
