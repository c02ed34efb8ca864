// The on-board health sensors of a simulated card: the availability masks
// (510000, 510001) by series, temperatures, supply voltages, currents, power
// and fan speeds that drift a little and respond to load (a running transfer
// warms the card and draws current), and the LAN box's own temperature and
// fans (400013-400015) on cards inside a box.
#ifndef SIMSENSORS_H
#define SIMSENSORS_H

#include "SimSensorSpec.h"

#include <QJsonValue>
#include <cstdint>

class SimCard;

namespace SimSensors {

constexpr int32_t REG_MASK_A = 510000;
constexpr int32_t REG_MASK_B = 510001;
constexpr int32_t REG_LANBAY_FAN0 = 400013;
constexpr int32_t REG_LANBAY_FAN1 = 400014;
constexpr int32_t REG_LANBAY_TEMPERATURE = 400015;

// Masks a card of this series has when the scenario gives none.
uint64_t qwDefaultMaskA(int32_t lSeries);
uint64_t qwDefaultMaskB(int32_t lSeries);

// Gives the card its mask and sensor registers (hooks).
void vOnCardBuilt(SimCard& oCard);

// The scenario key "sensors"; false when it is malformed.
bool bParse(const QJsonValue& oValue, SimSensorSpec& oOut);

} // namespace SimSensors

#endif
