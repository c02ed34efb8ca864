// The on-board memory of a simulated card. It is backed lazily in chunks that
// are allocated on the first write, so memory that no test touches costs
// nothing; memory never written reads as zero. A chunk written whole with one
// of the memory test's patterns (SimPatternChunk) keeps only the pattern's
// state and is generated again when read, so the memory test of a card of
// any size costs a few chunks of memory and runs near memcpy's speed. Of the
// other chunks at most a budget
// (VDAQ_SIM_RESIDENT_MB, default 512 MiB) stays in this process's memory:
// beyond it the chunk written longest ago moves to a private, already
// unlinked sparse file in the user's cache folder ($XDG_CACHE_HOME/vdaq-sim),
// which the kernel's page cache holds and writes back as it likes, so an
// 8 GiB card's memory test leaves the resident memory bounded. A chunk in the
// file is read from it directly and comes back into memory only when it is
// written again. Copies are plain memcpy (or one pread/pwrite) per chunk.
// Not locked itself: the card's transfer model calls it with the card locked.
#ifndef SIMMEMORY_H
#define SIMMEMORY_H

#include "SimFaults.h"
#include "SimMemoryFaults.h"
#include "SimPatternChunk.h"

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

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
    // Bytes held in this process's memory (at most the budget, unless the
    // cache file could not be made) and in the cache file.
    uint64_t qwAllocatedBytes() const { return m_oChunks.size() * CHUNK; }
    uint64_t qwSpilledBytes() const { return m_qwSpilledChunks * CHUNK; }
    uint64_t qwPatternBytes() const { return m_oPatterns.size() * CHUNK; }
    // The budget of resident chunks, from VDAQ_SIM_RESIDENT_MB (at least one chunk).
    static uint64_t qwResidentBudgetChunks();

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

    uint8_t* pbyChunk(uint64_t qwIndex, bool bCreate, bool bWholeWrite);
    // Moves the chunk written longest ago into the cache file; false when
    // none could be moved (no file, disk full).
    bool bSpillOne();
    // A chunk written whole: kept as its pattern when it holds one.
    void vTryCompact(uint64_t qwIndex);
    void vFillFromPattern(const SimPatternChunk& oPattern, uint64_t qwInChunk, uint8_t* pbyTarget, uint64_t qwLen);
    bool bOpenCacheFile();
    void vNoteWrites(uint64_t qwOffset, uint64_t qwLen);
    void vApplyFaults(uint64_t qwOffset, uint8_t* pbyData, uint64_t qwLen);

    uint64_t m_qwSize;
    std::unordered_map<uint64_t, uint8_t*> m_oChunks;
    std::unordered_map<uint64_t, SimPatternChunk> m_oPatterns;
    std::vector<uint8_t*> m_apbyFree;   // chunks kept mapped for reuse
    std::deque<uint64_t> m_oWriteOrder; // resident chunks, oldest first (may name spilled ones)
    std::vector<bool> m_abInFile;       // by chunk: its data is in the cache file
    uint64_t m_qwSpilledChunks = 0;
    uint64_t m_qwBudgetChunks = 1;
    int m_iFile = -1;
    bool m_bFileFailed = false;
    std::map<uint64_t, Fault> m_oFaults; // by byte address
    QVector<SimMemoryRangeFault> m_aoRangeFaults;
    QVector<uint64_t> m_aqwRangePasses;
};

#endif
