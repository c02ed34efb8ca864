#ifndef SENSORREAD_H
#define SENSORREAD_H

#include "control/core/SensorReading.h"
#include "control/core/SensorTable.h"
#include "control/driver/vdaq_api.h"

#include <QVector>
#include <cstdint>

struct CardInfo;

// Reading a card's health sensors through the driver library: which sensors
// the open card offers (its availability masks), and one value each. Every
// access is a register read; nothing is written.
class SensorRead
{
public:
    // The sensors of the open card hCard in display order; 0 or the driver's
    // code of the failed mask read (aoSensors is then empty).
    static uint32_t dwCardSensors(drv_handle hCard, const CardInfo& oCard, QVector<SensorEntry>& aoSensors);

    // One reading of one sensor; 0 or the driver's code (oReading is then untouched).
    static uint32_t dwRead(drv_handle hCard, const SensorEntry& oSensor, SensorReading& oReading);
};

#endif
