// What a scenario says about a card's health sensors and its calibration.
// SimSensors and SimCalibration play it; without these keys a card has the
// sensors of its series with plausible values and a calibration that works.
#ifndef SIMSENSORSPEC_H
#define SIMSENSORSPEC_H

#include <QMap>
#include <QVector>
#include <cstdint>

struct SimSensorSpec
{
    bool bMaskAGiven = false;
    uint64_t qwMaskA = 0; // 510000: which sensors the card has; default by series
    bool bMaskBGiven = false;
    uint64_t qwMaskB = 0;           // 510001
    QMap<int32_t, int32_t> oValues; // nominal value of a sensor register (mV, mA, mW, degrees C, RPM)

    // Fault: the n-th reads (1-based, counted since the card was built) of
    // one sensor register fail with this code, as a card that drops off the
    // bus (or a box off the network) for a while and comes back.
    int32_t lFailRegister = 0;
    QVector<int32_t> alFailReads;
    uint32_t dwFailCode = 0;

    bool operator==(const SimSensorSpec& o) const
    {
        return bMaskAGiven == o.bMaskAGiven && qwMaskA == o.qwMaskA && bMaskBGiven == o.bMaskBGiven &&
               qwMaskB == o.qwMaskB && oValues == o.oValues && lFailRegister == o.lFailRegister &&
               alFailReads == o.alFailReads && dwFailCode == o.dwFailCode;
    }
};

struct SimCalibrationSpec
{
    static constexpr int32_t DEFAULT_STEP_MS = 400;

    bool bSignalPresent = false;       // a signal at the inputs: the offset step ends with 304
    uint32_t dwError = 0;              // any other failure at the first step
    int32_t lStepMs = DEFAULT_STEP_MS; // time each of the steps takes

    bool operator==(const SimCalibrationSpec& o) const
    {
        return bSignalPresent == o.bSignalPresent && dwError == o.dwError && lStepMs == o.lStepMs;
    }
};

#endif
