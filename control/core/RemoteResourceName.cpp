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

QString RemoteResourceName::sCanonical(const QString& sName)
{
    if (!sName.startsWith(QLatin1String("TCPIP"), Qt::CaseInsensitive))
        return sName;
    const RemoteResourceName oName = oSplit(sName);
    if (oName.baHost.isEmpty())
        return sName;
    // "TCPIP[1]": the interface index between the brackets.
    const QString sFirst = sName.section(QStringLiteral("::"), 0, 0);
    const int iOpen = sFirst.indexOf(QLatin1Char('['));
    const int iClose = sFirst.indexOf(QLatin1Char(']'));
    uint32_t dwNic = 0;
    if (iOpen >= 0 && iClose > iOpen) {
        bool bOk = false;
        const uint32_t dwRead = sFirst.mid(iOpen + 1, iClose - iOpen - 1).toUInt(&bOk);
        dwNic = bOk ? dwRead : 0;
    }
    return QStringLiteral("TCPIP[%1]::%2::inst%3::INSTR")
        .arg(dwNic)
        .arg(QString::fromLatin1(oName.baHost))
        .arg(oName.dwInstance);
}
