#ifndef SPEEDTESTSTORE_H
#define SPEEDTESTSTORE_H

#include "control/diagnostics/SpeedTestRecords.h"

// The speed-test set-up in the driver settings store, key "Speedtest". A
// missing value is created with its default when read.
class SpeedTestStore
{
public:
    static constexpr const char* KEY = "Speedtest";

    // Reads all three records (the FIFO directions stay as they are: they
    // follow the card). Returns false when the store could not be read.
    static bool bLoad(SpeedStandardSetup& oStd, SpeedFifoSetup& oFifo, SpeedHdSetup& oHd);
    // Writes every value but "FifoRead". False when a write failed.
    static bool bSave(const SpeedStandardSetup& oStd, const SpeedFifoSetup& oFifo, const SpeedHdSetup& oHd);
    // The default target folder: the system's temporary folder.
    static QString sDefaultDir();
};

#endif
