#ifndef DEVICEMAPPINGSTORE_H
#define DEVICEMAPPINGSTORE_H

#include "control/mapping/DeviceMappingModel.h"

#include <QMap>
#include <QStringList>
#include <QVector>
#include <cstdint>

// The device mapping in the driver settings store, where the driver reads
// it when it opens devices: the value "Device Mapping" of the base key and
// the sub-keys "DevMap Local" (vdaqK = original name) and "DevMap Remote"
// (remoteJ = VISA name). Values that cannot be used are named in the
// problem lists; nothing stored is changed by reading.
class DeviceMappingStore
{
public:
    static constexpr int32_t MAX_ENTRIES = 50;
    static constexpr uint32_t VALUE_BUFFER = 128;
    // A value of the mapping could not be written.
    static constexpr uint32_t ERR_STORE_WRITE = 0xFFFF0601;

    static StoredMapping oLoad();

    // The cached remote cards ("Remote Card # 01" ...), keyed by VISA name.
    // An entry whose VISA name cannot be built is left out and named in
    // pasProblems; the entries after it are still read.
    static QMap<QString, MappingDevice> oReadKnownRemoteDevices(QStringList* pasProblems = nullptr);

    // Writes only the flag that tells the driver to use the mapping.
    static uint32_t dwStoreEnabled(bool bEnabled);

    // Replaces the stored mapping by the rows of the two tables.
    static uint32_t dwStore(bool bEnabled, const QVector<MappingRow>& aoLocalRows,
                            const QVector<MappingRow>& aoRemoteRows);
};

#endif
