#include "SimRemoteDevice.h"

#include "SimRegisters.h"
#include "SimRemote.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int iRemainingMs(Clock::time_point oDeadline)
{
    const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
    return llMs < 0 ? 0 : static_cast<int>(llMs);
}

} // namespace

SimRemoteDevice::SimRemoteDevice(int iFd, const QString& sName)
    : m_iFd(iFd)
    , m_sName(sName)
{
}

SimRemoteDevice::~SimRemoteDevice()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
}

uint32_t SimRemoteDevice::dwExchange(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_iFd < 0)
        return dwTimeout(oError);
    const QByteArray baRequest = SimProtocol::baFormat(oRequest);
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(SimRemote::iNetworkTimeoutMs());
    int iSent = 0;
    while (iSent < baRequest.size()) {
        const ssize_t iNow = ::send(m_iFd, baRequest.constData() + iSent, static_cast<size_t>(baRequest.size() - iSent),
                                    MSG_NOSIGNAL);
        if (iNow > 0) {
            iSent += static_cast<int>(iNow);
            continue;
        }
        if (iNow < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd oPoll{m_iFd, POLLOUT, 0};
            if (::poll(&oPoll, 1, iRemainingMs(oDeadline)) == 1)
                continue;
        } else if (iNow < 0 && errno == EINTR) {
            continue;
        }
        return dwBroken(oError);
    }
    for (;;) {
        const int iEnd = m_baPending.indexOf('\n');
        if (iEnd >= 0) {
            const QByteArray baLine = m_baPending.left(iEnd);
            m_baPending.remove(0, iEnd + 1);
            if (!SimProtocol::bParseAnswer(baLine, oAnswer))
                return oError.dwSet(SimErr::NETWORK_ERROR, 0, 0,
                                    QStringLiteral("%1: the remote host sent an answer that is not understood")
                                        .arg(m_sName));
            if (!oAnswer.bOk) {
                oError = oAnswer.oError;
                return oError.dwCode;
            }
            return SimErr::OK;
        }
        if (m_baPending.size() > SimProtocol::MAX_LINE)
            return dwBroken(oError);
        pollfd oPoll{m_iFd, POLLIN, 0};
        const int iReady = ::poll(&oPoll, 1, iRemainingMs(oDeadline));
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady != 1)
            return dwBroken(oError);
        char acBuffer[16384];
        const ssize_t iRead = ::recv(m_iFd, acBuffer, sizeof acBuffer, 0);
        if (iRead < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (iRead <= 0)
            return dwBroken(oError);
        m_baPending.append(acBuffer, static_cast<int>(iRead));
    }
}

uint32_t SimRemoteDevice::dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError)
{
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::GET;
    oRequest.llArg1 = lReg;
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0)
        llValue = oAnswer.llValue;
    return dwResult;
}

uint32_t SimRemoteDevice::dwSetParam(int32_t lReg, int64_t llValue, SimError& oError)
{
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::SET;
    oRequest.llArg1 = lReg;
    oRequest.llArg2 = llValue;
    SimProtocol::Answer oAnswer;
    return dwExchange(oRequest, oAnswer, oError);
}

uint32_t SimRemoteDevice::dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError)
{
    if (!pvBuffer || qwLen == 0)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, lReg, 0,
                            QStringLiteral("Register %1: no buffer given").arg(lReg));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::GETPTR;
    oRequest.llArg1 = lReg;
    oRequest.llArg2 = static_cast<int64_t>(std::min<uint64_t>(qwLen, SimProtocol::MAX_BLOCK_LEN));
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0) {
        const uint64_t qwCopy = std::min<uint64_t>(static_cast<uint64_t>(oAnswer.baData.size()), qwLen - 1);
        std::memcpy(pvBuffer, oAnswer.baData.constData(), qwCopy);
        static_cast<char*>(pvBuffer)[qwCopy] = '\0';
    }
    return dwResult;
}

uint32_t SimRemoteDevice::dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError)
{
    if (dwLen == 0)
        return SimErr::OK;
    if (!pvBuffer || dwLen > SimProtocol::MAX_BLOCK_LEN)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Reading configuration block %1: bad buffer").arg(dwBlock));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::READCFG;
    oRequest.llArg1 = dwBlock;
    oRequest.llArg2 = dwLen;
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0)
        std::memcpy(pvBuffer, oAnswer.baData.constData(), std::min<size_t>(dwLen, static_cast<size_t>(oAnswer.baData.size())));
    return dwResult;
}

uint32_t SimRemoteDevice::dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                       SimError& oError)
{
    if ((!pvBuffer && dwLen) || dwLen > SimProtocol::MAX_BLOCK_LEN)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Writing configuration block %1: bad buffer").arg(dwBlock));
    if (pfnProgress && pfnProgress(0, nullptr) != 0)
        return oError.dwSet(SimErr::ABORTED, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Writing configuration block %1 stopped by the caller").arg(dwBlock));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::WRITECFG;
    oRequest.llArg1 = dwBlock;
    oRequest.baData = QByteArray(static_cast<const char*>(pvBuffer), static_cast<int>(dwLen));
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0 && pfnProgress)
        pfnProgress(100, nullptr);
    return dwResult;
}

void SimRemoteDevice::vClose()
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_iFd < 0)
        return;
    // The box frees the card when the connection ends.
    const QByteArray baClose = SimProtocol::baFormat(SimProtocol::Request{SimProtocol::Request::CLOSE, 0, 0, {}});
    const ssize_t iSent = ::send(m_iFd, baClose.constData(), static_cast<size_t>(baClose.size()), MSG_NOSIGNAL);
    (void)iSent;
    ::close(m_iFd);
    m_iFd = -1;
}

uint32_t SimRemoteDevice::dwTimeout(SimError& oError) const
{
    return oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                        QStringLiteral("Network timeout: %1 does not answer").arg(m_sName));
}

uint32_t SimRemoteDevice::dwBroken(SimError& oError)
{
    ::close(m_iFd);
    m_iFd = -1;
    m_baPending.clear();
    return dwTimeout(oError);
}
