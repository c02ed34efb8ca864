/*
 * Implements the chunked, lazily backed card memory. Writes go through pbyChunk, which maps a 2
 * MiB chunk on first use, restores its earlier content from a pattern or the cache file, and first
 * spills the oldest-written resident chunk once the budget is reached. A chunk whose last byte is
 * written is checked for a test pattern and, if it holds one, is kept as that pattern and its
 * mapping is released. Reads take each chunk's bytes from wherever they live (resident, pattern,
 * file, or nowhere, which reads as zero) without bringing them back into memory. Single-byte
 * faults count the writes that touch them and flip bits in what is read, after range faults are
 * applied.
 */
#include "SimMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh anonymous mapping reads as zero and costs pages only where it is
// written. (Huge pages were tried: their compaction on first touch made the
// first pass over a card several times slower.)
uint8_t* pbyMapChunk()
{
    // Null when the host refuses the mapping; pbyChunk then fails the write.
    void* pv = ::mmap(nullptr, SimMemory::CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pv == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pv);
}

// 512 MiB divided by 2 MiB chunks gives a default budget of 256 resident chunks.
constexpr uint64_t DEFAULT_RESIDENT_MB = 512;
// Up to this many released chunk mappings are kept for reuse instead of being unmapped.
constexpr size_t FREE_CHUNKS = 4;

