#ifndef FLEETREADING_H
#define FLEETREADING_H

#include "control/core/SensorReading.h"
#include "exporter/StoredResult.h"

#include <QString>
#include <QVector>
#include <cstdint>

// One card as a collection saw it.
struct CardReading
{
    enum State : int32_t
    {
        READ = 0,       // opened, identity and sensors read
        BUSY = 1,       // another program holds it; the driver refused the open
        FAILED = 2,     // open or a read failed (szStatus has the driver's text)
        UNREACHABLE = 3 // its box or server gave no answer; not opened
    };

    QString sDevice; // the name the driver opens it by
    int32_t lCardType = 0;
    int32_t lSerialNumber = 0;
    bool bRemote = false;
    QString sBox; // host address of a remote card
    int32_t lState = READ;
    uint32_t dwError = 0;
    QString sStatus;
    // Firmware version texts as the information tree shows them.
    QString sFirmwareControl;
    QString sFirmwareGolden;
    QString sFirmwareActive;
    QVector<SensorReading> aoSensors;
};

// One LAN box or remote server of the cached remote cards, as its state
// query answered.
struct BoxReading
{
    QString sAddress;
    QString sName; // as the box sent it (kept from the last answer)
    // LanbayMonitor's STATE value: this collection's answer, or the last
    // answer when the query did not end in time; STATE_NO_REPLY when the
    // query failed or never answered.
    int32_t lState = 0;
    uint32_t dwResult = 0; // of this collection's query (0 when it did not end in time)
    bool bModel = false;   // the cached cards carry a LAN box model
    int32_t lLanbayType = 0;
    int32_t lLanbaySerialNumber = 0;
};

// Everything one collection found; shared read-only by every scrape that
// serves it.
struct FleetReading
{
    QVector<CardReading> aoCards;
    QVector<BoxReading> aoBoxes;
    QVector<StoredResult> aoResults;
    int32_t lResultFilesIgnored = 0;
    int32_t lErrors = 0; // failures this collection met (added to the scrape error counter)
    double dDurationSeconds = 0;
};

#endif
