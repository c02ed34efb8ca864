#include "control/core/CardNameFormatter.h"

#include "control/core/CardSeries.h"

namespace {

struct SeriesName
{
    int32_t lSeries;
    const char* pszModel;  // %1: model as four hex digits
    const char* pszFamily; // %1: family as two hex digits
};

constexpr SeriesName s_aoSeriesNames[] = {
    {3, "Ark.%1", "Ark.%1xx family"},       {4, "Ark.%1-Exp", "Ark.%1xx-Exp family"},
    {5, "Bex.%1", "Bex.%1xx family"},       {6, "Bex.%1-Exp", "Bex.%1xx-Exp family"},
    {7, "Cyr.%1-x8", "Cyr.%1xx-x8 family"}, {8, "Dax.%1-x4", "Dax.%1xx-x4 family"},
    {9, "Eon.%1-x4", "Eon.%1xx-x4 family"}, {10, "Fyn.%1-x16", "Fyn.%1xx-x16 family"},
};

const SeriesName* poFindSeries(int32_t lSeries)
{
    for (const SeriesName& oName : s_aoSeriesNames)
        if (oName.lSeries == lSeries)
            return &oName;
    return nullptr;
}

} // namespace

QString CardNameFormatter::sCardName(int32_t lCardType, int32_t lSerialNumber)
{
    const uint32_t dwType = static_cast<uint32_t>(lCardType);
    const int32_t lSeries = CardSeries::lSeries(lCardType);
    const bool bFamily = (dwType & 0xFF) == 0;
    const SeriesName* poSeries = poFindSeries(lSeries);

    if (!poSeries) {
        // A code of another series is shown raw, without serial number.
        if (bFamily)
            return QStringLiteral("unknown %1 family").arg(dwType >> 8, 2, 16, QLatin1Char('0'));
        return QStringLiteral("unknown %1").arg(dwType, 4, 16, QLatin1Char('0'));
    }
    if (bFamily)
        return QString::fromLatin1(poSeries->pszFamily).arg((dwType >> 8) & 0xFF, 2, 16, QLatin1Char('0'));

    QString sName = QString::fromLatin1(poSeries->pszModel).arg(dwType & 0xFFFF, 4, 16, QLatin1Char('0'));
    if (lSerialNumber != NO_SERIAL)
        sName += QStringLiteral(" sn %1").arg(lSerialNumber, 5, 10, QLatin1Char('0'));
    return sName;
}

QString CardNameFormatter::sLanbayModel(int32_t lLanbayType)
{
    const uint32_t dwType = static_cast<uint32_t>(lLanbayType);
    return QStringLiteral("QX%1.%2%3-%4")
        .arg(dwType >> 24, 1, 16)
        .arg((dwType >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((dwType >> 8) & 0xFF, 1, 16)
        .arg(dwType & 0xFF, 2, 10, QLatin1Char('0'));
}
