#include "control/core/SensorReading.h"

#include <QDataStream>
#include <cstring>

QByteArray SensorReading::baPack(const QVector<SensorReading>& aoReadings)
{
    QByteArray baBody;
    QDataStream oOut(&baBody, QIODevice::WriteOnly);
    oOut << static_cast<quint32>(aoReadings.size());
    for (const SensorReading& o : aoReadings)
        oOut << o.sName << o.sValue << o.lGroup << o.lType << o.lRaw;
    const quint32 dwLength = static_cast<quint32>(baBody.size());
    QByteArray baPayload(reinterpret_cast<const char*>(&dwLength), sizeof dwLength);
    return baPayload + baBody;
}

bool SensorReading::bUnpack(const void* pvPayload, QVector<SensorReading>& aoOut)
{
    aoOut.clear();
    if (!pvPayload)
        return false;
    quint32 dwLength = 0;
    std::memcpy(&dwLength, pvPayload, sizeof dwLength);
    const QByteArray baBody =
        QByteArray::fromRawData(static_cast<const char*>(pvPayload) + sizeof dwLength, static_cast<int>(dwLength));
    QDataStream oIn(baBody);
    quint32 dwCount = 0;
    oIn >> dwCount;
    for (quint32 i = 0; i < dwCount && oIn.status() == QDataStream::Ok; ++i) {
        SensorReading o;
        oIn >> o.sName >> o.sValue >> o.lGroup >> o.lType >> o.lRaw;
        if (oIn.status() == QDataStream::Ok)
            aoOut.append(o);
    }
    return oIn.status() == QDataStream::Ok;
}
