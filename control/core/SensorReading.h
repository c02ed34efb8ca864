#ifndef SENSORREADING_H
#define SENSORREADING_H

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

// One sensor value of a monitor pass, as the dialog shows it; the raw value
// and its type feed the history chart.
struct SensorReading
{
    QString sName;
    QString sValue;
    int32_t lGroup = 0;
    int32_t lType = 0;
    int32_t lRaw = 0;

    // A pass's readings as one self-contained report payload (length first),
    // so the dialog never reads the worker's memory, also not after a cancel.
    static QByteArray baPack(const QVector<SensorReading>& aoReadings);
    // False when the payload is not a packed list.
    static bool bUnpack(const void* pvPayload, QVector<SensorReading>& aoOut);
};

#endif
