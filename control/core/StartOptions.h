#ifndef STARTOPTIONS_H
#define STARTOPTIONS_H

#include "control/core/ProgramVersion.h"

#include <cstdint>
#include <string>

// Process-wide start options, written only by the command-line parser (and
// lExitCode by the automatic tests), read by the window, the jobs and tests.
struct StartOptions
{
    bool bAutoMode = false;     // a test was requested: no questions, exit with its result
    int32_t lSerialNumber = 0;  // card to select in automatic mode
    int32_t lLoops = 0;         // test loops in automatic mode
    int32_t lTest = 0;          // 0 none, 1 memory, 2 speed, 3 FIFO speed, 4 FIFO to disk
    bool bWrite = false;        // speed test PC to card
    bool bRead = false;         // speed test card to PC
    int32_t lSizeA = 0;         // kiB
    int32_t lSizeB = 0;         // kiB
    int32_t lProbeExitCode = 0; // non-zero: end at once with this code
    bool bHelp = false;         // --help: the usage on standard output, exit 0
    bool bVersion = false;      // --version: the version on standard output, exit 0
    int32_t lExitDelayMs = 0;   // wait before exit after a finished test; negative stays open
    bool bMinimized = false;    // automatic mode: windows open minimised
    int32_t lExitCode = 0;      // exit code handed to the event loop in automatic mode
    // --result FILE: where an automatic run writes its result (empty: the
    // environment's VDAQ_RESULT_FILE, else nowhere).
    std::string sResultFile;
};

enum StartTest : int32_t
{
    TEST_NONE = 0,
    TEST_MEMORY = 1,
    TEST_SPEED = 2,
    TEST_SPEED_FIFO = 3,
    TEST_SPEED_FIFO_DISK = 4,
};

extern StartOptions g_oStartOptions;

// Whether the driver library logs this program's own calls (false) or not.
extern bool g_bDisableCCLogging;
// Driver trace level from the driver settings store ("Debug", "LogLevel").
extern int32_t g_lDriverLogLevel;

#endif
