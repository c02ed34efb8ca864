#include "control/demo/DemoLanbayChoices.h"

#include "control/demo/DemoCardModelTable.h"
#include "control/demo/DemoLanbayModelTable.h"

namespace {

using F = DemoFeatureBits;

constexpr uint32_t SERIES_MASK = 0xFF000000;
constexpr uint32_t FAMILY_MASK = 0xFFFF0000;
constexpr uint32_t FYN_SERIES = 0x0A;

template <typename Accept, typename Text> QVector<DemoChoice> aoWalk(uint32_t dwMask, Accept fnAccept, Text fnText)
{
    QVector<DemoChoice> aoItems;
    for (const DemoLanbayModel* p = DemoLanbayModelTable::paoModels(); p->dwModel != DemoLanbayModelTable::END_OF_TABLE;
         ++p) {
        if (!fnAccept(p->dwModel))
            continue;
        bool bKnown = false;
        for (const DemoChoice& oItem : aoItems)
            bKnown = bKnown || (oItem.dwCode & dwMask) == (p->dwModel & dwMask);
        if (!bKnown)
            aoItems.append({fnText(p->dwModel), p->dwModel, p->dwModel});
    }
    return aoItems;
}

} // namespace

QVector<DemoChoice> DemoLanbayChoices::aoSeries()
{
    return aoWalk(
        SERIES_MASK, [](uint32_t) { return true; },
        [](uint32_t dwModel) { return DemoLanbayModelTable::sSeriesText(dwModel); });
}

QVector<DemoChoice> DemoLanbayChoices::aoFamilies(uint32_t dwCurrent)
{
    return aoWalk(
        FAMILY_MASK, [&](uint32_t dwModel) { return (dwModel & SERIES_MASK) == (dwCurrent & SERIES_MASK); },
        [](uint32_t dwModel) { return QStringLiteral("%1x").arg((dwModel >> 16) & 0xFF, 2, 16, QLatin1Char('0')); });
}

QVector<DemoChoice> DemoLanbayChoices::aoTypes(uint32_t dwCurrent)
{
    return aoWalk(
        0xFFFFFFFF, [&](uint32_t dwModel) { return (dwModel & FAMILY_MASK) == (dwCurrent & FAMILY_MASK); },
        [](uint32_t dwModel) { return DemoLanbayModelTable::sModelText(dwModel); });
}

int32_t DemoLanbayChoices::lIndexOf(const QVector<DemoChoice>& aoItems, uint32_t dwModel, uint32_t dwMask)
{
    for (int32_t i = 0; i < aoItems.size(); ++i) {
        if ((aoItems[i].dwCode & dwMask) == (dwModel & dwMask))
            return i;
    }
    return -1;
}

QVector<DemoCardEntry> DemoLanbayChoices::aoEntries(uint32_t dwModel, const Options& oOptions, int32_t lNewGroup)
{
    QVector<DemoCardEntry> aoEntries;
    const DemoLanbayModel* poBox = DemoLanbayModelTable::poFind(dwModel);
    if (!poBox)
        return aoEntries;
    const uint32_t n = qMin<uint32_t>(poBox->dwInstruments, 6);
    const int32_t lHead = DemoLanbayModelTable::lHeadInstrument(dwModel, n);
    const bool bStarhub = lHead >= 0 && n >= 2;
    for (uint32_t k = 0; k < n; ++k) {
        DemoCardEntry oEntry;
        oEntry.dwType = poBox->adwCardTypes[k];
        const DemoCardModel* poModel = DemoCardModelTable::poFind(oEntry.dwType);
        oEntry.dwMemoryMB = poModel ? DemoCardModelTable::dwDefaultMemoryMB(*poModel) : 0;
        const DemoFeatureSet oStandard = poModel && poModel->poFeatures ? *poModel->poFeatures : DemoFeatureSet{0, 0};
        oEntry.dwFeatures = oStandard.dwFeatures | F::LANBAY;
        oEntry.dwExtFeatures = oStandard.dwExtFeatures | oOptions.dwExtFeatures;
        const bool bHead = static_cast<int32_t>(k) == lHead;
        if (bHead) {
            if (oOptions.bDigitalIo)
                oEntry.dwFeatures |= F::DIGITAL_SMB;
            if (bStarhub)
                oEntry.dwFeatures |= ((oEntry.dwType >> 16) & 0xFF) == FYN_SERIES ? F::STARHUB16 : F::STARHUB5;
            if (oOptions.bPulseGenerators)
                oEntry.dwExtFeatures |= F::PULSE_GEN;
            oEntry.dwLanbayType = dwModel;
        }
        // A box without a star-hub opens no sync group: a group number
        // without its star-hub card would later be taken by the next new
        // star-hub card, whose group would then hold this box too.
        oEntry.lSyncGroup = bStarhub ? lNewGroup : DemoCardEntry::SINGLE_CARD;
        aoEntries.append(oEntry);
    }
    return aoEntries;
}
