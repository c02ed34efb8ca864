#include "control/diagnostics/CMonitorThread.h"

#include "control/core/CardInfo.h"

#include <QElapsedTimer>

namespace {
constexpr unsigned long ABORT_POLL_MS = 20;
}

uint32_t CMonitorThread::DoJob()
{
    if (!m_pstCard)
        return 1;
    QVector<SensorEntry> aoSensors;
    const uint32_t dwResult = SensorRead::dwCardSensors(m_hDrv, *m_pstCard, aoSensors);
    if (dwResult != 0)
        return dwResult;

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
        SensorReading oReading;
        const uint32_t dwError = SensorRead::dwRead(m_hDrv, oSensor, oReading);
        if (dwError != 0)
            return dwError;
        m_aoReadings.append(oReading);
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
