/*
 * Sends one UDP "state" query to a device and turns its "name#address" reply into a state: free,
 * used by this PC, used by another PC, or no reply. dwGetLanbayState opens a connected socket,
 * sends the request and notes the local address the kernel chose for it. It then polls until one
 * deadline for a datagram from the device's port and passes that datagram to dwEvaluateReply. The
 * reply's address is compared through LocalAddresses: SystemAddresses reads the interface list on
 * first use, and QueryAddresses appends the query's own source address. eCardAccess reduces a
 * result and a state to whether cards may be opened.
 */
#include "common/LanbayMonitor.h"

#include "common/TraceLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const FUNCTION_NAME = "LanbayMonitor::dwGetLanbayState";
// The zero byte is part of the request: sizeof REQUEST is 6, and all 6 bytes are sent.
const char REQUEST[6] = {'s', 't', 'a', 't', 'e', '\0'};
// Only this prefix of the user part is compared, without its terminator.
const char FREE_PREFIX[] = "0.0.0.0";
constexpr size_t ERROR_TEXT_SIZE = 100;

// Closes the socket on every way out.
class SocketGuard
{
public:
    // Takes over the descriptor; a negative value from a failed socket() is kept and never closed.
    explicit SocketGuard(int lSocket) : m_lSocket(lSocket) {}
    ~SocketGuard()
    {
        if (m_lSocket >= 0)
            ::close(m_lSocket);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int lSocket() const { return m_lSocket; }

private:
    int m_lSocket;
};

// Asks getaddrinfo for IPv4 only and takes the first result; false on any getaddrinfo failure or
// an empty list.
bool bResolve(const char* szAddress, in_addr& oAddress)
{
    addrinfo oHints{};
    oHints.ai_family = AF_INET;
    oHints.ai_socktype = SOCK_DGRAM;
    addrinfo* poResult = nullptr;
    if (::getaddrinfo(szAddress, nullptr, &oHints, &poResult) != 0 || !poResult)
        return false;
    // With AF_INET in the hints, ai_addr holds a sockaddr_in.
    oAddress = reinterpret_cast<const sockaddr_in*>(poResult->ai_addr)->sin_addr;
    ::freeaddrinfo(poResult);
    return true;
}

} // namespace

namespace {

// Every IPv4 address of this PC's interfaces, loopback included: a box on a
// loopback address sees the query come from one of them. The host name is no
// guide here (Debian resolves it to 127.0.1.1, an address no box ever sees).
std::vector<std::string> asInterfaceAddresses()
{
    std::vector<std::string> asAddresses;
    ifaddrs* poList = nullptr;
    if (::getifaddrs(&poList) != 0)
        return asAddresses;
    // Entries without an address or with another family, such as IPv6, are skipped.
    for (const ifaddrs* po = poList; po; po = po->ifa_next) {
        if (!po->ifa_addr || po->ifa_addr->sa_family != AF_INET)
            continue;
        char szAddress[LanbayMonitor::ADDRESS_SIZE] = {};
        const auto* poIn = reinterpret_cast<const sockaddr_in*>(po->ifa_addr);
        if (::inet_ntop(AF_INET, &poIn->sin_addr, szAddress, sizeof szAddress))
            asAddresses.emplace_back(szAddress);
    }
    ::freeifaddrs(poList);
    return asAddresses;
}

// The caller's addresses plus the one this query left from.
class QueryAddresses : public LanbayMonitor::LocalAddresses
{
public:
    // Holds oBase by reference, so it must not outlive it. An empty szSource adds no entry.
    QueryAddresses(const LanbayMonitor::LocalAddresses& oBase, const char* szSource) : m_oBase(oBase)
    {
        std::snprintf(m_szSource, sizeof m_szSource, "%s", szSource);
    }
    // For example, 3 interface addresses plus a source give 4, and the source is index 3.
    int lAdapterCount() const override { return m_oBase.lAdapterCount() + (m_szSource[0] ? 1 : 0); }
    bool bAddress(int lIndex, char (&szAddress)[LanbayMonitor::ADDRESS_SIZE]) const override
    {
        const int lBaseCount = m_oBase.lAdapterCount();
        if (lIndex < lBaseCount)
            return m_oBase.bAddress(lIndex, szAddress);
        // Only the one index right after the base list maps to the source.
        if (lIndex > lBaseCount || !m_szSource[0])
            return false;
        // The whole zero-filled buffer is copied, terminator included.
        std::memcpy(szAddress, m_szSource, sizeof m_szSource);
        return true;
    }

private:
    const LanbayMonitor::LocalAddresses& m_oBase;
    char m_szSource[LanbayMonitor::ADDRESS_SIZE] = {};
};

} // namespace

const std::vector<std::string>& LanbayMonitor::SystemAddresses::asAddresses() const
{
    // The list is read once, on the first count or address asked for, and reused by later calls on
    // the same object.
    if (!m_bRead) {
        m_asAddresses = asInterfaceAddresses();
        m_bRead = true;
    }
    return m_asAddresses;
}