// Whole transfers of a chunk to and from the cache file.
bool bPwriteAll(int iFile, const uint8_t* pby, uint64_t qwLen, uint64_t qwOffset)
{
    while (qwLen > 0) {
        // A failure or zero-byte write gives false, so bSpillOne keeps the chunk resident.
        const ssize_t n = ::pwrite(iFile, pby, qwLen, static_cast<off_t>(qwOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pby += n;
        qwLen -= static_cast<uint64_t>(n);
        qwOffset += static_cast<uint64_t>(n);
    }
    return true;
}

void vPreadAll(int iFile, uint8_t* pby, uint64_t qwLen, uint64_t qwOffset)
{
    while (qwLen > 0) {
        const ssize_t n = ::pread(iFile, pby, qwLen, static_cast<off_t>(qwOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pby += n;
        qwLen -= static_cast<uint64_t>(n);
        qwOffset += static_cast<uint64_t>(n);
    }
    // Past the file's end (never the case for a spilled chunk) reads as zero.
    std::memset(pby, 0, qwLen);
}

// $XDG_CACHE_HOME/vdaq-sim, else ~/.cache/vdaq-sim, made private.
std::string sCacheFolder()
{
    std::string sBase;
    // Only absolute paths are accepted; a relative or empty value falls through to the next
    // choice.
    if (const char* sz = std::getenv("XDG_CACHE_HOME"); sz && *sz == '/')
        sBase = sz;
    else if (const char* szHome = std::getenv("HOME"); szHome && *szHome == '/')
        sBase = std::string(szHome) + "/.cache";
    else
        return std::string();
    ::mkdir(sBase.c_str(), 0700);
    const std::string sFolder = sBase + "/vdaq-sim";
    ::mkdir(sFolder.c_str(), 0700);
    struct stat st = {};
    // mkdir errors are ignored because this check decides: lstat does not follow a symlink, so the
    // folder must be a real directory owned by the effective user.
    if (::lstat(sFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::string();
    return sFolder;
}

} // namespace

uint64_t SimMemory::qwResidentBudgetChunks()
{
    uint64_t qwMB = DEFAULT_RESIDENT_MB;
    if (const char* sz = std::getenv("VDAQ_SIM_RESIDENT_MB"); sz && *sz) {
        char* pszEnd = nullptr;
        const unsigned long long ull = std::strtoull(sz, &pszEnd, 10);
        // The value counts only when the whole string parses; with 1 the budget is 1 MiB / 2 MiB =
        // 0 chunks, raised to 1 by the max below.
        if (pszEnd && *pszEnd == '\0')
            qwMB = ull;
    }
    return std::max<uint64_t>(1, qwMB * (uint64_t{1} << 20) / CHUNK);
}

SimMemory::SimMemory(uint64_t qwSize, const QVector<SimMemoryError>& aoErrors,
                     const QVector<SimMemoryRangeFault>& aoRangeFaults)
    : m_qwSize(qwSize), m_aoRangeFaults(aoRangeFaults)
{
    m_qwBudgetChunks = qwResidentBudgetChunks();
    for (const SimMemoryError& oError : aoErrors) {
        // Addresses outside the memory are skipped so vApplyFaults never indexes past a read.
        if (oError.qwAddress >= qwSize)
            continue; // the scenario reader refuses these; a demo card has none
        Fault& oFault = m_oFaults[oError.qwAddress];
        // The bit is taken modulo 8 and toggled, so the same bit listed twice at one address
        // cancels; a later entry's write list replaces an earlier one's.
        oFault.byMask ^= static_cast<uint8_t>(1u << (oError.byBit & 7));
        oFault.alWrites = oError.alWrites;
        // With no write list the fault is active from the start; otherwise vNoteWrites turns it on
        // and off.
        oFault.bActive = oError.alWrites.isEmpty();
    }
}

SimMemory::~SimMemory()
{
    for (const auto& oEntry : m_oChunks)
        ::munmap(oEntry.second, CHUNK);
    for (uint8_t* pby : m_apbyFree)
        ::munmap(pby, CHUNK);
    // The file is already unlinked, so closing it frees its disk space.
    if (m_iFile >= 0)
        ::close(m_iFile);
}

bool SimMemory::bOpenCacheFile()
{
    if (m_iFile >= 0)
        return true;
    if (m_bFileFailed)
        return false;
    // Set before trying so a failed attempt is never repeated; cleared only on success.
    m_bFileFailed = true;
    const std::string sFolder = sCacheFolder();
    if (sFolder.empty())
        return false;
    // Unnamed from the start: nothing is left behind, whatever ends the process.
    m_iFile = ::open(sFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_iFile < 0) {
        std::string sName = sFolder + "/memory-XXXXXX";
        // Fallback when O_TMPFILE is not available: a named file unlinked right after creation.
        m_iFile = ::mkostemp(&sName[0], O_CLOEXEC);
        if (m_iFile >= 0)
            ::unlink(sName.c_str());
    }
    if (m_iFile < 0)
        return false;
    // Sparse: only the chunks spilled take disk space.
    if (::ftruncate(m_iFile, static_cast<off_t>(m_qwSize)) != 0) {
        ::close(m_iFile);
        m_iFile = -1;
        return false;
    }
    // One flag per chunk, rounding up: a 5 MiB memory gives 3.
    m_abInFile.assign(static_cast<size_t>((m_qwSize + CHUNK - 1) / CHUNK), false);
    m_bFileFailed = false;
    return true;
}

bool SimMemory::bSpillOne()
{
    if (!bOpenCacheFile())
        return false;
    while (!m_oWriteOrder.empty()) {
        const uint64_t qwIndex = m_oWriteOrder.front();
        m_oWriteOrder.pop_front();
        const auto it = m_oChunks.find(qwIndex);
        // Index entries can be stale after a chunk was compacted or spilled; they are skipped.
        if (it == m_oChunks.end())
            continue; // spilled before and not written since
        if (!bPwriteAll(m_iFile, it->second, CHUNK, qwIndex * CHUNK)) {
            // Put back at the front so the same chunk is tried first next time.
            m_oWriteOrder.push_front(qwIndex);
            return false;
        }
        ::munmap(it->second, CHUNK);
        m_oChunks.erase(it);
        // Counted only the first time a chunk reaches the file; later spills overwrite the same
        // offset.
        if (!m_abInFile[qwIndex]) {
            m_abInFile[qwIndex] = true;
            ++m_qwSpilledChunks;
        }
        return true;
    }
    return false;
}

uint8_t* SimMemory::pbyChunk(uint64_t qwIndex, bool bCreate, bool bWholeWrite)
{
    const auto it = m_oChunks.find(qwIndex);
    if (it != m_oChunks.end())
        return it->second;
    if (!bCreate)
        return nullptr;
    // Room within the budget first; without a cache file the memory grows
    // as before.
    if (m_oChunks.size() >= m_qwBudgetChunks)
        bSpillOne();
    uint8_t* pby = nullptr;
    bool bZero = true;
    if (!m_apbyFree.empty()) {
        pby = m_apbyFree.back();
        m_apbyFree.pop_back();
        // A reused mapping holds old data, unlike a fresh one, which reads as zero.
        bZero = false;
    } else {
        pby = pbyMapChunk();
    }
    if (!pby)
        return nullptr;
    // What the chunk held comes back whole unless this write replaces it whole.
    const auto itPattern = m_oPatterns.find(qwIndex);
    if (itPattern != m_oPatterns.end()) {
        // A whole-chunk write overwrites every byte, so restoring the earlier content is skipped.
        if (!bWholeWrite)
            itPattern->second.vFill(reinterpret_cast<uint32_t*>(pby), 0, CHUNK / 4);
        m_oPatterns.erase(itPattern);
    } else if (qwIndex < m_abInFile.size() && m_abInFile[qwIndex]) {
        if (!bWholeWrite)
            vPreadAll(m_iFile, pby, CHUNK, qwIndex * CHUNK);
    } else if (!bZero && !bWholeWrite) {
        std::memset(pby, 0, CHUNK);
    }
    m_oChunks.emplace(qwIndex, pby);
    // Queued as newest; a chunk brought back from the file keeps its m_abInFile flag, so a later
    // spill does not count it again.
    m_oWriteOrder.push_back(qwIndex);
    return pby;
}

bool SimMemory::bWrite(uint64_t qwOffset, const void* pvData, uint64_t qwLen)
{
    const auto* pbySource = static_cast<const uint8_t*>(pvData);
    // Faults count the write before any byte is copied, even if the copy then fails.
    vNoteWrites(qwOffset, qwLen);
    while (qwLen > 0) {
        const uint64_t qwInChunk = qwOffset % CHUNK;
        const uint64_t qwPart = std::min(qwLen, CHUNK - qwInChunk);
        // Example: offset 3 MiB, length 2 MiB covers the second half of chunk 1 and the first half
        // of chunk 2, neither as a whole write.
        uint8_t* pby = pbyChunk(qwOffset / CHUNK, true, qwPart == CHUNK);
        if (!pby)
            return false;
        std::memcpy(pby + qwInChunk, pbySource, qwPart);
        if (qwInChunk + qwPart == CHUNK)
            vTryCompact(qwOffset / CHUNK);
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
        const uint64_t qwIndex = qwOffset / CHUNK;
        // bCreate false never allocates, so reading leaves spilled and pattern chunks where they
        // are.
        const uint8_t* pby = pbyChunk(qwIndex, false, false);
        const auto itPattern = pby ? m_oPatterns.end() : m_oPatterns.find(qwIndex);
        if (pby)
            std::memcpy(pbyTarget, pby + qwInChunk, qwPart);
        else if (itPattern != m_oPatterns.end())
            vFillFromPattern(itPattern->second, qwInChunk, pbyTarget, qwPart);
        else if (qwIndex < m_abInFile.size() && m_abInFile[qwIndex])
            vPreadAll(m_iFile, pbyTarget, qwPart, qwOffset);
        else
            std::memset(pbyTarget, 0, qwPart);
        pbyTarget += qwPart;
        qwOffset += qwPart;
        qwLeft -= qwPart;
    }
    // Faults act on the assembled buffer, so they appear whatever source each chunk came from.
    vApplyFaults(qwStart, static_cast<uint8_t*>(pvData), qwLen);
}

void SimMemory::vTryCompact(uint64_t qwIndex)
{
    const auto it = m_oChunks.find(qwIndex);
    if (it == m_oChunks.end())
        return;
    const SimPatternChunk oPattern =
        SimPatternChunk::oRecognise(reinterpret_cast<const uint32_t*>(it->second), CHUNK / 4);
    if (oPattern.eKind == SimPatternChunk::NONE)
        return;
    m_oPatterns[qwIndex] = oPattern;
    // The released mapping goes to the reuse list while it holds fewer than 4, else it is
    // unmapped.
    if (m_apbyFree.size() < FREE_CHUNKS)
        m_apbyFree.push_back(it->second);
    else
        ::munmap(it->second, CHUNK);
    m_oChunks.erase(it);
}

void SimMemory::vFillFromPattern(const SimPatternChunk& oPattern, uint64_t qwInChunk, uint8_t* pbyTarget,
                                 uint64_t qwLen)
{
    // Whole aligned words are generated straight into the target.
    if (qwInChunk % 4 == 0 && qwLen % 4 == 0 && reinterpret_cast<uintptr_t>(pbyTarget) % 4 == 0) {
        oPattern.vFill(reinterpret_cast<uint32_t*>(pbyTarget), qwInChunk / 4, qwLen / 4);
        return;
    }
    // Bytes inside words: the words around them, then the bytes.
    const uint64_t qwFirstWord = qwInChunk / 4;
    // Example: offset 6, length 5 gives first word 1 and (6 + 5 + 3) / 4 - 1 = 2 words covering
    // bytes 4 to 11, copied from byte 2 of the buffer.
    const uint64_t qwWords = (qwInChunk + qwLen + 3) / 4 - qwFirstWord;
    std::vector<uint32_t> adw(qwWords);
    oPattern.vFill(adw.data(), qwFirstWord, qwWords);
    std::memcpy(pbyTarget, reinterpret_cast<const uint8_t*>(adw.data()) + (qwInChunk - qwFirstWord * 4), qwLen);
}

void SimMemory::vNoteWrites(uint64_t qwOffset, uint64_t qwLen)
{
    if (m_oFaults.empty())
        return;
    // Each call counts once for every fault address it touches, however many bytes it writes.
    for (auto it = m_oFaults.lower_bound(qwOffset); it != m_oFaults.end() && it->first < qwOffset + qwLen; ++it) {
        Fault& oFault = it->second;
        if (oFault.alWrites.isEmpty())
            continue;
        ++oFault.lWrites;
        // Active only on the writes whose 1-based count is listed: with {2} the first write leaves
        // it off, the second turns it on and the third off again.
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
