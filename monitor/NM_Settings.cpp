#include "monitor/NM_Settings.h"

#include "common/IpAddressValidator.h"

#include <QSettings>
#include <cstdio>

namespace {

QSettings* poMonitorSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(NM_Settings::ORGANISATION),
                         QLatin1String(NM_Settings::APPLICATION));
}

void vWarn(const QSettings& oSettings, const char* szKey, const QVariant& oValue)
{
    std::fprintf(stderr, "Lanbay Monitor: %s: value \"%s\" of \"%s\" is not usable, the default is taken\n",
                 qPrintable(oSettings.fileName()), qPrintable(oValue.toString()), szKey);
}

} // namespace

NM_Settings::Stored NM_Settings::oRead()
{
    Stored oStored;
    const QScopedPointer<QSettings> poSettings(poMonitorSettings());
    const QVariant oPos = poSettings->value(QLatin1String(KEY_POS));
    if (oPos.isValid()) {
        if (oPos.type() == QVariant::Point) {
            oStored.bHasPos = true;
            oStored.oPos = oPos.toPoint();
        } else {
            vWarn(*poSettings, KEY_POS, oPos);
        }
    }
    const QVariant oShow = poSettings->value(QLatin1String(KEY_STATE_CHANGED_MESSAGE));
    if (oShow.isValid()) {
        const QString sShow = oShow.toString().trimmed().toLower();
        if (oShow.type() == QVariant::Bool || sShow == QLatin1String("true") || sShow == QLatin1String("1"))
            oStored.bShowMessages = oShow.type() == QVariant::Bool ? oShow.toBool() : true;
        else if (sShow == QLatin1String("false") || sShow == QLatin1String("0"))
            oStored.bShowMessages = false;
        else
            vWarn(*poSettings, KEY_STATE_CHANGED_MESSAGE, oShow);
    }
    return oStored;
}

bool NM_Settings::bWrite(const QPoint& oPos, bool bShowMessages)
{
    const QScopedPointer<QSettings> poSettings(poMonitorSettings());
    poSettings->setValue(QLatin1String(KEY_POS), oPos);
    poSettings->setValue(QLatin1String(KEY_STATE_CHANGED_MESSAGE), bShowMessages);
    poSettings->sync();
    return poSettings->status() == QSettings::NoError;
}

QStringList NM_Settings::asOfferedAddresses()
{
    const QSettings oDriver(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(ORGANISATION),
                            QLatin1String(DRIVER_APPLICATION));
    QStringList asAddresses;
    for (int lSlot = 1; lSlot <= MAX_REMOTE_CARDS; ++lSlot) {
        const QString sKey = QStringLiteral("Remote Card # %1/IP").arg(lSlot, 2, 10, QLatin1Char('0'));
        const QString sAddress = oDriver.value(sKey).toString();
        if (sAddress.isEmpty())
            break;
        if (!IpAddressValidator::isValid(sAddress)) {
            // Offering it would start monitoring an address the dialog refuses.
            std::fprintf(stderr, "Lanbay Monitor: %s: \"%s\" is not an IP address, not offered\n", qPrintable(sKey),
                         qPrintable(sAddress));
            continue;
        }
        if (!asAddresses.contains(sAddress, Qt::CaseSensitive))
            asAddresses.append(sAddress);
    }
    return asAddresses;
}

QPoint NM_Settings::oPlacement(const Stored& oStored, const QList<QRect>& aoAvailable, const QRect& oPrimary,
                               const QSize& oWindow)
{
    if (oStored.bHasPos) {
        for (const QRect& oArea : aoAvailable) {
            if (oArea.contains(oStored.oPos))
                return oStored.oPos;
        }
    }
    return QPoint(oPrimary.x() + oPrimary.width() - oWindow.width(),
                  oPrimary.y() + oPrimary.height() - oWindow.height());
}
