/*
 * Allocates transfer buffers rounded up to whole 4096-byte pages. It maps anonymous pages when
 * bPage is set or the length reaches a page, and otherwise takes a page-aligned heap block and
 * zeroes it. Freeing makes the same choice again from the length and the flag.
 */
#include "control/driver/TransferBuffer.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr uint64_t g_qwPage = 4096;

bool usesPages(uint64_t qwLength, bool bPage)
{
    return bPage || qwLength > g_qwPage - 1;
}

uint64_t roundedUp(uint64_t qwLength)
{
    // A zero length still gets one page: 0 and 4096 both become 4096, and 4097 becomes 8192.
    return ((qwLength == 0 ? 1 : qwLength) + g_qwPage - 1) / g_qwPage * g_qwPage;
}

} // namespace

void* AllocTransferBuffer(uint64_t qwLength, bool bPage)
{
    if (qwLength > UINT64_MAX - g_qwPage)
        return nullptr;
    const uint64_t qwSize = roundedUp(qwLength);
    if (usesPages(qwLength, bPage)) {
        void* pv = mmap(nullptr, qwSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return pv == MAP_FAILED ? nullptr : pv;
    }
    void* pv = std::aligned_alloc(g_qwPage, qwSize);
    if (pv)
        std::memset(pv, 0, qwSize);
    return pv;
}

void FreeTransferBuffer(void* pvBuffer, uint64_t qwLength, bool bPage)
{
    if (!pvBuffer)
        return;
    if (usesPages(qwLength, bPage))
        munmap(pvBuffer, roundedUp(qwLength));
    else
        std::free(pvBuffer);
}
