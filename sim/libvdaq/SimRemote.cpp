/*
 * Opens cards that a box serves over TCP, and discovers, identifies and wakes boxes over UDP,
 * refusing any host whose first octet is not 127. oOpen checks the resource name, connects with a
 * bounded wait through iConnect, then hands the socket to a SimRemoteDevice and sends OPEN; a
 * device is returned only when the box answers OK. asDiscover, asIdentify and vWake each build one
 * UdpTarget per address, and aExchange sends every datagram and collects at most one answer per
 * target under a single deadline. The TCP time-out is read from the environment once and reused
 * for the life of the process.
 */
#include "SimRemote.h"

#include "SimProtocol.h"
#include "SimRegisters.h"
#include "SimRemoteDevice.h"
#include "SimRemoteSyncDevice.h"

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

// Used when VDAQ_SIM_NET_TIMEOUT_MS is unset, not a number or not positive.
constexpr int DEFAULT_TIMEOUT_MS = 1500;
// A shorter wait for asIdentify's identification queries than for TCP requests.
constexpr int IDN_TIMEOUT_MS = 500;
constexpr int DEFAULT_FIRST_HOST = 2;
constexpr int DEFAULT_LAST_HOST = 17;

using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to 0 rather than a negative count, because poll treats a negative
// time-out as waiting forever; 0 makes it return at once.
int iRemainingMs(Clock::time_point oDeadline)
{
    const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
    return llMs < 0 ? 0 : static_cast<int>(llMs);
}

// QHostAddress gives the address in host order, hence htonl; a host it cannot read as IPv4 becomes
// 0.0.0.0.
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
    // Resolved once, on first use, and shared by all later connections; a failed lookup or a
    // non-loopback result makes the function return null.
    static const std::pair<bool, sockaddr_in> s_oClient = [] {
        // The zeroed array and the size minus one keep the name NUL-terminated even when
        // gethostname truncates it.
        char acHost[256] = {};
        if (gethostname(acHost, sizeof acHost - 1) != 0)
            return std::make_pair(false, sockaddr_in{});
        addrinfo oHints{};
        oHints.ai_family = AF_INET;
        addrinfo* poList = nullptr;
        if (getaddrinfo(acHost, nullptr, &oHints, &poList) != 0 || !poList)
            return std::make_pair(false, sockaddr_in{});
        // Only the first resolved address is used.
        sockaddr_in oAddr = *reinterpret_cast<const sockaddr_in*>(poList->ai_addr);
        freeaddrinfo(poList);
        // Port 0 lets bind pick any free local port.
        oAddr.sin_port = 0;
        const bool bLoopback = (ntohl(oAddr.sin_addr.s_addr) >> 24) == 127;
        return std::make_pair(bLoopback, oAddr);
    }();
    return s_oClient.first ? &s_oClient.second : nullptr;
}

