#ifndef DRIVERCALLCOUNTER_H
#define DRIVERCALLCOUNTER_H

#include "control/driver/VdaqLibrary.h"

// Puts counting forwarders in front of the bound driver functions for its
// lifetime, so a test can state how many driver calls some code made.
class DriverCallCounter
{
public:
    DriverCallCounter();
    ~DriverCallCounter();
    DriverCallCounter(const DriverCallCounter&) = delete;
    DriverCallCounter& operator=(const DriverCallCounter&) = delete;

    static int lCalls();
    static void vReset();
};

#endif
