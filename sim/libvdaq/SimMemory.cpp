#include "SimMemory.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {

// A fresh anonymous mapping reads as zero and costs pages only where it is
// written. (Huge pages were tried: their compaction on first touch made the
// first pass over a card several times slower.)
uint8_t* pbyMapChunk()
{
    void* pv = ::mmap(nullptr, SimMemory::CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pv == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pv);
}

} // namespace

SimMemory::SimMemory(uint64_t qwSize, const QVector<SimMemoryError>& aoErrors,
                     const QVector<SimMemoryRangeFault>& aoRangeFaults)
    : m_qwSize(qwSize), m_aoRangeFaults(aoRangeFaults)
{
    for (const SimMemoryError& oError : aoErrors) {
        if (oError.qwAddress >= qwSize)
            continue; // the scenario reader refuses these; a demo card has none
        Fault& oFault = m_oFaults[oError.qwAddress];
        oFault.byMask ^= static_cast<uint8_t>(1u << (oError.byBit & 7));
        oFault.alWrites = oError.alWrites;
        oFault.bActive = oError.alWrites.isEmpty();
    }
}

SimMemory::~SimMemory()
{
    for (const auto& oEntry : m_oChunks)
        ::munmap(oEntry.second, CHUNK);
}

uint8_t* SimMemory::pbyChunk(uint64_t qwIndex, bool bCreate)
{
    const auto it = m_oChunks.find(qwIndex);
    if (it != m_oChunks.end())
        return it->second;
    if (!bCreate)
        return nullptr;
    uint8_t* pby = pbyMapChunk();
    if (pby)
        m_oChunks.emplace(qwIndex, pby);
    return pby;
}

bool SimMemory::bWrite(uint64_t qwOffset, const void* pvData, uint64_t qwLen)
{
    const auto* pbySource = static_cast<const uint8_t*>(pvData);
    vNoteWrites(qwOffset, qwLen);
    while (qwLen > 0) {
        const uint64_t qwInChunk = qwOffset % CHUNK;
        const uint64_t qwPart = std::min(qwLen, CHUNK - qwInChunk);
        uint8_t* pby = pbyChunk(qwOffset / CHUNK, true);
        if (!pby)
            return false;
        std::memcpy(pby + qwInChunk, pbySource, qwPart);
        pbySource += qwPart;
        qwOffset += qwPart;
        qwLen -= qwPart;
    }
    return true;
}

void SimMemory::vRead(uint64_t qwOffset, void* pvData, uint64_t qwLen)
{
    auto* pbyTarget = static_cast<uint8_t*>(pvData);
    const uint64_t qwStart = qwOffset;
    uint64_t qwLeft = qwLen;
    while (qwLeft > 0) {
        const uint64_t qwInChunk = qwOffset % CHUNK;
        const uint64_t qwPart = std::min(qwLeft, CHUNK - qwInChunk);
        const uint8_t* pby = pbyChunk(qwOffset / CHUNK, false);
        if (pby)
            std::memcpy(pbyTarget, pby + qwInChunk, qwPart);
        else
            std::memset(pbyTarget, 0, qwPart);
        pbyTarget += qwPart;
        qwOffset += qwPart;
        qwLeft -= qwPart;
    }
    vApplyFaults(qwStart, static_cast<uint8_t*>(pvData), qwLen);
}

void SimMemory::vNoteWrites(uint64_t qwOffset, uint64_t qwLen)
{
    if (m_oFaults.empty())
        return;
    for (auto it = m_oFaults.lower_bound(qwOffset); it != m_oFaults.end() && it->first < qwOffset + qwLen; ++it) {
        Fault& oFault = it->second;
        if (oFault.alWrites.isEmpty())
            continue;
        ++oFault.lWrites;
        oFault.bActive = oFault.alWrites.contains(oFault.lWrites);
    }
}

void SimMemory::vApplyFaults(uint64_t qwOffset, uint8_t* pbyData, uint64_t qwLen)
{
    if (!m_aoRangeFaults.isEmpty())
        SimMemoryFaults::vApply(m_aoRangeFaults, m_aqwRangePasses, qwOffset, pbyData, qwLen);
    if (m_oFaults.empty())
        return;
    for (auto it = m_oFaults.lower_bound(qwOffset); it != m_oFaults.end() && it->first < qwOffset + qwLen; ++it) {
        if (it->second.bActive)
            pbyData[it->first - qwOffset] ^= it->second.byMask;
    }
}
