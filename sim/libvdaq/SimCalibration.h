// The automatic calibration of a simulated analog card
// (vdaq_dwCalibration): an offset step per channel, a gain step per channel
// where the inputs allow it, and storing the values; each step takes its
// time and reports a text through the progress callback, whose non-zero
// answer stops the run with 32. A signal at the inputs (scenario) ends the
// offset step with 304. Success sets register 50010 to 1 (the program
// clears it) and the on-board calibration date (2026) to now.
#ifndef SIMCALIBRATION_H
#define SIMCALIBRATION_H

#include "SimSensorSpec.h"

#include <QJsonValue>
#include <cstdint>

class SimCard;

namespace SimCalibration {

constexpr int32_t REG_CALIB_DONE = 50010;
constexpr uint32_t ERR_SIGNAL_PRESENT = 304;

void vOnCardBuilt(SimCard& oCard);

// The scenario key "calibration"; false when it is malformed.
bool bParse(const QJsonValue& oValue, SimCalibrationSpec& oOut);

} // namespace SimCalibration

#endif
