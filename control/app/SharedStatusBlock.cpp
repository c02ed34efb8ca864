#include "control/app/SharedStatusBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedStatusBlock::~SharedStatusBlock()
{
    vClose();
}

char* SharedStatusBlock::pszOpen()
{
    if (m_pszBlock)
        return m_pszBlock;
    const int lFd = shm_open(NAME, O_RDWR, 0);
    if (lFd < 0)
        return nullptr;
    // A block smaller than ours would fault on the last bytes: refuse it.
    struct stat oStat
    {
    };
    if (fstat(lFd, &oStat) == 0 && oStat.st_size >= SIZE) {
        void* pv = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, lFd, 0);
        if (pv != MAP_FAILED)
            m_pszBlock = static_cast<char*>(pv);
    }
    close(lFd);
    return m_pszBlock;
}

void SharedStatusBlock::vClose()
{
    if (m_pszBlock) {
        munmap(m_pszBlock, SIZE);
        m_pszBlock = nullptr;
    }
}
