// Reads the demo card entries of the driver settings store ("Demo Card # %02d")
// and the log settings ("Debug") the driver follows.
#ifndef SIMDEMOSTORE_H
#define SIMDEMOSTORE_H

#include "SimCardSpec.h"

#include <QDateTime>
#include <QPair>
#include <QStringList>
#include <QVector>

class QSettings;

struct SimStoreContent
{
    QVector<SimCardSpec> aoDemoCards; // slot order
    int32_t lLogLevel = 1;
    QString sLogPath;
    bool bLogAppend = false;

    // Device mapping ("Device Mapping", "DevMap Local", "DevMap Remote")
    bool bMapping = false;
    QVector<QPair<int32_t, int32_t>> aoLocalMap; // mapped index <- original index
    QStringList asRemoteMap;                     // remote0, remote1, ...: resource names
};

namespace SimDemoStore {

constexpr int32_t MAX_DEMO_CARDS = 99;
constexpr int32_t MAX_MAPPING_ENTRIES = 50;

// The store as the driver reads it: native format, user scope.
QString sStoreFileName();

// Reads every demo entry and the log settings from oSettings; each bad value
// adds one line to asErrors and drops only its entry.
SimStoreContent oRead(QSettings& oSettings, QStringList& asErrors);
SimStoreContent oReadStore(QStringList& asErrors);

// The card a demo entry describes, as the driver builds it.
SimCardSpec oDemoCard(int32_t lSlot, uint32_t dwType, int32_t lMemoryMB, uint32_t dwFeatures, uint32_t dwExtFeatures);

} // namespace SimDemoStore

#endif
