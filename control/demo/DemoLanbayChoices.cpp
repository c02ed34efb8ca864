/*
 * Builds the LAN box tab's cascading pick lists from the long rows of LanbayModelTable: series,
 * then families of the current series, then models of the current family. All three go through
 * aoWalk, and lIndexOf finds the current code in a list. aoEntries turns a chosen box into one
 * card entry per instrument and gives the box-wide options and the star-hub only to the head
 * instrument.
 */
#include "control/demo/DemoLanbayChoices.h"

#include "control/core/CardSeries.h"
#include "control/core/LanbayModelTable.h"
#include "control/demo/DemoCardModelTable.h"

namespace {

using F = DemoFeatureBits;

using LanbayModelTable::FAMILY_MASK;
using LanbayModelTable::SERIES_MASK;
// Series of a card type whose head gets the 16-card star-hub bit instead of the 5-card one.
constexpr int32_t FYN_SERIES = 0x0A;

// Keeps row order and adds a row only when no earlier item shares its code under dwMask, so the
// first row of each masked code wins; an item holds the text and the full row code twice.
template <typename Accept, typename Text> QVector<DemoChoice> aoWalk(uint32_t dwMask, Accept fnAccept, Text fnText)
{
    QVector<DemoChoice> aoItems;
    for (const LanbayModelTable::LongRow* p : LanbayModelTable::apoLongRows()) {
        if (!fnAccept(p->dwCode))
            continue;
        bool bKnown = false;
        for (const DemoChoice& oItem : aoItems)
            bKnown = bKnown || (oItem.dwCode & dwMask) == (p->dwCode & dwMask);
        if (!bKnown)
            aoItems.append({fnText(p->dwCode), p->dwCode, p->dwCode});
    }
    return aoItems;
}

} // namespace

QVector<DemoChoice> DemoLanbayChoices::aoSeries()
{
    return aoWalk(
        SERIES_MASK, [](uint32_t) { return true; },
        [](uint32_t dwModel) { return LanbayModelTable::sSeriesText(dwModel); });
}

QVector<DemoChoice> DemoLanbayChoices::aoFamilies(uint32_t dwCurrent)
{
    // Family text is the family byte as two hex digits plus "x": 0x02440208 gives "44x".
    return aoWalk(
        FAMILY_MASK, [&](uint32_t dwModel) { return (dwModel & SERIES_MASK) == (dwCurrent & SERIES_MASK); },
        [](uint32_t dwModel) { return QStringLiteral("%1x").arg((dwModel >> 16) & 0xFF, 2, 16, QLatin1Char('0')); });
}

QVector<DemoChoice> DemoLanbayChoices::aoTypes(uint32_t dwCurrent)
{
    // A mask of all bits makes each distinct model code of the family its own item.
    return aoWalk(
        0xFFFFFFFF, [&](uint32_t dwModel) { return (dwModel & FAMILY_MASK) == (dwCurrent & FAMILY_MASK); },
        [](uint32_t dwModel) { return LanbayModelTable::sModelText(dwModel); });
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
    const LanbayModelTable::LongRow* poBox = LanbayModelTable::poFindLong(dwModel);
    if (!poBox)
        return aoEntries;
    const uint32_t n = qMin<uint32_t>(poBox->dwInstruments, LanbayModelTable::MAX_INSTRUMENTS);
    // The head is chosen from the capped count, so a box listing more instruments than
    // MAX_INSTRUMENTS is treated as having that many.
    const int32_t lHead = lHeadInstrument(dwModel, n);
    // A one-instrument box has a head but no star-hub: it still gets the head options and
    // LanbayType, yet stays SINGLE_CARD.
    const bool bStarhub = lHead >= 0 && n >= 2;
    for (uint32_t k = 0; k < n; ++k) {
        DemoCardEntry oEntry;
        oEntry.dwType = poBox->adwCardTypes[k];
        const DemoCardModel* poModel = DemoCardModelTable::poFind(oEntry.dwType);
        // A card type missing from the demo table gets 0 MB and no standard features, only LANBAY
        // and the tab's extended features.
        oEntry.dwMemoryMB = poModel ? DemoCardModelTable::dwDefaultMemoryMB(*poModel) : 0;
        const DemoFeatureSet oStandard = poModel && poModel->poFeatures ? *poModel->poFeatures : DemoFeatureSet{0, 0};
        oEntry.dwFeatures = oStandard.dwFeatures | F::LANBAY;
        oEntry.dwExtFeatures = oStandard.dwExtFeatures | oOptions.dwExtFeatures;
        const bool bHead = static_cast<int32_t>(k) == lHead;
        if (bHead) {
            if (oOptions.bDigitalIo)
                oEntry.dwFeatures |= F::DIGITAL_SMB;
            if (bStarhub)
                oEntry.dwFeatures |=
                    CardSeries::lSeries(static_cast<int32_t>(oEntry.dwType)) == FYN_SERIES ? F::STARHUB16 : F::STARHUB5;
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

// By count: 0 for 1, 3 or 4 instruments; for 2, the second on QX2 boxes and the first otherwise; 1
// for 5; 2 for 6; -1 for any other count, 0 included.
int32_t DemoLanbayChoices::lHeadInstrument(uint32_t dwModel, uint32_t dwInstruments)
{
    switch (dwInstruments) {
    case 1:
        return 0;
    case 2:
        return (dwModel & SERIES_MASK) == LanbayModelTable::SERIES_QX2 ? 1 : 0;
    case 3:
    case 4:
        return 0;
    case 5:
        return 1;
    case 6:
        return 2;
    default:
        return -1;
    }
}
