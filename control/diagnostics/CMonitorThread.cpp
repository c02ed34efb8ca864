#include "control/diagnostics/CMonitorThread.h"

#include "control/core/CardInfo.h"
#include "control/driver/VdaqLibrary.h"

#include <QElapsedTimer>

namespace {
constexpr unsigned long ABORT_POLL_MS = 20;
}

uint32_t CMonitorThread::DoJob()
{
    if (!m_pstCard || !g_oVdaq.dwGetParam_i64 || !g_oVdaq.dwGetParam_i32)
        return 1;
    int64_t llMaskA = 0;
    int64_t llMaskB = 0;
    uint32_t dwResult = g_oVdaq.dwGetParam_i64(m_hDrv, SensorTable::REG_MASK_A, &llMaskA);
    if (dwResult == 0)
        dwResult = g_oVdaq.dwGetParam_i64(m_hDrv, SensorTable::REG_MASK_B, &llMaskB);
    if (dwResult != 0)
        return dwResult;
    const QVector<SensorEntry> aoSensors =
        SensorTable::aoSensors(*m_pstCard, static_cast<uint64_t>(llMaskA), static_cast<uint64_t>(llMaskB));

    do {
        const uint32_t dwPassError = dwReadPass(aoSensors);
        if (m_bAbort)
            break;
        const QByteArray baPayload = SensorReading::baPack(m_aoReadings);
        SendJobInfo(m_bLoop ? 0.0 : 100.0, dwPassError, false, baPayload.constData(),
                    static_cast<uint32_t>(baPayload.size()), true);
        if (!m_bLoop)
            break;
        vPause();
    } while (!m_bAbort);
    return 0;
}

uint32_t CMonitorThread::dwReadPass(const QVector<SensorEntry>& aoSensors)
{
    m_aoReadings.clear();
    for (const SensorEntry& oSensor : aoSensors) {
        int32_t lValue = 0;
        const uint32_t dwError = g_oVdaq.dwGetParam_i32(m_hDrv, oSensor.lRegister, &lValue);
        if (dwError != 0)
            return dwError;
        m_aoReadings.append(
            {oSensor.sName, SensorTable::sFormat(oSensor.lType, lValue), oSensor.lGroup, oSensor.lType, lValue});
        if (m_bAbort)
            return 0;
    }
    return 0;
}

void CMonitorThread::vPause()
{
    QElapsedTimer oTimer;
    oTimer.start();
    while (!m_bAbort && oTimer.elapsed() < static_cast<qint64>(PASS_INTERVAL_MS))
        msleep(ABORT_POLL_MS);
}
