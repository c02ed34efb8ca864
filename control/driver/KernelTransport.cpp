#include "control/driver/KernelTransport.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vdaqctrlcenter {

namespace {

bool bWriteAll(int lFd, const iovec* pstIov, int lCount)
{
    std::vector<iovec> aoIov(pstIov, pstIov + lCount);
    size_t uFirst = 0;
    while (uFirst < aoIov.size()) {
        const ssize_t lDone = ::writev(lFd, aoIov.data() + uFirst, static_cast<int>(aoIov.size() - uFirst));
        if (lDone < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_t uLeft = static_cast<size_t>(lDone);
        while (uFirst < aoIov.size() && uLeft >= aoIov[uFirst].iov_len) {
            uLeft -= aoIov[uFirst].iov_len;
            ++uFirst;
        }
        if (uFirst < aoIov.size()) {
            aoIov[uFirst].iov_base = static_cast<char*>(aoIov[uFirst].iov_base) + uLeft;
            aoIov[uFirst].iov_len -= uLeft;
        }
    }
    return true;
}

bool bReadAll(int lFd, void* pvBuffer, size_t uLength)
{
    auto* pbyAt = static_cast<unsigned char*>(pvBuffer);
    while (uLength > 0) {
        const ssize_t lDone = ::read(lFd, pbyAt, uLength);
        if (lDone < 0 && errno == EINTR)
            continue;
        if (lDone <= 0)
            return false;
        pbyAt += lDone;
        uLength -= static_cast<size_t>(lDone);
    }
    return true;
}

} // namespace

const char* KernelTransport::szInterfaceClass(int32_t lGeneration)
{
    return lGeneration == 2 ? "{8F6921E6-AB09-4EB9-AEF0-FA3CFB1EEBB5}" : "{65B446D1-35B5-4D40-9012-1DBA5E964F0F}";
}

QString KernelTransport::sDeviceFolder(int32_t lGeneration)
{
    QString sRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (sRuntime.isEmpty())
        sRuntime = QDir::tempPath() + QStringLiteral("/vdaq-runtime-%1").arg(::getuid());
    return sRuntime + QStringLiteral("/vdaq-kernel/") + QLatin1String(szInterfaceClass(lGeneration));
}

int KernelTransport::lConnect(const char* szPath, int& lError)
{
    sockaddr_un stAddress{};
    stAddress.sun_family = AF_UNIX;
    if (std::strlen(szPath) >= sizeof(stAddress.sun_path)) {
        lError = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(stAddress.sun_path, szPath);
    const int lFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lFd < 0) {
        lError = errno;
        return -1;
    }
    if (::connect(lFd, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) != 0) {
        lError = errno;
        ::close(lFd);
        return -1;
    }
    lError = 0;
    return lFd;
}

int KernelTransport::lRequest(int lFd, uint32_t dwCode, const iovec* pstIn, int lInCount, void* pvOut,
                              uint32_t dwOutLen, uint32_t* pdwReturned)
{
    if (pdwReturned)
        *pdwReturned = 0;
    uint64_t qwInLen = 0;
    for (int i = 0; i < lInCount; ++i)
        qwInLen += pstIn[i].iov_len;
    if (qwInLen > kMaxPayload || dwOutLen > kMaxPayload)
        return EINVAL;
    const uint32_t adwHeader[4] = {kRequestMagic, dwCode, static_cast<uint32_t>(qwInLen), dwOutLen};
    std::vector<iovec> aoIov;
    aoIov.reserve(static_cast<size_t>(lInCount) + 1);
    aoIov.push_back(iovec{const_cast<uint32_t*>(adwHeader), sizeof(adwHeader)});
    for (int i = 0; i < lInCount; ++i) {
        if (pstIn[i].iov_len)
            aoIov.push_back(pstIn[i]);
    }
    if (!bWriteAll(lFd, aoIov.data(), static_cast<int>(aoIov.size())))
        return errno ? errno : EPIPE;

    uint32_t adwReply[3] = {};
    if (!bReadAll(lFd, adwReply, sizeof(adwReply)))
        return EPIPE;
    if (adwReply[0] != kReplyMagic || adwReply[2] > dwOutLen)
        return EPROTO;
    if (adwReply[2] && !bReadAll(lFd, pvOut, adwReply[2]))
        return EPIPE;
    if (pdwReturned)
        *pdwReturned = adwReply[2];
    return static_cast<int>(adwReply[1]);
}

} // namespace vdaqctrlcenter
