#ifndef ISPPROGRAMMER_H
#define ISPPROGRAMMER_H

#include <cstdint>
#include <functional>

class IspChain;
class IspRecord;
struct FirmwareImage;

// Progress hand-over of a programming run: the progress object and the
// highest percentage so far.
using IspProgressFunction = void (*)(void* pvProgress, double dProgress);

// Plays the programming records of a firmware image into one device of the
// chain, with read-back verification.
class IspProgrammer
{
public:
    explicit IspProgrammer(IspChain& oChain) : m_oChain(oChain) {}

    // 0, 8 (no such device, or the image is for another device), 9 (the
    // sequence could not be built or played) or 10 (a read-back differs).
    uint32_t dwProgramDevice(const FirmwareImage* poImage, int32_t lPosition, const IspRecord* poRecords,
                             uint32_t dwCount, bool bPrint, void* pvProgress, IspProgressFunction fnProgress);

    // Record (1-based) and bits of the last failure; 0 when none.
    uint32_t dwFailedRecord() const { return m_dwFailedRecord; }
    // Steady-clock source in nanoseconds; tests put their own.
    void vSetClock(std::function<int64_t()> fnNow) { m_fnNow = std::move(fnNow); }
    // Visits of the last run (records plus extra visits of long waits).
    uint32_t dwVisits() const { return m_dwVisits; }

private:
    int64_t llNow() const;

    IspChain& m_oChain;
    std::function<int64_t()> m_fnNow;
    uint32_t m_dwFailedRecord = 0;
    uint32_t m_dwVisits = 0;
};

#endif
