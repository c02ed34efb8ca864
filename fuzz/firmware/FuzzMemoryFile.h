#ifndef FUZZMEMORYFILE_H
#define FUZZMEMORYFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// A file in memory with a path, so that the file readers run on fuzz input
// without touching the disk.
class FuzzMemoryFile
{
public:
    FuzzMemoryFile()
    {
        m_lFd = memfd_create("sfw-fuzz", MFD_CLOEXEC);
        if (m_lFd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        m_sPath = "/proc/self/fd/" + std::to_string(m_lFd);
    }

    const char* write(const uint8_t* pData, size_t dwSize)
    {
        if (ftruncate(m_lFd, 0) != 0 || pwrite(m_lFd, pData, dwSize, 0) != static_cast<ssize_t>(dwSize)) {
            std::perror("memory file");
            std::abort();
        }
        return m_sPath.c_str();
    }

private:
    int m_lFd = -1;
    std::string m_sPath;
};

#endif