// Connects with a time-out; -1 with errno set on failure.
int iConnect(const QString& sHost, uint16_t wPort, int iTimeoutMs)
{
    // Non-blocking so that connect can be bounded by poll; the socket stays non-blocking
    // afterwards, so its user must handle EAGAIN.
    const int iFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (iFd < 0)
        return -1;
    // A failed bind is ignored: the connection then goes out from the default source address.
    if (const sockaddr_in* poLocal = poClientAddress())
        ::bind(iFd, reinterpret_cast<const sockaddr*>(poLocal), sizeof *poLocal); // best effort
    const sockaddr_in oAddr = oAddress(sHost, wPort);
    int iResult = ::connect(iFd, reinterpret_cast<const sockaddr*>(&oAddr), sizeof oAddr);
    // A non-blocking connect reports EINPROGRESS; writability means it finished either way, and
    // SO_ERROR tells whether it succeeded. Any other poll result, a time-out or an error, is
    // reported as ETIMEDOUT.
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
    // errno is saved around close because the caller reports it with strerror.
    if (iResult != 0) {
        const int iSaved = errno;
        ::close(iFd);
        errno = iSaved;
        return -1;
    }
    // Disables Nagle's algorithm so each short request line goes out at once instead of waiting to
    // be merged with later data.
    const int iOne = 1;
    ::setsockopt(iFd, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
    return iFd;
}

// True for any 127.x.y.z address; an empty or unreadable host yields 0 and so false.
bool bLoopback(const QString& sHost)
{
    return (QHostAddress(sHost).toIPv4Address() >> 24) == 127;
}

// One datagram to send to the state port of sHost.
struct UdpTarget
{
    QString sHost;
    QByteArray baRequest;
};

// Sends one datagram to each target and collects the first answer of each
// within the time-out. A target whose port is closed ends at once.
QVector<QByteArray> aExchange(const QVector<UdpTarget>& aoTargets, int iTimeoutMs)
{
    // Answers line up with the targets, and a target that gets none keeps an empty QByteArray;
    // aiTarget maps each poll slot back to its target, since skipped targets have no slot.
    QVector<QByteArray> aAnswers(aoTargets.size());
    std::vector<pollfd> aoPoll;
    std::vector<int> aiTarget;
    for (int i = 0; i < aoTargets.size(); ++i) {
        if (!bLoopback(aoTargets.at(i).sHost))
            continue; // never off this machine: no answer
        const int iFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (iFd < 0)
            continue;
        const sockaddr_in oAddr = oAddress(aoTargets.at(i).sHost, SimProtocol::STATE_PORT);
        // Connecting the UDP socket makes recv accept only datagrams from that box and turns an
        // ICMP port-unreachable into a recv error, which is how a closed port ends its target at
        // once.
        if (::connect(iFd, reinterpret_cast<const sockaddr*>(&oAddr), sizeof oAddr) != 0 ||
            ::send(iFd, aoTargets.at(i).baRequest.constData(), static_cast<size_t>(aoTargets.at(i).baRequest.size()),
                   MSG_NOSIGNAL) < 0) {
            ::close(iFd);
            continue;
        }
        aoPoll.push_back(pollfd{iFd, POLLIN, 0});
        aiTarget.push_back(i);
    }
    // One deadline for all targets together; with a time-out of 0, as vWake passes, poll returns
    // at once and nothing is waited for.
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(iTimeoutMs);
    size_t uOpen = aoPoll.size();
    while (uOpen > 0) {
        const int iReady = ::poll(aoPoll.data(), aoPoll.size(), iRemainingMs(oDeadline));
        if (iReady < 0 && errno == EINTR)
            continue;
        // A time-out or a poll failure ends the wait; sockets still open are closed below and
        // their answers stay empty.
        if (iReady <= 0)
            break;
        for (size_t k = 0; k < aoPoll.size(); ++k) {
            pollfd& oPoll = aoPoll[k];
            if (oPoll.fd < 0 || !oPoll.revents)
                continue;
            // A datagram longer than MAX_DATAGRAM is cut to that size.
            char acBuffer[SimProtocol::MAX_DATAGRAM];
            const ssize_t iRead = ::recv(oPoll.fd, acBuffer, sizeof acBuffer, 0);
            // A spurious wake-up keeps the socket for the next poll; any other recv failure ends
            // the target with no answer.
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

// Parsed once and cached: VDAQ_SIM_NET_TIMEOUT_MS=250 gives 250, while 0, -5 or text gives 1500.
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
        bool bOk = oFirst.setAddress(iDash < 0 ? sItem : sItem.left(iDash)) &&
                   oFirst.protocol() == QAbstractSocket::IPv4Protocol && oFirst.isLoopback();
        const uint32_t dwFirst = oFirst.toIPv4Address();
        if (bOk && iDash >= 0) {
            iLast = sItem.mid(iDash + 1).toInt(&bOk);
            bOk = bOk && iLast >= static_cast<int>(dwFirst & 0xFF) && iLast <= 255;
        }
        if (!bOk) {
            asErrors.append(
                QStringLiteral("discovery address \"%1\" is not a loopback address or range; skipped").arg(sItem));
            continue;
        }
        if (iDash < 0) {
            asAddresses.append(oFirst.toString());
            continue;
        }
        // The bound keeps the upper three bytes of the first address and puts N in the last byte,
        // so the loop never leaves that /24 block.
        for (uint32_t dw = dwFirst; dw <= ((dwFirst & 0xFFFFFF00u) | static_cast<uint32_t>(iLast)); ++dw)
            asAddresses.append(QHostAddress(dw).toString());
    }
    return asAddresses;
}

// Returns with poDevice null and oError set on every failure; sHost and dwInstance are filled as
// soon as the name parses, so the caller can name the box even when opening fails.
SimRemoteOpenResult oOpen(const QString& sResourceName)
{
    SimRemoteOpenResult oResult;
    QString sHost;
    uint32_t dwInstance = 0;
    if (!SimProtocol::bParseResourceName(sResourceName, sHost, dwInstance)) {
        // The name is cut to 80 characters in the message.
        oResult.oError.dwSet(SimErr::INVALID_ARGUMENT, 0, 0,
                             QStringLiteral("\"%1\" is not a remote resource name").arg(sResourceName.left(80)));
        return oResult;
    }
    oResult.sHost = sHost;
    oResult.dwInstance = dwInstance;
    // Hosts off loopback are reported as a network time-out, the same error a box that does not
    // answer gives.
    if (!bLoopback(sHost)) {
        // Simulated boxes live on loopback addresses; nothing leaves this machine.
        oResult.oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                             QStringLiteral("Network timeout: no answer from %1 (simulated boxes are on loopback "
                                            "addresses only)")
                                 .arg(sHost));
        return oResult;
    }
    const int iFd = iConnect(sHost, SimProtocol::SERVICE_PORT, iNetworkTimeoutMs());
    if (iFd < 0) {
        oResult.oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                             QStringLiteral("Network timeout: no answer from %1 (%2)")
                                 .arg(sHost, QString::fromLocal8Bit(std::strerror(errno))));
        return oResult;
    }
    // From here the device owns the socket; if OPEN fails, the device is dropped on return and its
    // destructor closes the socket.
    auto poDevice = std::make_shared<SimRemoteDevice>(iFd, sResourceName);
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::OPEN;
    oRequest.llArg1 = dwInstance;
    SimProtocol::Answer oAnswer;
    if (poDevice->dwExchange(oRequest, oAnswer, oResult.oError) != 0) {
        // A refused open may carry the box's description of the card, passed on for the caller's
        // error report.
        if (oAnswer.bCard) {
            oResult.bCardKnown = true;
            oResult.oCard = oAnswer.oCard;
        }
        return oResult;
    }
    oResult.sHost = sHost;
    oResult.dwInstance = dwInstance;
    oResult.poDevice = std::move(poDevice);
    return oResult;
}

