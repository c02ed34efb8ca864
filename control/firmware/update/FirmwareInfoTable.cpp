#include "control/firmware/update/FirmwareInfoTable.h"

#include "control/core/CardSeries.h"

#include "control/core/CardInfo.h"

namespace {

struct SeriesNames
{
    uint32_t dwSeries;
    const char* szPrefix;
    const char* szStarhub;
};

// Series with firmware in the version list.
constexpr SeriesNames SERIES_NAMES[] = {
    {7, "Cyr", "CyrExtSH8"},
    {8, "Cyr", "CyrExtSH8"},
    {9, "Eon", "EonExtSH"},
    {10, "Fyn", "FynExtSH"},
};

const SeriesNames* poSeriesNames(int32_t lCardType)
{
    const auto dwSeries = static_cast<uint32_t>(CardSeries::lSeries(lCardType));
    for (const SeriesNames& o : SERIES_NAMES)
        if (o.dwSeries == dwSeries)
            return &o;
    return nullptr;
}

} // namespace

QString FirmwareInfoTable::componentXmlName(int lKey, int32_t lCardType)
{
    const SeriesNames* poNames = poSeriesNames(lCardType);
    const QString sPrefix = poNames ? QLatin1String(poNames->szPrefix) : QString();
    const QString sFamily =
        QStringLiteral("%1").arg((static_cast<uint32_t>(lCardType) >> 8) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    switch (lKey) {
    case KEY_CONTROL:
        return sPrefix + sFamily + QStringLiteral("xxCtrl");
    case KEY_MODULE:
        return sPrefix + QStringLiteral("Mod") + sFamily;
    case KEY_STARHUB:
        return poNames ? QLatin1String(poNames->szStarhub) : QString();
    default:
        return QString();
    }
}

QString FirmwareInfoTable::sVersionText(int32_t lWord)
{
    const auto dwWord = static_cast<uint32_t>(lWord);
    return QStringLiteral("%1.%2").arg((dwWord >> 16) & 0xF).arg(dwWord & 0xFFF, 2, 10, QLatin1Char('0'));
}

QMap<int, FirmwareVersionInfo> FirmwareInfoTable::installed(const CardInfo& oCard)
{
    QMap<int, FirmwareVersionInfo> oVersions;
    auto enter = [&](int lKey, int32_t lWord) {
        FirmwareVersionInfo oInfo;
        oInfo.lKey = lKey;
        oInfo.lCurrent = lVersionNumber(lWord);
        oInfo.sCurrent = sVersionText(lWord);
        oVersions.insert(lKey, oInfo);
    };
    enter(KEY_CONTROL, oCard.lFwCtrl);
    if (oCard.lModules >= 2 && oCard.lFwModuleB != 0)
        enter(KEY_MODULE, oCard.lFwModuleB);
    if (oCard.bStarhub)
        enter(KEY_STARHUB, oCard.lFwExtension);
    int lRow = 0;
    for (FirmwareVersionInfo& oInfo : oVersions)
        oInfo.lRow = lRow++;
    return oVersions;
}

bool FirmwareInfoTable::bApplyPublished(QMap<int, FirmwareVersionInfo>& oVersions, int32_t lCardType,
                                        const Lookup& fnLookup)
{
    bool bAnyNewer = false;
    for (FirmwareVersionInfo& oInfo : oVersions) {
        const QString sName = componentXmlName(oInfo.lKey, lCardType);
        if (sName.isEmpty())
            continue;
        const QMap<QString, QString> oValues = fnLookup(sName);
        bool bNumber = false;
        const int32_t lPublished = oValues.value(QStringLiteral("version")).toInt(&bNumber);
        if (!bNumber || lPublished <= oInfo.lCurrent)
            continue;
        oInfo.lNew = lPublished;
        oInfo.sNew = QStringLiteral("1.") + QString::number(lPublished);
        oInfo.sUrl = oValues.value(QStringLiteral("url"));
        oInfo.sUrlLinux = oValues.value(QStringLiteral("url_linux"));
        oInfo.sChangelog = oValues.value(QStringLiteral("changelog"));
        bAnyNewer = true;
    }
    return bAnyNewer;
}
