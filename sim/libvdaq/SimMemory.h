// The on-board memory of a simulated card. It is backed lazily in chunks that
// are allocated on the first write, so memory that no test touches costs
// nothing and a card of many GiB is cheap; memory never written reads as
// zero. Copies are plain memcpy per chunk. Not locked itself: the card's
// transfer model calls it with the card locked.
#ifndef SIMMEMORY_H
#define SIMMEMORY_H

#include "SimFaults.h"
#include "SimMemoryFaults.h"

#include <cstdint>
#include <map>
#include <unordered_map>

class SimMemory
{
public:
    static constexpr uint64_t CHUNK = uint64_t{2} << 20;

    SimMemory(uint64_t qwSize, const QVector<SimMemoryError>& aoErrors,
              const QVector<SimMemoryRangeFault>& aoRangeFaults = {});
    ~SimMemory();
    SimMemory(const SimMemory&) = delete;
    SimMemory& operator=(const SimMemory&) = delete;

    uint64_t qwSize() const { return m_qwSize; }
    uint64_t qwAllocatedBytes() const { return m_oChunks.size() * CHUNK; }

    // The range must lie inside the memory (the caller checks). vWrite
    // returns false when the host has no memory left for a chunk; what was
    // copied before stays.
    bool bWrite(uint64_t qwOffset, const void* pvData, uint64_t qwLen);
    void vRead(uint64_t qwOffset, void* pvData, uint64_t qwLen);

private:
    struct Fault
    {
        uint8_t byMask = 0;
        QVector<int32_t> alWrites;
        int32_t lWrites = 0;
        bool bActive = true;
    };

    uint8_t* pbyChunk(uint64_t qwIndex, bool bCreate);
    void vNoteWrites(uint64_t qwOffset, uint64_t qwLen);
    void vApplyFaults(uint64_t qwOffset, uint8_t* pbyData, uint64_t qwLen);

    uint64_t m_qwSize;
    std::unordered_map<uint64_t, uint8_t*> m_oChunks;
    std::map<uint64_t, Fault> m_oFaults; // by byte address
    QVector<SimMemoryRangeFault> m_aoRangeFaults;
    QVector<uint64_t> m_aqwRangePasses;
};

#endif
