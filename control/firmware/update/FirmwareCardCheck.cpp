#include "control/firmware/update/FirmwareCardCheck.h"

#include "control/core/CardInfo.h"
#include "control/core/FirmwareVersionText.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/update/FirmwareFamilyTable.h"

#include <QFileInfo>
#include <iterator>

namespace {

enum class NameFrom
{
    Family, // the family's Control image
    Module, // the family's module image
    Power,  // the series' power image
    Extension,
};

// The components the updater of the current series searches files for, with
// the card record's version word of each. Golden is left out: it is the
// fallback image, not what the card runs.
struct ComponentRow
{
    const char* pszLabel;
    NameFrom eName;
    int32_t CardInfo::*plWord;
};

constexpr ComponentRow COMPONENTS[] = {
    {"Control", NameFrom::Family, &CardInfo::lFwCtrl},          {"Module A", NameFrom::Module, &CardInfo::lFwModuleA},
    {"Module B", NameFrom::Module, &CardInfo::lFwModuleB},      {"Power", NameFrom::Power, &CardInfo::lFwPower},
    {"Star-Hub", NameFrom::Extension, &CardInfo::lFwExtension},
};

const FirmwareSeriesTraits* poTraits(int32_t lSeries)
{
    switch (lSeries) {
    case 7:
    case 8:
        return &FirmwareFamilyTable::cyr();
    case 9:
        return &FirmwareFamilyTable::eon();
    case 10:
        return &FirmwareFamilyTable::fyn();
    default:
        return nullptr;
    }
}

QString sFileName(NameFrom eName, const FirmwareSeriesTraits& oTraits, const FirmwareFamily* poFamily)
{
    switch (eName) {
    case NameFrom::Family:
        return poFamily ? QString::fromLatin1(poFamily->pszControlName) : QString();
    case NameFrom::Module:
        return poFamily ? QString::fromLatin1(poFamily->pszModuleName) : QString();
    case NameFrom::Power:
        return QString::fromLatin1(oTraits.pszPowerName);
    case NameFrom::Extension:
        return QString::fromLatin1(oTraits.pszExtensionName);
    }
    return QString();
}

} // namespace

namespace FirmwareCardCheck {

QStringList asProblems(const CardInfo& oCard, const QString& sFolder, const FirmwareInfoTable::Lookup& fnPublished)
{
    QStringList asProblems;
    const FirmwareSeriesTraits* poSeries = poTraits(oCard.lSeries());
    if (!sFolder.isEmpty() && poSeries) {
        const FirmwareFamily* poFamily = FirmwareFamilyTable::find(static_cast<uint32_t>(oCard.lCardType));
        for (const ComponentRow& oRow : COMPONENTS) {
            const int32_t lWord = oCard.*oRow.plWord;
            // A version the card record does not hold is not compared: a
            // component that is not fitted, or a card that was not read.
            if (lWord == 0)
                continue;
            if (oRow.plWord == &CardInfo::lFwModuleB && !(poSeries->bModuleB && poFamily && poFamily->bModuleB))
                continue;
            const QString sName = sFileName(oRow.eName, *poSeries, poFamily);
            if (sName.isEmpty())
                continue;
            const FirmwareFileMatch oMatch = FirmwareFileSearch::findCurrent(sFolder, sName, 1);
            if (!oMatch.found())
                continue;
            const uint32_t dwInstalled = static_cast<uint32_t>(FirmwareInfoTable::lVersionNumber(lWord));
            if (dwInstalled < oMatch.dwVersion)
                asProblems << QStringLiteral("%1 firmware %2 is older than %3 (version %4) in the firmware folder")
                                  .arg(QLatin1String(oRow.pszLabel), FirmwareVersionText::sComponentVersion(lWord),
                                       QFileInfo(oMatch.sPath).fileName())
                                  .arg(oMatch.dwVersion);
        }
    }
    if (fnPublished) {
        QMap<int, FirmwareVersionInfo> oVersions = FirmwareInfoTable::installed(oCard);
        // A card whose record holds no version (not read) is not compared.
        for (auto it = oVersions.begin(); it != oVersions.end();)
            it = it->lCurrent == 0 ? oVersions.erase(it) : std::next(it);
        if (FirmwareInfoTable::bApplyPublished(oVersions, oCard.lCardType, fnPublished)) {
            for (const FirmwareVersionInfo& oInfo : oVersions)
                if (oInfo.lNew != 0)
                    asProblems << QStringLiteral("%1 firmware %2 is older than %3 in the version list")
                                      .arg(QLatin1String(FirmwareInfoTable::ROW_LABELS[oInfo.lKey]), oInfo.sCurrent,
                                           oInfo.sNew);
        }
    }
    return asProblems;
}

} // namespace FirmwareCardCheck
