#ifndef SPEEDTESTRECORDS_H
#define SPEEDTESTRECORDS_H

#include <QString>
#include <cstdint>

// The set-up of the three speed-test modes. Owned by the caller; the set-up
// dialog edits them, the job and its worker read them.
struct SpeedStandardSetup
{
    bool bRun = true;
    uint32_t dwMinKiB = 16;
    uint32_t dwMaxKiB = 4096;
    bool bWrite = true;
    bool bRead = true;
};

struct SpeedFifoSetup
{
    bool bRun = true;
    uint32_t dwMinKiB = 4; // notification sizes
    uint32_t dwMaxKiB = 4096;
    bool bWrite = false; // given by the card's direction
    bool bRead = false;
};

struct SpeedHdSetup
{
    bool bRun = true;
    bool bWriteOnly = false;
    uint32_t dwMinKiB = 4; // block sizes
    uint32_t dwMaxKiB = 4096;
    uint32_t dwFileSizeMiB = 4096;
    QString strDir;
};

#endif