int LanbayMonitor::SystemAddresses::lAdapterCount() const
{
    return static_cast<int>(asAddresses().size());
}

bool LanbayMonitor::SystemAddresses::bAddress(int lIndex, char (&szAddress)[ADDRESS_SIZE]) const
{
    if (lIndex < 0 || lIndex >= lAdapterCount())
        return false;
    std::snprintf(szAddress, ADDRESS_SIZE, "%s", asAddresses()[static_cast<size_t>(lIndex)].c_str());
    return true;
}

// For example, RESULT_OK with STATE_FREE gives OPEN; RESULT_OK with STATE_USED_HERE gives BUSY;
// RESULT_NETWORK with any state gives UNREACHABLE.
LanbayMonitor::CardAccess LanbayMonitor::eCardAccess(uint32_t dwResult, int32_t lState)
{
    if (dwResult != RESULT_OK || lState == STATE_NO_REPLY)
        return CardAccess::UNREACHABLE;
    return lState == STATE_FREE ? CardAccess::OPEN : CardAccess::BUSY;
}

const char* LanbayMonitor::szErrorText(int lError)
{
    // Each thread has its own buffer, so the returned text stays valid until that thread calls
    // again; a text of 100 bytes or more is cut to 99.
    thread_local char s_szText[ERROR_TEXT_SIZE];
    char szSystem[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* szMessage = ::strerror_r(lError, szSystem, sizeof szSystem);
    std::snprintf(s_szText, sizeof s_szText, "%s", szMessage ? szMessage : "unknown error");
    size_t dwLength = std::strlen(s_szText);
    // For example "Broken pipe\n" becomes "Broken pipe", so callers can add their own line end.
    while (dwLength > 0 && (s_szText[dwLength - 1] == '\n' || s_szText[dwLength - 1] == '\r'))
        s_szText[--dwLength] = '\0';
    return s_szText;
}

uint32_t LanbayMonitor::dwEvaluateReply(const char* pcReply, size_t dwLength, char* szName, int32_t* plState,
                                        const LocalAddresses& oLocal)
{
    // The text ends at the first zero byte or after REPLY_SIZE bytes.
    char acText[REPLY_SIZE + 1] = {};
    // The extra zeroed byte in acText keeps a full 128-byte reply terminated. A null or empty
    // reply leaves acText all zero, so no '#' is found.
    if (pcReply && dwLength > 0)
        std::memcpy(acText, pcReply, dwLength < REPLY_SIZE ? dwLength : REPLY_SIZE);
    const char* pcSeparator = std::strchr(acText, '#');
    if (!pcSeparator)
        return RESULT_NO_SEPARATOR;

    // At most 127 bytes come before the separator, so the name is always terminated.
    const size_t dwNameLength = static_cast<size_t>(pcSeparator - acText);
    // The name is copied only when the caller gives a buffer.
    if (szName)
        std::memcpy(szName, acText, dwNameLength < NAME_SIZE ? dwNameLength : NAME_SIZE);

    const char* szUser = pcSeparator + 1;
    if (std::strncmp(szUser, FREE_PREFIX, sizeof FREE_PREFIX - 1) == 0) {
        *plState = STATE_FREE;
        return RESULT_OK;
    }
    *plState = STATE_USED_ELSEWHERE;
    const size_t dwUserLength = std::strlen(szUser);
    const int lAdapters = oLocal.lAdapterCount();
    for (int i = 0; i < lAdapters; ++i) {
        char szLocal[ADDRESS_SIZE] = {};
        if (oLocal.bAddress(i, szLocal) && std::strlen(szLocal) == dwUserLength &&
            std::strncmp(szLocal, szUser, dwUserLength) == 0) {
            *plState = STATE_USED_HERE;
            break;
        }
    }
    return RESULT_OK;
}

uint32_t LanbayMonitor::dwGetLanbayState(const char* szAddress, uint32_t dwTimeoutMs, char* szName, int32_t* plState)
{
    // A fresh SystemAddresses per call, so the interface list is read again for each query that
    // needs it.
    return dwGetLanbayState(szAddress, dwTimeoutMs, szName, plState, SystemAddresses());
}

uint32_t LanbayMonitor::dwGetLanbayState(const char* szAddress, uint32_t dwTimeoutMs, char* szName, int32_t* plState,
                                         const LocalAddresses& oLocal)
{
    // SOCK_CLOEXEC keeps the socket out of programs started by this process.
    const SocketGuard oSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (oSocket.lSocket() < 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s: ERROR in creating socket\n", FUNCTION_NAME);
        return RESULT_SOCKET;
    }
    timeval oTimeout{};
    // For example, 2500 ms becomes 2 s and 500000 µs.
    oTimeout.tv_sec = static_cast<time_t>(dwTimeoutMs / 1000);
    oTimeout.tv_usec = static_cast<suseconds_t>((dwTimeoutMs % 1000) * 1000);
    if (::setsockopt(oSocket.lSocket(), SOL_SOCKET, SO_RCVTIMEO, &oTimeout, sizeof oTimeout) != 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s: ERROR setting receive timeout, socket will be closed\n", FUNCTION_NAME);
        return RESULT_SOCKET;
    }

    sockaddr_in oDevice{};
    oDevice.sin_family = AF_INET;
    oDevice.sin_port = htons(STATE_PORT);
    // A null address and a failed resolution give the same result, RESULT_NETWORK. The message
    // goes to stdout and, when enabled, to the trace.
    if (!szAddress || !bResolve(szAddress, oDevice.sin_addr)) {
        std::printf("%s: Error resolving the address %s \n", FUNCTION_NAME, szAddress ? szAddress : "(none)");
        std::fflush(stdout);
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s: Error resolving the address %s \n", FUNCTION_NAME, szAddress ? szAddress : "(none)");
        return RESULT_NETWORK;
    }

    // A connected socket takes datagrams from the device's query port only,
    // and its own address is the one the device sees this PC as.
    if (::connect(oSocket.lSocket(), reinterpret_cast<const sockaddr*>(&oDevice), sizeof oDevice) != 0 ||
        ::send(oSocket.lSocket(), REQUEST, sizeof REQUEST, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof REQUEST)) {
        const char* szError = szErrorText(errno);
        std::printf("%s: Error broadcasting to the clients %s \n", FUNCTION_NAME, szError);
        std::fflush(stdout);
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s: Error broadcasting to the clients %s \n", FUNCTION_NAME, szError);
        return RESULT_NETWORK;
    }
    // Stays empty when getsockname or inet_ntop fails, and then only oLocal's addresses count as
    // this PC.
    char szSource[ADDRESS_SIZE] = {};
    sockaddr_in oSource{};
    socklen_t dwSourceSize = sizeof oSource;
    if (::getsockname(oSocket.lSocket(), reinterpret_cast<sockaddr*>(&oSource), &dwSourceSize) != 0 ||
        oSource.sin_family != AF_INET || !::inet_ntop(AF_INET, &oSource.sin_addr, szSource, sizeof szSource))
        szSource[0] = '\0';
    const QueryAddresses oQueryLocal(oLocal, szSource);

    // A datagram from anywhere but the device's query port is dropped and the
    // wait goes on within the same time-out.
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole wait: a stray datagram after 300 ms of a 1000 ms time-out
    // leaves 700 ms for the next wait.
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(dwTimeoutMs);
    for (;;) {
        const auto llLeft = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
        pollfd oPoll{oSocket.lSocket(), POLLIN, 0};
        // Once the time is used up, poll is skipped and the wait counts as a time-out.
        const int lReady = llLeft > 0 ? ::poll(&oPoll, 1, static_cast<int>(llLeft)) : 0;
        // After a signal the remaining time is computed again from the deadline.
        if (lReady < 0 && errno == EINTR)
            continue;
        if (lReady == 0) {
            *plState = STATE_NO_REPLY;
            // errno tells callers a silent device (ETIMEDOUT) from a refusing one (ECONNREFUSED),
            // since both give RESULT_OK and STATE_NO_REPLY.
            errno = ETIMEDOUT;
            return RESULT_OK;
        }
        char acBuffer[REPLY_SIZE + 1] = {};
        sockaddr_in oSender{};
        socklen_t dwSenderSize = sizeof oSender;
        // A poll error other than EINTR skips recvfrom and keeps poll's errno for the error path
        // below. MSG_DONTWAIT turns a vanished readiness into EAGAIN and a new wait instead of a
        // block. At most REPLY_SIZE bytes are read, so the buffer's last byte stays zero.
        const ssize_t llReceived = lReady < 0 ? -1
                                              : ::recvfrom(oSocket.lSocket(), acBuffer, REPLY_SIZE, MSG_DONTWAIT,
                                                           reinterpret_cast<sockaddr*>(&oSender), &dwSenderSize);
        if (llReceived < 0) {
            const int lError = errno;
            if (lError == EINTR || lError == EAGAIN || lError == EWOULDBLOCK)
                continue;
            // Nobody listens on the device's port: no reply, as from a box that is off.
            if (lError == ECONNREFUSED) {
                *plState = STATE_NO_REPLY;
                errno = ECONNREFUSED;
                return RESULT_OK;
            }
            const char* szError = szErrorText(lError);
            std::printf("%s: Error receiving message: %s\n", FUNCTION_NAME, szError);
            std::fflush(stdout);
            if (TraceEnabled(TRACE_OPERATION))
                TraceLine("%s: Error receiving message: %s\n", FUNCTION_NAME, szError);
            return RESULT_NETWORK;
        }
        // Only a datagram whose address and port both equal the device's is evaluated.
        if (oSender.sin_family != AF_INET || oSender.sin_addr.s_addr != oDevice.sin_addr.s_addr ||
            oSender.sin_port != oDevice.sin_port)
            continue;
        // An empty datagram reaches this line with length 0 and gives RESULT_NO_SEPARATOR.
        return dwEvaluateReply(acBuffer, static_cast<size_t>(llReceived), szName, plState, oQueryLocal);
    }
}
