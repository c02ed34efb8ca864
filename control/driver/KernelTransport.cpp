/*
 * Carries kernel driver requests over a non-blocking Unix stream socket. lConnect opens the
 * socket; lRequest sends a header plus the input parts, then reads a reply header and body, all
 * against one deadline taken from lReplyTimeoutMs. lWriteAll and lReadAll loop over partial
 * transfers and call poll only when the socket would block, so a stalled device ends in ETIMEDOUT
 * instead of a hang. Any broken exchange shuts the socket down through lReset, so a late answer is
 * never matched to a later request. One process-wide atomic time-out and one request counter are
 * shared by every connection.
 */
#include "control/driver/KernelTransport.h"

#include <QDir>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vdaqctrlcenter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 10000;
std::atomic<int> g_lReplyTimeoutMs{0}; // 0: not set, the environment or the default

// Milliseconds left to the deadline, clamped to 0..INT32_MAX to fit poll's int time-out; a
// deadline already passed gives 0, so poll returns at once.
int lMsLeft(Clock::time_point oDeadline)
{
    const auto llLeft = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
    return llLeft <= 0 ? 0 : static_cast<int>(llLeft > INT32_MAX ? INT32_MAX : llLeft);
}

// Waits until the socket is ready for the event; 0, ETIMEDOUT or the error.
int lWaitReady(int lFd, short sEvent, Clock::time_point oDeadline)
{
    for (;;) {
        pollfd stPoll{lFd, sEvent, 0};
        // The time-out is recomputed on each pass, so an interrupted poll does not restart the
        // full wait.
        const int lReady = ::poll(&stPoll, 1, lMsLeft(oDeadline));
        if (lReady > 0)
            return 0; // errors and hang-ups show in the following call
        if (lReady == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
}

// Never raises SIGPIPE: a device end that went away is an error code.
int lWriteAll(int lFd, const iovec* pstIov, int lCount, Clock::time_point oDeadline)
{
    // Copied because partial sends advance iov_base and iov_len in place; the caller's array stays
    // unchanged.
    std::vector<iovec> aoIov(pstIov, pstIov + lCount);
    size_t uFirst = 0;
    while (uFirst < aoIov.size()) {
        msghdr stMessage{};
        stMessage.msg_iov = aoIov.data() + uFirst;
        stMessage.msg_iovlen = aoIov.size() - uFirst;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal; MSG_DONTWAIT
        // leaves all waiting to lWaitReady and its deadline.
        const ssize_t lDone = ::sendmsg(lFd, &stMessage, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (lDone < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return errno;
            const int lWait = lWaitReady(lFd, POLLOUT, oDeadline);
            if (lWait != 0)
                return lWait;
            continue;
        }
        size_t uLeft = static_cast<size_t>(lDone);
        // Drops the parts sent completely. Example: parts of 20 and 8 bytes with 24 bytes sent;
        // the first part is dropped, uLeft becomes 4, and the second part is trimmed to its last 4
        // bytes.
        while (uFirst < aoIov.size() && uLeft >= aoIov[uFirst].iov_len) {
            uLeft -= aoIov[uFirst].iov_len;
            ++uFirst;
        }
        if (uFirst < aoIov.size()) {
            aoIov[uFirst].iov_base = static_cast<char*>(aoIov[uFirst].iov_base) + uLeft;
            aoIov[uFirst].iov_len -= uLeft;
        }
    }
    return 0;
}

int lReadAll(int lFd, void* pvBuffer, size_t uLength, Clock::time_point oDeadline)
{
    auto* pbyAt = static_cast<unsigned char*>(pvBuffer);
    while (uLength > 0) {
        const ssize_t lDone = ::recv(lFd, pbyAt, uLength, MSG_DONTWAIT);
        // A return of 0 means the peer closed before all the bytes arrived, which is reported as
        // EPIPE.
        if (lDone == 0)
            return EPIPE;
        if (lDone < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return errno;
            const int lWait = lWaitReady(lFd, POLLIN, oDeadline);
            if (lWait != 0)
                return lWait;
            continue;
        }
        pbyAt += lDone;
        uLength -= static_cast<size_t>(lDone);
    }
    return 0;
}

// After a broken exchange nothing later on this connection may be read as an
// answer: the connection is shut down, every further request fails.
int lReset(int lFd, int lError)
{
    ::shutdown(lFd, SHUT_RDWR);
    return lError;
}

} // namespace

// Generation 2 has its own class; every other value maps to the other one.
const char* KernelTransport::szInterfaceClass(int32_t lGeneration)
{
    return lGeneration == 2 ? "{8F6921E6-AB09-4EB9-AEF0-FA3CFB1EEBB5}" : "{65B446D1-35B5-4D40-9012-1DBA5E964F0F}";
}

QString KernelTransport::sDeviceFolder(int32_t lGeneration)
{
    QString sRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, a folder under the temp path named by the user id keeps different
    // users' sockets apart.
    if (sRuntime.isEmpty())
        sRuntime = QDir::tempPath() + QStringLiteral("/vdaq-runtime-%1").arg(::getuid());
    return sRuntime + QStringLiteral("/vdaq-kernel/") + QLatin1String(szInterfaceClass(lGeneration));
}

int KernelTransport::lConnect(const char* szPath, int& lError)
{
    sockaddr_un stAddress{};
    stAddress.sun_family = AF_UNIX;
    // sun_path must also hold the terminating null, hence the >= test.
    if (std::strlen(szPath) >= sizeof(stAddress.sun_path)) {
        lError = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(stAddress.sun_path, szPath);
    // Non-blocking: a device whose queue of connections is full is asked
    // again until the reply time-out, never waited for without end.
    const int lFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (lFd < 0) {
        lError = errno;
        return -1;
    }
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(lReplyTimeoutMs());
    while (::connect(lFd, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) != 0) {
        // EAGAIN from connect on a Unix socket means the listener's queue is full. It is retried
        // every 10 ms until the deadline and then reported as ETIMEDOUT.
        if (errno == EINTR || (errno == EAGAIN && lMsLeft(oDeadline) > 0)) {
            if (errno == EAGAIN)
                ::poll(nullptr, 0, 10);
            continue;
        }
        lError = errno == EAGAIN ? ETIMEDOUT : errno;
        ::close(lFd);
        return -1;
    }
    lError = 0;
    return lFd;
}

void KernelTransport::vSetReplyTimeoutMs(int lMs)
{
    // Zero or a negative value stores 0, which lReplyTimeoutMs reads as unset.
    g_lReplyTimeoutMs = lMs > 0 ? lMs : 0;
}

int KernelTransport::lReplyTimeoutMs()
{
    const int lSet = g_lReplyTimeoutMs;
    if (lSet > 0)
        return lSet;
    bool bOk = false;
    // Read on every call, so a change to the environment takes effect at the next request, as long
    // as no value has been set through the setter.
    const int lMs = qEnvironmentVariableIntValue("VDAQ_KERNEL_TIMEOUT_MS", &bOk);
    return bOk && lMs > 0 ? lMs : kDefaultTimeoutMs;
}

int KernelTransport::lRequest(int lFd, uint32_t dwCode, const iovec* pstIn, int lInCount, void* pvOut,
                              uint32_t dwOutLen, uint32_t* pdwReturned)
{
    if (pdwReturned)
        *pdwReturned = 0;
    uint64_t qwInLen = 0;
    for (int i = 0; i < lInCount; ++i)
        qwInLen += pstIn[i].iov_len;
    // Summed in 64 bits, so many large parts cannot wrap before the check; any length that passes
    // fits the 32-bit header field.
    if (qwInLen > kMaxPayload || dwOutLen > kMaxPayload)
        return EINVAL;
    static std::atomic<uint32_t> s_dwNumber{0};
    // Shared by all connections, and the reply must echo it; as an unsigned counter it wraps after
    // 2^32 requests.
    const uint32_t dwNumber = ++s_dwNumber;
    const uint32_t adwHeader[5] = {kRequestMagic, dwCode, static_cast<uint32_t>(qwInLen), dwOutLen, dwNumber};
    std::vector<iovec> aoIov;
    aoIov.reserve(static_cast<size_t>(lInCount) + 1);
    aoIov.push_back(iovec{const_cast<uint32_t*>(adwHeader), sizeof(adwHeader)});
    // Empty parts are left out; they would add nothing to the stream.
    for (int i = 0; i < lInCount; ++i) {
        if (pstIn[i].iov_len)
            aoIov.push_back(pstIn[i]);
    }
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(lReplyTimeoutMs());
    const int lSent = lWriteAll(lFd, aoIov.data(), static_cast<int>(aoIov.size()), oDeadline);
    if (lSent != 0)
        return lReset(lFd, lSent);

    uint32_t adwReply[4] = {};
    const int lHeader = lReadAll(lFd, adwReply, sizeof(adwReply), oDeadline);
    if (lHeader != 0)
        return lReset(lFd, lHeader);
    // A caller that does not take a short answer gets exactly what it asked;
    // a refused request may bring less.
    const bool bLength = (pdwReturned || adwReply[1] != 0) ? adwReply[2] <= dwOutLen : adwReply[2] == dwOutLen;
    if (adwReply[0] != kReplyMagic || adwReply[3] != dwNumber || !bLength)
        return lReset(lFd, EPROTO);
    if (adwReply[2]) {
        const int lBody = lReadAll(lFd, pvOut, adwReply[2], oDeadline);
        if (lBody != 0)
            return lReset(lFd, lBody);
    }
    // Bytes beyond the answer would be read as the next one.
    unsigned char byExtra = 0;
    // A non-blocking peek: any byte already waiting means the stream is out of step with the
    // requests.
    if (::recv(lFd, &byExtra, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
        return lReset(lFd, EPROTO);
    if (pdwReturned)
        *pdwReturned = adwReply[2];
    // The device's status is returned as it is; for a non-zero status, any output that came with
    // it has still been read into pvOut.
    return static_cast<int>(adwReply[1]);
}

} // namespace vdaqctrlcenter
