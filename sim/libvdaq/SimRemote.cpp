#include "SimRemote.h"

#include "SimProtocol.h"
#include "SimRegisters.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DEFAULT_TIMEOUT_MS = 1500;
constexpr int IDN_TIMEOUT_MS = 500;
constexpr int DEFAULT_FIRST_HOST = 2;
constexpr int DEFAULT_LAST_HOST = 17;

using Clock = std::chrono::steady_clock;

int iRemainingMs(Clock::time_point oDeadline)
{
    const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
    return llMs < 0 ? 0 : static_cast<int>(llMs);
}

sockaddr_in oAddress(const QString& sHost, uint16_t wPort)
{
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(wPort);
    oAddr.sin_addr.s_addr = htonl(QHostAddress(sHost).toIPv4Address());
    return oAddr;
}

// The PC's own address as its host name resolves, when that lies on
// loopback: client connections come from it, so that a box reports the
// address the LAN box monitor recognises as "this PC".
const sockaddr_in* poClientAddress()
{
    static const std::pair<bool, sockaddr_in> s_oClient = [] {
        char acHost[256] = {};
        if (gethostname(acHost, sizeof acHost - 1) != 0)
            return std::make_pair(false, sockaddr_in{});
        addrinfo oHints{};
        oHints.ai_family = AF_INET;
        addrinfo* poList = nullptr;
        if (getaddrinfo(acHost, nullptr, &oHints, &poList) != 0 || !poList)
            return std::make_pair(false, sockaddr_in{});
        sockaddr_in oAddr = *reinterpret_cast<const sockaddr_in*>(poList->ai_addr);
        freeaddrinfo(poList);
        oAddr.sin_port = 0;
        const bool bLoopback = (ntohl(oAddr.sin_addr.s_addr) >> 24) == 127;
        return std::make_pair(bLoopback, oAddr);
    }();
    return s_oClient.first ? &s_oClient.second : nullptr;
}

// Connects with a time-out; -1 with errno set on failure.
int iConnect(const QString& sHost, uint16_t wPort, int iTimeoutMs)
{
    const int iFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (iFd < 0)
        return -1;
    if (const sockaddr_in* poLocal = poClientAddress())
        ::bind(iFd, reinterpret_cast<const sockaddr*>(poLocal), sizeof *poLocal); // best effort
    const sockaddr_in oAddr = oAddress(sHost, wPort);
    int iResult = ::connect(iFd, reinterpret_cast<const sockaddr*>(&oAddr), sizeof oAddr);
    if (iResult != 0 && errno == EINPROGRESS) {
        pollfd oPoll{iFd, POLLOUT, 0};
        iResult = ::poll(&oPoll, 1, iTimeoutMs);
        if (iResult == 1) {
            int iError = 0;
            socklen_t uLen = sizeof iError;
            ::getsockopt(iFd, SOL_SOCKET, SO_ERROR, &iError, &uLen);
            errno = iError;
            iResult = iError == 0 ? 0 : -1;
        } else {
            errno = ETIMEDOUT;
            iResult = -1;
        }
    }
    if (iResult != 0) {
        const int iSaved = errno;
        ::close(iFd);
        errno = iSaved;
        return -1;
    }
    const int iOne = 1;
    ::setsockopt(iFd, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
    return iFd;
}

// One card on a box, one connection; every call is one request and answer.
class SimRemoteDevice : public SimDevice
{
public:
    SimRemoteDevice(int iFd, const QString& sName)
        : m_iFd(iFd)
        , m_sName(sName)
    {
    }
    ~SimRemoteDevice() override
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
    }

    uint32_t dwExchange(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer, SimError& oError)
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

    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override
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

    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override
    {
        SimProtocol::Request oRequest;
        oRequest.eKind = SimProtocol::Request::SET;
        oRequest.llArg1 = lReg;
        oRequest.llArg2 = llValue;
        SimProtocol::Answer oAnswer;
        return dwExchange(oRequest, oAnswer, oError);
    }

    uint32_t dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError) override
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

    uint32_t dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError) override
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

    uint32_t dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                           SimError& oError) override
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

    void vClose() override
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

private:
    uint32_t dwTimeout(SimError& oError) const
    {
        return oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                            QStringLiteral("Network timeout: %1 does not answer").arg(m_sName));
    }
    uint32_t dwBroken(SimError& oError)
    {
        ::close(m_iFd);
        m_iFd = -1;
        m_baPending.clear();
        return dwTimeout(oError);
    }

    std::mutex m_oMutex;
    int m_iFd;
    QString m_sName;
    QByteArray m_baPending;
};

