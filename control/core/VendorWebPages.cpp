#include "control/core/VendorWebPages.h"

#include "control/core/CardSeries.h"
#include "control/core/DownloadServer.h"

namespace VendorWebPages {

QString sWebSite()
{
    return DownloadServer::sBaseAddress();
}

QString sKnowledgebaseUrl()
{
    return sWebSite() + QStringLiteral("/support/knowledgebase/index.php");
}

QString sDownloadsUrl()
{
    return sWebSite() + QStringLiteral("/support/downloads.php");
}

QString sDiscoveryHelpUrl()
{
    return sWebSite() + QStringLiteral("/en/digitizerlanbay-lan-led-green-discovery-not-working");
}

QString sDownloadPageUrl(int32_t lCardType, int lTab)
{
    if (lCardType == 0)
        return QString();
    static constexpr const char* aszSeries[] = {"Series=Ark", "Series=\"Ark Express\"",
                                                "Series=Bex", "Series=\"Bex Express\"",
                                                "Series=Cyr", "Series=Dax",
                                                "Series=Eon", "Series=Fyn"};
    static constexpr const char* aszTabs[] = {"&Tab=Documents", "&Tab=Windows", "&Tab=Linux", "&Tab=Firmware",
                                              "&Tab=Notes"};
    const int32_t lSeries = CardSeries::lSeries(lCardType);
    QString sUrl = sWebSite() + QStringLiteral("/en/downloads/drivers?");
    if (lSeries >= 3 && lSeries <= 10)
        sUrl += QLatin1String(aszSeries[lSeries - 3]);
    sUrl += QStringLiteral("&Families=%1xx").arg(CardSeries::dwFamily(lCardType), 2, 16, QLatin1Char('0'));
    if (lTab >= 0 && lTab < 5)
        sUrl += QLatin1String(aszTabs[lTab]);
    return sUrl;
}

} // namespace VendorWebPages
