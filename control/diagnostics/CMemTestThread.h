#ifndef CMEMTESTTHREAD_H
#define CMEMTESTTHREAD_H

#include "control/diagnostics/MemErrorMap.h"
#include "control/diagnostics/MemTestPattern.h"
#include "control/jobs/CJobThread.h"

#include <cstdint>
#include <vector>

// Report payload of the memory test.
struct MemTestReport
{
    int64_t llCode = 0; // -1 read starts, -2 write starts, -3 loop summary,
                        // below -3 the negated start pattern, above 0 read errors so far
    int32_t lLoopsDone = 0;
    int32_t lErrorLoops = 0;
    double dTotalErrors = 0.0;
};
static_assert(sizeof(MemTestReport) == 24, "memory test report layout");

namespace MemTest {
constexpr int32_t REG_COMMAND = 100;
constexpr int32_t REG_AVAIL_USER_LEN = 200;
constexpr int32_t REG_AVAIL_CARD_LEN = 202;
constexpr int32_t REG_TEST_MODE = 270000;
constexpr int32_t REG_TIMEOUT = 295130;
constexpr int32_t CMD_RESET = 1;
constexpr int32_t CMD_DMA_START = 0x10000;
constexpr int32_t CMD_DMA_WAIT = 0x20000;
constexpr int32_t CMD_DMA_START_WAIT = 0x30000;
constexpr int32_t CMD_DMA_STOP = 0x40000;
constexpr uint32_t BUFTYPE_DATA = 1000;
constexpr int32_t FIFO_MIN_DRIVER_VERSION = 34345936; // 0x020C13D0
constexpr uint32_t RESULT_DEMO_CARD = 4;
constexpr uint32_t RESULT_TIMEOUT = 263;
constexpr uint32_t RESULT_CLOCK_NOT_LOCKED = 268;
constexpr uint32_t RESULT_NO_BUFFER = 517;
constexpr uint64_t BLOCK = 1u << 20;
constexpr uint64_t BUFFER = 2u << 20;

// Exit code of an automatic run from its read errors: 1 clean, else the
// negated count, -32001 at the most.
int32_t lExitCodeForErrors(double dErrors);
} // namespace MemTest

// Writes a pseudo-random pattern into the card's whole on-board memory,
// reads it back and counts the 32-bit words that differ.
class CMemTestThread : public CJobThread
{
    Q_OBJECT

public:
    using CJobThread::CJobThread;

signals:
    // After the read phase of every loop (loops count from 1): where this
    // loop and all loops so far found errors. Queued before the loop report.
    void sigErrorMap(int lLoop, const MemErrorMap& oLoop, const MemErrorMap& oAll);

protected:
    uint32_t DoJob() override;

private:
    uint32_t dwWriteBlocks(uint32_t dwPattern);
    uint32_t dwReadBlocks(uint32_t dwPattern, uint64_t& qwLoopErrors);
    uint32_t dwWriteFifo(uint32_t dwSeed);
    uint32_t dwReadFifo(uint32_t dwSeed, uint64_t& qwLoopErrors);
    uint32_t dwSet(int32_t lRegister, int32_t lValue);
    void vReport(double dProgress, uint32_t dwValue, bool bWait = false);
    // A block the comparison found wrong, walked word by word into the maps.
    void vMapBlock(uint64_t qwCardAddress, const uint32_t* pdwRead);

    uint32_t* m_pdwBuffer = nullptr;
    uint64_t m_qwMemSize = 0;
    MemTestReport m_oReport;
    MemTestPattern m_oPattern;
    MemErrorMap m_oLoopMap;
    MemErrorMap m_oAllMap;
    std::vector<uint32_t> m_adwExpected; // one block, made only when a block fails
};

#endif