class SimRemoteSyncDevice : public SimDevice
{
public:
    SimRemoteSyncDevice(std::shared_ptr<SimDevice> poCarrier, std::function<int32_t(uint32_t)> fnListIndex)
        : m_poCarrier(std::move(poCarrier))
        , m_fnListIndex(std::move(fnListIndex))
    {
    }

    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override
    {
        const bool bCount = lReg == SimReg::SYNC_COUNT;
        const bool bMember = lReg >= SimReg::SYNC_MEMBER && lReg < SimReg::SYNC_MEMBER + SimReg::SYNC_MAX_MEMBERS;
        const bool bConnector =
            lReg >= SimReg::SYNC_CONNECTOR && lReg < SimReg::SYNC_CONNECTOR + SimReg::SYNC_MAX_MEMBERS;
        if (!bCount && !bMember && !bConnector)
            return oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                                QStringLiteral("Register %1 is not available on a sync device").arg(lReg));
        const uint32_t dwResult = m_poCarrier->dwGetParam(lReg, llValue, oError);
        if (dwResult == 0 && bMember && llValue >= 0)
            llValue = m_fnListIndex(static_cast<uint32_t>(llValue));
        return dwResult;
    }

    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override
    {
        return oError.dwSet(SimErr::READ_ONLY, lReg, static_cast<int32_t>(llValue),
                            QStringLiteral("Register %1 of a sync device cannot be written").arg(lReg));
    }

private:
    std::shared_ptr<SimDevice> m_poCarrier;
    std::function<int32_t(uint32_t)> m_fnListIndex;
};

struct UdpTarget
{
    QString sHost;
    QByteArray baRequest;
};

// Sends one datagram to each target and collects the first answer of each
// within the time-out. A target whose port is closed ends at once.
QVector<QByteArray> aExchange(const QVector<UdpTarget>& aoTargets, int iTimeoutMs)
{
    QVector<QByteArray> aAnswers(aoTargets.size());
    std::vector<pollfd> aoPoll;
    std::vector<int> aiTarget;
    for (int i = 0; i < aoTargets.size(); ++i) {
        const int iFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (iFd < 0)
            continue;
        const sockaddr_in oAddr = oAddress(aoTargets.at(i).sHost, SimProtocol::STATE_PORT);
        if (::connect(iFd, reinterpret_cast<const sockaddr*>(&oAddr), sizeof oAddr) != 0
            || ::send(iFd, aoTargets.at(i).baRequest.constData(), static_cast<size_t>(aoTargets.at(i).baRequest.size()),
                      0) < 0) {
            ::close(iFd);
            continue;
        }
        aoPoll.push_back(pollfd{iFd, POLLIN, 0});
        aiTarget.push_back(i);
    }
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(iTimeoutMs);
    size_t uOpen = aoPoll.size();
    while (uOpen > 0) {
        const int iReady = ::poll(aoPoll.data(), aoPoll.size(), iRemainingMs(oDeadline));
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady <= 0)
            break;
        for (size_t k = 0; k < aoPoll.size(); ++k) {
            pollfd& oPoll = aoPoll[k];
            if (oPoll.fd < 0 || !oPoll.revents)
                continue;
            char acBuffer[SimProtocol::MAX_DATAGRAM];
            const ssize_t iRead = ::recv(oPoll.fd, acBuffer, sizeof acBuffer, 0);
            if (iRead < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (iRead >= 0)
                aAnswers[aiTarget[k]] = QByteArray(acBuffer, static_cast<int>(iRead));
            ::close(oPoll.fd);
            oPoll.fd = -1; // ignored by poll from now on
            --uOpen;
        }
    }
    for (const pollfd& oPoll : aoPoll) {
        if (oPoll.fd >= 0)
            ::close(oPoll.fd);
    }
    return aAnswers;
}

} // namespace

