#include "control/demo/DemoTypeChoices.h"

#include "control/core/CardSeries.h"

#include "control/core/CardNameFormatter.h"
#include "control/demo/DemoCardModelTable.h"
#include "control/demo/DemoSeriesTable.h"

#include <QStringList>
#include <cmath>

namespace {

using F = DemoFeatureBits;

uint32_t dwSeriesOf(uint32_t dwType)
{
    return static_cast<uint32_t>(CardSeries::lSeries(static_cast<int32_t>(dwType)));
}

uint32_t dwFamilyOf(uint32_t dwType)
{
    return (dwType >> 8) & 0xFF;
}

bool bListed(const DemoCardModel& oModel)
{
    return (oModel.dwType & 0xFF) != 0 && DemoCardModelTable::bOffered(oModel);
}

constexpr uint32_t OLDER_PRECHECKED = F::MULTI | F::GATE | F::TIMESTAMP | F::ABA | F::SEQUENCE;
constexpr double QUARTZ2_MAX_MHZ = 4294.967295;

} // namespace

QVector<DemoChoice> DemoTypeChoices::aoSeries()
{
    int32_t lCount = 0;
    const DemoSeries* paoSeries = DemoSeriesTable::paoSeries(&lCount);
    QVector<DemoChoice> aoItems;
    for (int32_t i = 0; i < lCount; ++i)
        aoItems.append({QLatin1String(paoSeries[i].pszName), paoSeries[i].dwDefaultType, paoSeries[i].dwSeries});
    return aoItems;
}

QVector<DemoChoice> DemoTypeChoices::aoFamilies(uint32_t dwType)
{
    QVector<DemoChoice> aoItems;
    for (const DemoCardModel* p = DemoCardModelTable::paoModels(); p->dwType != DemoCardModelTable::END_OF_TABLE; ++p) {
        if (dwSeriesOf(p->dwType) != dwSeriesOf(dwType) || !bListed(*p))
            continue;
        // The table is ordered by family: a new family starts where the byte changes.
        if (!aoItems.isEmpty() && dwFamilyOf(aoItems.last().dwCode) == dwFamilyOf(p->dwType))
            continue;
        aoItems.append({QStringLiteral("%1xx").arg(dwFamilyOf(p->dwType), 2, 16, QLatin1Char('0')), p->dwType,
                        dwFamilyOf(p->dwType)});
    }
    return aoItems;
}

QVector<DemoChoice> DemoTypeChoices::aoTypes(uint32_t dwType)
{
    QVector<DemoChoice> aoItems;
    for (const DemoCardModel* p = DemoCardModelTable::paoModels(); p->dwType != DemoCardModelTable::END_OF_TABLE; ++p) {
        if ((p->dwType & 0xFFFF00) == (dwType & 0xFFFF00) && bListed(*p))
            aoItems.append({QLatin1String(p->pszName), p->dwType, p->dwSuccessor});
    }
    return aoItems;
}

QVector<DemoChoice> DemoTypeChoices::aoMemory(uint32_t dwType)
{
    QVector<DemoChoice> aoItems;
    const DemoCardModel* poModel = DemoCardModelTable::poFind(dwType);
    if (!poModel)
        return aoItems;
    for (const DemoMemoryOption* p = poModel->paoMemory; p && p->dwSizeCode != DemoCardModelTable::MEMORY_LIST_END;
         ++p) {
        if (const char* pszText = DemoCardModelTable::pszMemoryText(p->dwSizeCode))
            aoItems.append({QLatin1String(pszText), p->dwSizeCode, p->dwSizeMB});
    }
    return aoItems;
}

int32_t DemoTypeChoices::lSeriesIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType)
{
    for (int32_t i = 0; i < aoItems.size(); ++i) {
        if (dwSeriesOf(aoItems[i].dwCode) == dwSeriesOf(dwType))
            return i;
    }
    return -1;
}

int32_t DemoTypeChoices::lFamilyIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType)
{
    for (int32_t i = 0; i < aoItems.size(); ++i) {
        if ((aoItems[i].dwCode & 0xFFFF00) == (dwType & 0xFFFF00))
            return i;
    }
    return -1;
}

