/*
 * Helpers around one LAN discovery. Cards get a key of name and serial, so a selected card is
 * found again after the inventory is rebuilt. Host sets taken before and after the discovery give
 * the found/new summary. The listed network interfaces feed the nothing-found text. asKnownHosts
 * must run before the discovery, so that sSummary can tell which hosts are new.
 */
#include "control/app/DiscoveryReport.h"

#include "control/app/DiscoveryEvaluation.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/RemoteResourceName.h"

#include <QNetworkInterface>

namespace DiscoveryReport {

namespace {

QByteArray baText(const char* pszText, size_t dwSize)
{
    // Fixed-size char fields need not end in a zero, so the length is capped at the field size.
    return QByteArray(pszText, static_cast<int>(qstrnlen(pszText, static_cast<uint>(dwSize))));
}

QString sHostOf(const CardInfo& oCard)
{
    return QString::fromLatin1(
        RemoteResourceName::oSplit(QString::fromLatin1(baText(oCard.pszVISA, sizeof oCard.pszVISA))).baHost);
}

QString sCount(int lCount, const char* pszOne, const char* pszMany)
{
    return QStringLiteral("%1 %2").arg(lCount).arg(QLatin1String(lCount == 1 ? pszOne : pszMany));
}

} // namespace

CardKey oKeyOf(const CardInfo* poCard)
{
    CardKey oKey;
    if (!poCard)
        return oKey;
    // Remote cards are keyed by their resource name in canonical form, so two spellings of one
    // address compare equal. Local cards are keyed by their device name.
    oKey.baName = poCard->bRemote ? baText(poCard->pszVISA, sizeof poCard->pszVISA)
                                  : baText(poCard->pszDeviceName, sizeof poCard->pszDeviceName);
    if (poCard->bRemote)
        oKey.baName = RemoteResourceName::sCanonical(QString::fromLatin1(oKey.baName)).toLatin1();
    oKey.lSerial = poCard->lSerialNumber;
    return oKey;
}

CardInfo* poFind(const CardInventory& oInventory, const CardKey& oKey)
{
    // An empty name never matches, so a null card finds nothing instead of the first record with
    // an empty name.
    if (!oKey.bValid())
        return nullptr;
    // Searches local, then remote, then cached cards; the first record whose key matches wins.
    for (const QList<CardInfo*>* papoList :
         {&oInventory.apoLocalCards(), &oInventory.apoRemoteCards(), &oInventory.apoCachedCards()}) {
        for (CardInfo* poCard : *papoList) {
            const CardKey oOther = oKeyOf(poCard);
            if (oOther.baName == oKey.baName && oOther.lSerial == oKey.lSerial)
                return poCard;
        }
    }
    return nullptr;
}

QSet<QString> asKnownHosts(const CardInventory& oInventory)
{
    QSet<QString> asHosts;
    for (const CardInfo* poCard : oInventory.apoRemoteCards())
        asHosts.insert(sHostOf(*poCard));
    for (const CardInfo* poCard : oInventory.apoCachedCards()) {
        const QString sGroup = QString::fromLatin1(baText(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup));
        // A cached card is filed under its group address when it has one, and otherwise under the
        // host of its resource name. The empty host of names that do not split is removed after
        // the loops.
        asHosts.insert(sGroup.isEmpty() ? sHostOf(*poCard) : sGroup);
    }
    asHosts.remove(QString());
    return asHosts;
}

QString sSummary(const CardInventory& oInventory, const QStringList& asFound, const QSet<QString>& asKnownBefore)
{
    QSet<QString> asHosts;
    for (const QString& sName : asFound)
        asHosts.insert(QString::fromLatin1(RemoteResourceName::oSplit(sName).baHost));
    asHosts.remove(QString());
    QSet<QString> asBoxes;
    for (const CardInfo* poCard : oInventory.apoRemoteCards())
        if (poCard->lLanbayType && asHosts.contains(sHostOf(*poCard)))
            asBoxes.insert(sHostOf(*poCard));
    int lNewBoxes = 0;
    int lNewServers = 0;
    for (const QString& sHost : qAsConst(asHosts))
        if (!asKnownBefore.contains(sHost))
            ++(asBoxes.contains(sHost) ? lNewBoxes : lNewServers);
    const int lServers = asHosts.size() - asBoxes.size();
    QString sText = QStringLiteral("Lanbay Discovery: %1 found, %2 new")
                        .arg(sCount(asBoxes.size(), "LAN box", "LAN boxes"))
                        .arg(lNewBoxes);
    if (lServers)
        sText += QStringLiteral("; %1 found, %2 new")
                     .arg(sCount(lServers, "remote server", "remote servers"))
                     .arg(lNewServers);
    return sText + QLatin1Char('.');
}

QStringList asSearched()
{
    QStringList asWhere;
    for (const QNetworkInterface& oInterface : QNetworkInterface::allInterfaces()) {
        const auto eFlags = oInterface.flags();
        // Only interfaces that are up, running and able to broadcast are listed, and of those only
        // IPv4 entries that have a broadcast address.
        if (!(eFlags & QNetworkInterface::IsUp) || !(eFlags & QNetworkInterface::IsRunning) ||
            !(eFlags & QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& oEntry : oInterface.addressEntries()) {
            if (oEntry.ip().protocol() != QAbstractSocket::IPv4Protocol || oEntry.broadcast().isNull())
                continue;
            asWhere << QStringLiteral("%1 %2/%3 (broadcast %4)")
                           .arg(oInterface.humanReadableName(), oEntry.ip().toString())
                           .arg(oEntry.prefixLength())
                           .arg(oEntry.broadcast().toString());
        }
    }
    return asWhere;
}

QString sNothingFoundText(const QStringList& asSearched)
{
    QString sText = QStringLiteral("Nothing answered the discovery's broadcast to UDP port 9758");
    // An empty list means no interface passed those tests, and that case gets its own sentence
    // instead of a list.
    if (asSearched.isEmpty()) {
        sText += QStringLiteral(": no network interface of this PC that can broadcast over IPv4 is up.");
    } else {
        sText += QStringLiteral(" on:");
        for (const QString& s : asSearched)
            sText += QStringLiteral("<div style=\"margin-left: 20px\">%1</div>").arg(s.toHtmlEscaped());
    }
    sText +=
        QStringLiteral("<br/>Usual causes:<ul>"
                       "<li>a firewall on this PC or in the network drops UDP port 9758,</li>"
                       "<li>the LAN box or remote server is in another subnet (routers do not pass the broadcast),</li>"
                       "<li>its address lies outside this PC's broadcast domain (a fixed address or netmask of another "
                       "network).</li></ul>"
                       "A box whose address you know can be added with \"Add Lanbay manually\".<br/><br/>");
    // The general help text with the help page link comes after the specific causes.
    return sText + DiscoveryEvaluation::sNothingFoundText();
}

QString sRunningText()
{
    return QStringLiteral("Lanbay Discovery: searching for LAN boxes and remote servers (UDP port 9758)...");
}

} // namespace DiscoveryReport
