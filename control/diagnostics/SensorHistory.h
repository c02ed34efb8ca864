#ifndef SENSORHISTORY_H
#define SENSORHISTORY_H

#include "control/core/SensorReading.h"

#include <QPointF>
#include <QVector>

// The recent values of every sensor while the monitor loops: seconds since
// the first pass against the value in its display unit (degrees C, V, A, W,
// RPM). Each sensor keeps at most MAX_POINTS samples.
class SensorHistory
{
public:
    static constexpr int MAX_POINTS = 300;

    struct Series
    {
        QString sName;
        int32_t lGroup = 0;
        int32_t lType = 0;
        QVector<QPointF> aoPoints;
    };

    void vAdd(double dSeconds, const QVector<SensorReading>& aoReadings);
    void vClear() { m_aoSeries.clear(); }
    const QVector<Series>& aoSeries() const { return m_aoSeries; }
    // Latest time of any sample, 0 without samples.
    double dLastTime() const;

    // Every sensor's values as comma-separated text: a column of seconds,
    // then one column per sensor headed by its name, unit and group; a
    // sensor without a value at a time leaves its field empty.
    QString sCsv() const;

    // A raw reading in its display unit (mV to V and so on).
    static double dUnitValue(int32_t lType, int32_t lRaw);

private:
    QVector<Series> m_aoSeries;
};

#endif
