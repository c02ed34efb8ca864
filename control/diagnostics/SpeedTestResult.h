#ifndef SPEEDTESTRESULT_H
#define SPEEDTESTRESULT_H

#include <cstddef>
#include <cstdint>

// One result of the speed test's worker, sent as JOBINFO payload.
struct SpeedTestResult
{
    uint8_t bHeader = 0; // first record of a section: the dialog prints the section header
    uint8_t bFailed = 0; // this step failed
    int32_t lType = 0;   // SpeedTest::TYPE_...
    uint32_t dwBlockBytes = 0;
    double dMinTime[2] = {0, 0}; // shortest time per block, write and read, s
    double dMaxTime[2] = {0, 0};
    double dAvgTime[2] = {0, 0}; // mean per block (standard), whole time (FIFO), MiB/s (hard disk)
    uint8_t bHdWrite = 0;        // hard disk: the write pass
    int32_t lExtra = 0;          // loop number (loop start); reduced channel count (FIFO header)
};
static_assert(sizeof(SpeedTestResult) == 72, "speed test record layout");
static_assert(offsetof(SpeedTestResult, lType) == 4 && offsetof(SpeedTestResult, dwBlockBytes) == 8 &&
                  offsetof(SpeedTestResult, dMinTime) == 16 && offsetof(SpeedTestResult, dMaxTime) == 32 &&
                  offsetof(SpeedTestResult, dAvgTime) == 48 && offsetof(SpeedTestResult, bHdWrite) == 64 &&
                  offsetof(SpeedTestResult, lExtra) == 68,
              "speed test record offsets");

namespace SpeedTest {

constexpr int32_t TYPE_HARD_DISK = 0;
constexpr int32_t TYPE_STANDARD_OWN = 1;
constexpr int32_t TYPE_STANDARD_CONT = 2;
constexpr int32_t TYPE_FIFO_OWN = 3;
constexpr int32_t TYPE_FIFO_HARD_DISK = 4;
constexpr int32_t TYPE_LOOP = 6;
constexpr int32_t TYPE_FIFO_CONT = 7;

// JOBINFO.dwValue of a report: a result record, or a text line (zero-terminated payload).
constexpr uint32_t REPORT_RECORD = 0;
constexpr uint32_t REPORT_TEXT = 1;

// Registers and commands beyond those of the memory test.
constexpr int32_t REG_CARD_MODE = 9500;
constexpr int32_t REG_CHANNEL_ENABLE = 11000;
constexpr int32_t REG_FIFO_TEST_MODE = 200121;
constexpr int32_t CARD_MODE_FIFO_READ = 16;
constexpr int32_t CARD_MODE_FIFO_WRITE = 2048;
constexpr int32_t CMD_WRITESETUP = 2;
constexpr int32_t CMD_CARD_START = 12;
constexpr int32_t CMD_CARD_DMA_START = 0x1000C;
constexpr int32_t CMD_CARD_DMA_STOP = 0x40040;

// Result codes beyond the job's and the driver's.
constexpr uint32_t RESULT_TIMEOUT = 263;
constexpr uint32_t RESULT_CLOCK_NOT_LOCKED = 268;
constexpr uint32_t RESULT_NO_BUFFER = 517;
constexpr uint32_t RESULT_OPEN_FILE = 10001;
constexpr uint32_t RESULT_READ_FILE = 10002;
constexpr uint32_t RESULT_WRITE_FILE = 10003;
// A size or direction the test cannot use (only the command line can give one).
constexpr uint32_t RESULT_BAD_SETUP = 10004;

} // namespace SpeedTest

#endif