namespace SimRemote {

int iNetworkTimeoutMs()
{
    static const int s_iTimeout = [] {
        bool bOk = false;
        const int iValue = qEnvironmentVariableIntValue("VDAQ_SIM_NET_TIMEOUT_MS", &bOk);
        return bOk && iValue > 0 ? iValue : DEFAULT_TIMEOUT_MS;
    }();
    return s_iTimeout;
}

QStringList asDefaultDiscoveryAddresses()
{
    QStringList asAddresses;
    for (int i = DEFAULT_FIRST_HOST; i <= DEFAULT_LAST_HOST; ++i)
        asAddresses.append(QStringLiteral("127.0.0.%1").arg(i));
    return asAddresses;
}

QStringList asParseAddressList(const QString& sList, QStringList& asErrors)
{
    QStringList asAddresses;
    for (const QString& sPart : sList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString sItem = sPart.trimmed();
        const int iDash = sItem.indexOf(QLatin1Char('-'));
        QHostAddress oFirst;
        int iLast = -1;
        bool bOk = oFirst.setAddress(iDash < 0 ? sItem : sItem.left(iDash))
                   && oFirst.protocol() == QAbstractSocket::IPv4Protocol && oFirst.isLoopback();
        const uint32_t dwFirst = oFirst.toIPv4Address();
        if (bOk && iDash >= 0) {
            iLast = sItem.mid(iDash + 1).toInt(&bOk);
            bOk = bOk && iLast >= static_cast<int>(dwFirst & 0xFF) && iLast <= 255;
        }
        if (!bOk) {
            asErrors.append(QStringLiteral("discovery address \"%1\" is not a loopback address or range; skipped").arg(sItem));
            continue;
        }
        if (iDash < 0) {
            asAddresses.append(oFirst.toString());
            continue;
        }
        for (uint32_t dw = dwFirst; dw <= ((dwFirst & 0xFFFFFF00u) | static_cast<uint32_t>(iLast)); ++dw)
            asAddresses.append(QHostAddress(dw).toString());
    }
    return asAddresses;
}

SimRemoteOpenResult oOpen(const QString& sResourceName)
{
    SimRemoteOpenResult oResult;
    QString sHost;
    uint32_t dwInstance = 0;
    if (!SimProtocol::bParseResourceName(sResourceName, sHost, dwInstance)) {
        oResult.oError.dwSet(SimErr::INVALID_ARGUMENT, 0, 0,
                             QStringLiteral("\"%1\" is not a remote resource name").arg(sResourceName.left(80)));
        return oResult;
    }
    oResult.sHost = sHost;
    oResult.dwInstance = dwInstance;
    const int iFd = iConnect(sHost, SimProtocol::SERVICE_PORT, iNetworkTimeoutMs());
    if (iFd < 0) {
        oResult.oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                             QStringLiteral("Network timeout: no answer from %1 (%2)")
                                 .arg(sHost, QString::fromLocal8Bit(std::strerror(errno))));
        return oResult;
    }
    auto poDevice = std::make_shared<SimRemoteDevice>(iFd, sResourceName);
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::OPEN;
    oRequest.llArg1 = dwInstance;
    SimProtocol::Answer oAnswer;
    if (poDevice->dwExchange(oRequest, oAnswer, oResult.oError) != 0) {
        if (oAnswer.bCard) {
            oResult.bCardKnown = true;
            oResult.oCard = oAnswer.oCard;
        }
        return oResult;
    }
    oResult.sHost = sHost;
    oResult.dwInstance = dwInstance;
    int64_t llFeatures = 0;
    SimError oIgnored;
    oResult.bStarhub = poDevice->dwGetParam(SimReg::FEATURES, llFeatures, oIgnored) == 0
                       && (llFeatures & SimReg::FEAT_STARHUB_MASK) != 0;
    oResult.poDevice = std::move(poDevice);
    return oResult;
}

QStringList asDiscover(const QStringList& asAddresses, uint32_t dwTimeoutMs)
{
    QVector<UdpTarget> aoTargets;
    for (const QString& sAddress : asAddresses)
        aoTargets.append(UdpTarget{sAddress, SimProtocol::baDiscoverRequest()});
    const QVector<QByteArray> aAnswers = aExchange(aoTargets, static_cast<int>(std::min<uint32_t>(dwTimeoutMs, 60000)));
    QStringList asFound;
    for (int i = 0; i < aAnswers.size(); ++i) {
        QString sModel;
        uint32_t dwCards = 0;
        if (!SimProtocol::bParseDiscoverAnswer(aAnswers.at(i), sModel, dwCards))
            continue;
        // A box without cards still shows up: its identification says so.
        for (uint32_t k = 0; k < std::max<uint32_t>(dwCards, 1); ++k)
            asFound.append(SimProtocol::sResourceName(aoTargets.at(i).sHost, k));
    }
    return asFound;
}

std::shared_ptr<SimDevice> poRemoteSync(std::shared_ptr<SimDevice> poCarrier,
                                        std::function<int32_t(uint32_t dwInstance)> fnListIndex)
{
    return std::make_shared<SimRemoteSyncDevice>(std::move(poCarrier), std::move(fnListIndex));
}

QStringList asIdentify(const QStringList& asResourceNames)
{
    QVector<UdpTarget> aoTargets;
    for (const QString& sName : asResourceNames) {
        QString sHost;
        uint32_t dwInstance = 0;
        if (!SimProtocol::bParseResourceName(sName, sHost, dwInstance))
            sHost = QStringLiteral("127.0.0.0"); // answers nothing
        aoTargets.append(UdpTarget{sHost, SimProtocol::baIdnRequest(dwInstance)});
    }
    const QVector<QByteArray> aAnswers = aExchange(aoTargets, IDN_TIMEOUT_MS);
    QStringList asAnswers;
    for (const QByteArray& baAnswer : aAnswers) {
        const int iZero = baAnswer.indexOf('\0');
        asAnswers.append(QString::fromLatin1(iZero < 0 ? baAnswer : baAnswer.left(iZero)));
    }
    return asAnswers;
}

} // namespace SimRemote
