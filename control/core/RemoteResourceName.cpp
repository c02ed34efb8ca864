#include "control/core/RemoteResourceName.h"

#include <QStringList>

RemoteResourceName RemoteResourceName::oSplit(const QString& sName)
{
    RemoteResourceName oName;
    const QStringList asFields = sName.split(QStringLiteral("::"));
    if (asFields.size() < 2)
        return oName;
    oName.baHost = asFields[1].toLatin1();
    if (asFields.size() >= 3) {
        QString sInstance = asFields[2];
        sInstance.remove(QStringLiteral("inst"));
        bool bOk = false;
        const uint32_t dwInstance = sInstance.toUInt(&bOk);
        oName.dwInstance = bOk ? dwInstance : 0;
    }
    return oName;
}
