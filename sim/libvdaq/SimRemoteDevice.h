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
    uint32_t dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                           uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError) override;
    uint32_t dwInvalidateBuf(uint32_t dwBufType, SimError& oError) override;
    uint32_t dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4, int32_t lArg5,
                           uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError) override;
    void vClose() override;

private:
    uint32_t dwTimeout(SimError& oError) const;
    uint32_t dwBroken(SimError& oError);
    uint32_t dwSendLocked(const QByteArray& baRequest, SimError& oError);
    // The next answer line; false when the box is gone or too slow.
    bool bReadLineLocked(QByteArray& baLine, int iTimeoutMs);
    uint32_t dwAnswerLocked(const QByteArray& baLine, SimProtocol::Answer& oAnswer, SimError& oError);
    uint32_t dwExchangeLocked(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer, SimError& oError);

    // The program's transfer buffer is mirrored by a copy on the box: bytes
    // the program hands to the card go there first, bytes the card delivered
    // come back before the program can see them.
    uint32_t dwPutLocked(uint64_t qwPos, uint64_t qwLen, SimError& oError);
    uint32_t dwTakeLocked(uint64_t qwPos, uint64_t qwLen, SimError& oError);
    uint32_t dwSyncFromCardLocked(SimError& oError);
    struct Transfer
    {
        bool bDefined = false;
        uint32_t dwDirection = 0;
        uint64_t qwNotify = 0;
        uint8_t* pbyBuffer = nullptr;
        uint64_t qwLen = 0;
        uint64_t qwUserPos = 0; // the program's position in the ring
        uint64_t qwFetched = 0; // bytes from there on already copied back
    };
    Transfer m_oTransfer;

    std::mutex m_oMutex;
    int m_iFd;
    QString m_sName;
    QByteArray m_baPending;
};

#endif
