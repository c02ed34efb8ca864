#ifndef CMONITORTHREAD_H
#define CMONITORTHREAD_H

#include "control/core/SensorRead.h"
#include "control/jobs/CJobThread.h"

// Reads the card's health sensors: once, or every second until aborted.
// The availability masks are read at the start of every run; a failed mask
// read ends the run with the driver's code. A failed sensor read ends only
// that pass: its report carries the code, and a looping run tries again.
class CMonitorThread : public CJobThread
{
    Q_OBJECT

public:
    static constexpr unsigned long PASS_INTERVAL_MS = 1000;

    using CJobThread::CJobThread;

protected:
    uint32_t DoJob() override;

private:
    uint32_t dwReadPass(const QVector<SensorEntry>& aoSensors);
    // Sleeps between passes; returns early when aborted.
    void vPause();

    QVector<SensorReading> m_aoReadings;
};

#endif
