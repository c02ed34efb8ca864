#include "control/diagnostics/SensorHistory.h"

#include "control/diagnostics/SensorTable.h"

double SensorHistory::dUnitValue(int32_t lType, int32_t lRaw)
{
    switch (lType) {
    case SensorTable::VOLTAGE:
    case SensorTable::CURRENT:
    case SensorTable::POWER:
        return lRaw / 1000.0;
    default:
        return lRaw;
    }
}

void SensorHistory::vAdd(double dSeconds, const QVector<SensorReading>& aoReadings)
{
    for (const SensorReading& o : aoReadings) {
        // Names repeat across types ("Core" is a voltage and a current).
        Series* poSeries = nullptr;
        for (Series& oSeries : m_aoSeries) {
            if (oSeries.lGroup == o.lGroup && oSeries.lType == o.lType && oSeries.sName == o.sName) {
                poSeries = &oSeries;
                break;
            }
        }
        if (!poSeries) {
            m_aoSeries.append(Series{o.sName, o.lGroup, o.lType, {}});
            poSeries = &m_aoSeries.last();
        }
        poSeries->aoPoints.append(QPointF(dSeconds, dUnitValue(o.lType, o.lRaw)));
        if (poSeries->aoPoints.size() > MAX_POINTS)
            poSeries->aoPoints.remove(0, poSeries->aoPoints.size() - MAX_POINTS);
    }
}

double SensorHistory::dLastTime() const
{
    double dLast = 0.0;
    for (const Series& o : m_aoSeries) {
        if (!o.aoPoints.isEmpty())
            dLast = std::max(dLast, o.aoPoints.last().x());
    }
    return dLast;
}