int32_t DemoTypeChoices::lTypeIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType)
{
    for (int32_t i = 0; i < aoItems.size(); ++i) {
        if (aoItems[i].dwCode == dwType)
            return i;
    }
    return -1;
}

int32_t DemoTypeChoices::lMemoryIndex(const QVector<DemoChoice>& aoItems, uint32_t dwMemoryMB)
{
    for (int32_t i = 0; i < aoItems.size(); ++i) {
        if (aoItems[i].dwData == dwMemoryMB)
            return i;
    }
    return -1;
}

QString DemoTypeChoices::sSuccessorNote(uint32_t dwType)
{
    const DemoCardModel* poModel = DemoCardModelTable::poFind(dwType);
    if (!poModel || poModel->dwSuccessor == 0)
        return QString();
    if (poModel->dwSuccessor == DemoCardModelTable::NO_SUCCESSOR)
        return QStringLiteral("This card is not available for new designs.");
    return QStringLiteral("This card type has been replaced by ") +
           CardNameFormatter::sCardName(static_cast<int32_t>(poModel->dwSuccessor)) +
           QStringLiteral(" and is not available for new designs.");
}

QString DemoTypeChoices::sCaption(uint32_t dwType, const DemoFeatureBox& oBox)
{
    const DemoSeries* poSeries = DemoSeriesTable::poFind(dwType);
    const char* pszCaption = nullptr;
    if (poSeries && !oBox.bExtended) {
        if (oBox.dwMask == F::STARHUB5)
            pszCaption = poSeries->pszStarhub5;
        else if (oBox.dwMask == F::STARHUB16)
            pszCaption = poSeries->pszStarhub16;
        else if (oBox.dwMask == F::DIGITAL_SMB)
            pszCaption = poSeries->pszDigitalSmb;
    } else if (poSeries && oBox.dwMask == F::DDS20) {
        pszCaption = poSeries->pszDds20;
    }
    return QLatin1String(pszCaption ? pszCaption : oBox.pszCaption);
}

bool DemoTypeChoices::bBoxEnabled(uint32_t dwType, const DemoFeatureBox& oBox)
{
    if (oBox.bExtended || !(oBox.dwMask & F::STARHUB_MASK))
        return true;
    const DemoSeries* poSeries = DemoSeriesTable::poFind(dwType);
    return !poSeries || poSeries->bStarhubAvailable;
}

bool DemoTypeChoices::bQuartz2Enabled(uint32_t dwType)
{
    const DemoSeries* poSeries = DemoSeriesTable::poFind(dwType);
    return poSeries && poSeries->bOlderGeneration;
}

QStringList DemoTypeChoices::asModifications(uint32_t dwType)
{
    QStringList asNames{QStringLiteral("Default")};
    if (const char* const* papszNames = DemoCardModelTable::papszModifications(dwType)) {
        for (int i = 0; i < 4 && papszNames[i]; ++i)
            asNames.append(QLatin1String(papszNames[i]));
    }
    return asNames;
}

uint32_t DemoTypeChoices::dwPrecheckedFeatures(uint32_t dwType)
{
    if (bQuartz2Enabled(dwType))
        return OLDER_PRECHECKED;
    const DemoCardModel* poModel = DemoCardModelTable::poFind(dwType);
    return poModel && poModel->poFeatures ? poModel->poFeatures->dwFeatures : 0;
}

uint32_t DemoTypeChoices::dwPrecheckedExtFeatures(uint32_t dwType)
{
    if (bQuartz2Enabled(dwType))
        return 0;
    const DemoCardModel* poModel = DemoCardModelTable::poFind(dwType);
    return poModel && poModel->poFeatures ? poModel->poFeatures->dwExtFeatures : 0;
}

uint32_t DemoTypeChoices::dwQuartz2Hz(double dMHz)
{
    // Rounded, not cut: 10.1 MHz is held as 10.0999999... and must still be 10100000 Hz.
    if (!(dMHz > 0.0))
        return 0;
    if (dMHz >= QUARTZ2_MAX_MHZ)
        return UINT32_MAX;
    return static_cast<uint32_t>(std::llround(dMHz * 1000000.0));
}
