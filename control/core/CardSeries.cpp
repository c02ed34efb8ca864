#include "control/core/CardSeries.h"

#include "control/core/CardInfo.h"

namespace {

struct TriggerInputs
{
    int32_t lSeriesFirst;
    int32_t lSeriesLast;
    int32_t lCount;
    uint32_t dwFamilyA; // families with the other count
    uint32_t dwFamilyB;
    int32_t lFamilyCount;
};

constexpr TriggerInputs s_aoTriggerInputs[] = {
    {3, 4, 1, 0x70, 0x72, 2},
    {7, 8, 2, 0x77, 0x77, 1},
    {9, 9, 4, 0, 0, 4},
    {10, 10, 5, 0, 0, 5},
};

struct XioLines
{
    int32_t lSeries;
    int32_t lLines;
    int32_t lFeatureMask; // any of these card feature bits ...
    int32_t lOptionLines; // ... gives this many lines
};

constexpr XioLines s_aoXioLines[] = {
    {5, 2, 0, 0},
    {6, 2, 0, 0},
    {7, 3, CARD_FEAT_DIG_SMA_SMB, 11},
    {8, 3, 0, 0},
    {9, 4, CARD_FEAT_DIG_SMA_SMB | CARD_FEAT_DIG_FX2, 20},
    {10, 4, 0, 0},
};

constexpr uint32_t FAMILY_TWO_CLOCKS = 0x77;

} // namespace

int32_t CardSeries::lDriverFamily(int32_t lSeries)
{
    if (lSeries >= 3 && lSeries <= 6)
        return 1;
    if (bNewer(lSeries))
        return 2;
    return 0;
}

int32_t CardSeries::lTriggerInputs(int32_t lCardType)
{
    const int32_t lCardSeries = lSeries(lCardType);
    const uint32_t dwCardFamily = dwFamily(lCardType);
    for (const TriggerInputs& oInputs : s_aoTriggerInputs) {
        if (lCardSeries < oInputs.lSeriesFirst || lCardSeries > oInputs.lSeriesLast)
            continue;
        if (oInputs.dwFamilyA && (dwCardFamily == oInputs.dwFamilyA || dwCardFamily == oInputs.dwFamilyB))
            return oInputs.lFamilyCount;
        return oInputs.lCount;
    }
    return 1;
}

int32_t CardSeries::lClockInputs(int32_t lCardType)
{
    const int32_t lCardSeries = lSeries(lCardType);
    return ((lCardSeries == 7 || lCardSeries == 8) && dwFamily(lCardType) == FAMILY_TWO_CLOCKS) ? 2 : 1;
}

int32_t CardSeries::lXioLines(int32_t lSeries, int32_t lFeatures)
{
    for (const XioLines& oLines : s_aoXioLines)
        if (oLines.lSeries == lSeries)
            return (lFeatures & oLines.lFeatureMask) ? oLines.lOptionLines : oLines.lLines;
    return 0;
}
