#include "control/firmware/format/FirmwareFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FirmwareFile::~FirmwareFile()
{
    close();
}

bool FirmwareFile::open(const char* pszPath)
{
    close();
    if (!pszPath)
        return false;
    const int lFd = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (lFd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(lFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(lFd);
        return false;
    }
    m_lFd = lFd;
    m_qwSize = static_cast<uint64_t>(st.st_size);
    return true;
}

void FirmwareFile::close()
{
    if (m_lFd >= 0)
        ::close(m_lFd);
    m_lFd = -1;
    m_qwSize = 0;
}

size_t FirmwareFile::read(void* pBuffer, size_t dwBytes)
{
    if (m_lFd < 0)
        return 0;
    auto* pby = static_cast<unsigned char*>(pBuffer);
    size_t dwDone = 0;
    while (dwDone < dwBytes) {
        const ssize_t n = ::read(m_lFd, pby + dwDone, dwBytes - dwDone);
        if (n > 0) {
            dwDone += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return dwDone;
}
