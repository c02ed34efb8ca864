#include "control/core/SensorRead.h"

#include "control/core/CardInfo.h"
#include "control/driver/VdaqLibrary.h"

uint32_t SensorRead::dwCardSensors(drv_handle hCard, const CardInfo& oCard, QVector<SensorEntry>& aoSensors)
{
    aoSensors.clear();
    if (!g_oVdaq.dwGetParam_i64)
        return 1;
    int64_t llMaskA = 0;
    int64_t llMaskB = 0;
    uint32_t dwResult = g_oVdaq.dwGetParam_i64(hCard, SensorTable::REG_MASK_A, &llMaskA);
    if (dwResult == 0)
        dwResult = g_oVdaq.dwGetParam_i64(hCard, SensorTable::REG_MASK_B, &llMaskB);
    if (dwResult != 0)
        return dwResult;
    aoSensors = SensorTable::aoSensors(oCard, static_cast<uint64_t>(llMaskA), static_cast<uint64_t>(llMaskB));
    return 0;
}

uint32_t SensorRead::dwRead(drv_handle hCard, const SensorEntry& oSensor, SensorReading& oReading)
{
    if (!g_oVdaq.dwGetParam_i32)
        return 1;
    int32_t lValue = 0;
    const uint32_t dwError = g_oVdaq.dwGetParam_i32(hCard, oSensor.lRegister, &lValue);
    if (dwError != 0)
        return dwError;
    oReading = {oSensor.sName, SensorTable::sFormat(oSensor.lType, lValue), oSensor.lGroup, oSensor.lType, lValue};
    return 0;
}