// Sends the discovery datagram to every address and turns each understood answer into resource
// names for instances 0 to count-1: a box answering "vdaq-box#X#2" yields two names, instance 0
// and instance 1. Silent or garbled addresses add nothing.
QStringList asDiscover(const QStringList& asAddresses, uint32_t dwTimeoutMs)
{
    QVector<UdpTarget> aoTargets;
    for (const QString& sAddress : asAddresses)
        aoTargets.append(UdpTarget{sAddress, SimProtocol::baDiscoverRequest()});
    // The time-out is capped at 60 s so the cast to int cannot overflow.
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

// The packets go out through aExchange with a zero time-out, and any answers are dropped.
void vWake(const QStringList& asAddresses, int64_t llMac)
{
    QVector<UdpTarget> aoTargets;
    for (const QString& sAddress : asAddresses)
        aoTargets.append(UdpTarget{sAddress, SimProtocol::baWakePacket(llMac)});
    aExchange(aoTargets, 0); // no answer expected
}

// Unlike vWake, sends to any port and needs the address in the dotted form inet_pton reads; true
// only when the whole packet went out in one sendto.
bool bSendWakePacket(const QString& sAddress, uint16_t wPort, int64_t llMac)
{
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(wPort);
    if (::inet_pton(AF_INET, sAddress.toLatin1().constData(), &oAddr.sin_addr) != 1 ||
        (ntohl(oAddr.sin_addr.s_addr) >> 24) != 127)
        return false; // nothing leaves this machine
    const int iFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (iFd < 0)
        return false;
    const QByteArray baPacket = SimProtocol::baWakePacket(llMac);
    const ssize_t iSent = ::sendto(iFd, baPacket.constData(), static_cast<size_t>(baPacket.size()), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&oAddr), sizeof oAddr);
    ::close(iFd);
    return iSent == baPacket.size();
}

std::shared_ptr<SimDevice> poRemoteSync(std::shared_ptr<SimDevice> poCarrier,
                                        std::function<int32_t(uint32_t dwInstance)> fnListIndex)
{
    return std::make_shared<SimRemoteSyncDevice>(std::move(poCarrier), std::move(fnListIndex));
}

// Returns one string per resource name, in the same order; a name that does not parse, a host off
// loopback or a box that stays silent gives an empty string.
QStringList asIdentify(const QStringList& asResourceNames)
{
    QVector<UdpTarget> aoTargets;
    for (const QString& sName : asResourceNames) {
        QString sHost;
        uint32_t dwInstance = 0;
        if (!SimProtocol::bParseResourceName(sName, sHost, dwInstance))
            sHost.clear(); // answers nothing
        // dwInstance is 0 for a name that did not parse; the request is still queued so that the
        // answers keep their positions.
        aoTargets.append(UdpTarget{sHost, SimProtocol::baIdnRequest(dwInstance)});
    }
    const QVector<QByteArray> aAnswers = aExchange(aoTargets, IDN_TIMEOUT_MS);
    QStringList asAnswers;
    for (const QByteArray& baAnswer : aAnswers) {
        // The answer text ends at the first NUL, or at the datagram's end when there is none.
        const int iZero = baAnswer.indexOf('\0');
        asAnswers.append(QString::fromLatin1(iZero < 0 ? baAnswer : baAnswer.left(iZero)));
    }
    return asAnswers;
}

} // namespace SimRemote
