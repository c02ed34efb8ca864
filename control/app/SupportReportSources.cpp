#include "control/app/SupportReportSources.h"

#include "control/app/InfoTreeText.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/ProgramSettings.h"
#include "control/firmware/update/FirmwareCardCheck.h"
#include "control/mapping/DeviceMappingCheck.h"
#include "control/mapping/DeviceMappingStore.h"
#include "control/support/VersionList.h"

#include <QScopedPointer>
#include <QSettings>
#include <memory>

namespace SupportReportSources {

namespace {

// The local cards the mapping can place, keyed as the mapping tab keys them.
QMap<QString, MappingDevice> oLocalPresent(const QList<CardInfo*>& apoLocal)
{
    QMap<QString, MappingDevice> oPresent;
    for (int32_t i = 0; i < apoLocal.size(); ++i) {
        const CardInfo* poCard = apoLocal.at(i);
        if (poCard->lDemo || poCard->bRemote || poCard->lMappingState == 2)
            continue;
        const QString sKey = DeviceMappingModel::sLocalKey(i);
        oPresent.insert(sKey, {poCard->lCardType, poCard->lSerialNumber,
                               DeviceMappingModel::sDisplayText(sKey, poCard->lCardType, poCard->lSerialNumber), sKey});
    }
    return oPresent;
}

QList<SupportReport::Device> aoMappingRows(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote)
{
    QMap<QString, MappingDevice> oRemoteNow;
    for (const CardInfo* poCard : apoRemote) {
        const QString sVisa = CachedCardStore::sCanonicalVisaName(*poCard);
        oRemoteNow.insert(sVisa, {poCard->lCardType, poCard->lSerialNumber, sVisa, sVisa});
    }
    const QVector<MappingVerdict> aoVerdicts =
        DeviceMappingCheck::aoCheck(DeviceMappingStore::oLoad(), oLocalPresent(apoLocal),
                                    DeviceMappingStore::oReadKnownRemoteDevices(), oRemoteNow);
    QList<SupportReport::Device> aoRows;
    for (const MappingVerdict& oVerdict : aoVerdicts) {
        SupportReport::Device oRow{QStringLiteral("Device mapping"), oVerdict.sEntry, {}};
        if (!oVerdict.sProblem.isEmpty())
            oRow.asProblems << oVerdict.sProblem;
        aoRows << oRow;
    }
    return aoRows;
}

} // namespace

SupportReport::Sources oMake(const VersionList* poVersionList)
{
    SupportReport::Sources oSources;
    oSources.fnTreeText = InfoTreeText::sText;
    QString sFolder;
    {
        QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
        sFolder = poSettings->value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString();
    }
    FirmwareInfoTable::Lookup fnPublished;
    if (poVersionList) {
        const auto poList = std::make_shared<const VersionList>(*poVersionList);
        fnPublished = [poList](const QString& sName) { return poList->firmwareValues(sName); };
    } else {
        oSources.asNotRead << QStringLiteral("firmware against the version list: version list not checked (the "
                                             "report reads no list from the network)");
    }
    oSources.fnCardFirmware = [sFolder, fnPublished](const CardInfo& oCard) {
        return FirmwareCardCheck::asProblems(oCard, sFolder, fnPublished);
    };
    oSources.fnMapping = aoMappingRows;
    return oSources;
}

} // namespace SupportReportSources
