#ifndef DEVICEMAPPINGCHECK_H
#define DEVICEMAPPINGCHECK_H

#include "control/mapping/DeviceMappingModel.h"

#include <QMap>
#include <QString>
#include <QVector>

// One stored entry of the device mapping and whether it still fits the
// cards of this PC: sProblem empty when it does, else why not in words.
struct MappingVerdict
{
    QString sEntry; // "vdaq0 -> vdaq2", "remote0 -> TCPIP[0]::..."
    QString sProblem;
};

// The support report's verdicts on the stored device mapping. Plain
// decisions on what was read: the store, the local cards present (keyed
// "vdaq" + index, as the mapping tab lists them), the cached remote cards
// (by VISA name, with the type and serial number the store holds for them)
// and the remote cards that answer now (by VISA name).
namespace DeviceMappingCheck {

QVector<MappingVerdict> aoCheck(const StoredMapping& oStored, const QMap<QString, MappingDevice>& oLocalPresent,
                                const QMap<QString, MappingDevice>& oKnownRemote,
                                const QMap<QString, MappingDevice>& oRemoteNow);

} // namespace DeviceMappingCheck

#endif
