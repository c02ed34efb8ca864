#include "control/mapping/DeviceMappingCheck.h"

#include <QSet>

namespace DeviceMappingCheck {

namespace {

QString sCard(const MappingDevice& oDevice)
{
    return DeviceMappingModel::sDisplayText(oDevice.sKey, oDevice.lCardType, oDevice.lSerialNumber);
}

} // namespace

QVector<MappingVerdict> aoCheck(const StoredMapping& oStored, const QMap<QString, MappingDevice>& oLocalPresent,
                                const QMap<QString, MappingDevice>& oKnownRemote,
                                const QMap<QString, MappingDevice>& oRemoteNow)
{
    QVector<MappingVerdict> aoVerdicts;
    QSet<QString> oUsed;
    for (auto it = oStored.oLocalMapping.cbegin(); it != oStored.oLocalMapping.cend(); ++it) {
        MappingVerdict oVerdict{QStringLiteral("%1 -> %2").arg(it.key(), it.value()), QString()};
        if (!oLocalPresent.contains(it.value()))
            oVerdict.sProblem =
                QStringLiteral("no longer fits: no card is at %1 now, so the driver cannot use the local mapping")
                    .arg(it.value());
        else if (oUsed.contains(it.value()))
            oVerdict.sProblem = QStringLiteral("no longer fits: %1 is given more than one device name, which the "
                                               "driver refuses")
                                    .arg(it.value());
        oUsed.insert(it.value());
        aoVerdicts.append(oVerdict);
    }
    for (auto it = oStored.oRemoteMapping.cbegin(); it != oStored.oRemoteMapping.cend(); ++it) {
        MappingVerdict oVerdict{QStringLiteral("%1 -> %2").arg(it.key(), it.value()), QString()};
        const auto itKnown = oKnownRemote.constFind(it.value());
        const auto itNow = oRemoteNow.constFind(it.value());
        if (itKnown == oKnownRemote.cend()) {
            oVerdict.sProblem = QStringLiteral("no longer fits: %1 is no cached remote card any more").arg(it.value());
        } else if (itNow != oRemoteNow.cend() && itKnown->lCardType && itNow->lCardType &&
                   (itKnown->lCardType != itNow->lCardType || itKnown->lSerialNumber != itNow->lSerialNumber)) {
            oVerdict.sProblem = QStringLiteral("no longer fits: mapped to %1, but %2 answers there now")
                                    .arg(sCard(*itKnown), sCard(*itNow));
        }
        aoVerdicts.append(oVerdict);
    }
    for (const QString& sProblem : oStored.asProblems)
        aoVerdicts.append({QStringLiteral("stored values"), sProblem});
    return aoVerdicts;
}

} // namespace DeviceMappingCheck
