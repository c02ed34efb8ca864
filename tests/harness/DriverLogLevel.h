#ifndef DRIVERLOGLEVEL_H
#define DRIVERLOGLEVEL_H

#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"
#include "control/driver/vdaq_api.h"

#include <QtTest>
#include <functional>

// The driver's log level (register 299999) around a function dialog: the
// support tab's level while a worker lives, the level found before the
// dialog once it is gone. For tests that link the program's rooms.
namespace DriverLogLevel {

// The level the loaded driver reports, -1 when it cannot be read.
inline int32_t lRead()
{
    int32_t l = -1;
    return g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, &l) == 0 ? l : -1;
}

// Sets the driver to 5 and the support tab to 2, runs fnDialog (which opens
// the dialog, runs its workers and checks lRead() against the tab's level
// while they live), and checks that the driver is back at 5 once the dialog
// is gone. The driver ends at 0, the tab at its level before.
inline void vCheckRestored(const std::function<void(int32_t lTabLevel)>& fnDialog)
{
    const int32_t lTabLevel = g_lDriverLogLevel;
    QCOMPARE(g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 5), 0u);
    QCOMPARE(lRead(), 5);
    g_lDriverLogLevel = 2;
    fnDialog(2);
    g_lDriverLogLevel = lTabLevel;
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lRead(), 5);
    QCOMPARE(g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 0), 0u);
}

} // namespace DriverLogLevel

#endif
