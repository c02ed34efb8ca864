#ifndef CCALIBTHREAD_H
#define CCALIBTHREAD_H

#include "control/jobs/CJobThread.h"

// Runs the driver's automatic calibration of the card. The driver reports
// its steps through the job's progress callback, whose answer stops it.
class CCalibThread : public CJobThread
{
    Q_OBJECT

public:
    static constexpr int32_t REG_CALIB_DONE = 50010;
    static constexpr uint32_t CALIB_VALUE = 0;
    static constexpr uint32_t CALIB_MODE = 327;

    using CJobThread::CJobThread;

protected:
    uint32_t DoJob() override;
};

#endif
