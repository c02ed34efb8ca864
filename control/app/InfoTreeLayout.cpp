/*
 * Lays out the information tree as plain InfoRow values built from card records, with no widget
 * involved. vFillRoot makes three passes over one root's list: it assigns cards to working
 * star-hub groups, places entries in first-seen order either directly below the root or in a slot
 * keyed by LAN box or remote host, and then turns each entry into rows through oMake, oCardNode
 * and InfoTreeRows. Card nodes keep a pointer to their record in poCard.
 */
#include "control/app/InfoTreeLayout.h"

#include "control/app/InfoTreeRows.h"
#include "control/core/CardInfo.h"
#include "control/core/RemoteResourceName.h"

#include <QHash>

namespace {

// What a placed entry becomes: one card node, a "Sync Group" node with every card of one star-hub
// group, or a "Synchronisation failed" row for a star-hub that reported an error.
enum class EntryKind
{
    Card,
    SyncGroup,
    SyncFailed,
};

struct Entry
{
    EntryKind eKind;
    int32_t lIndex; // card index, or index of the star-hub card
};

// One child of the root, kept in order of first appearance. With an empty key only oEntry counts;
// with a key, oEntry is an unused placeholder and the node gets one child per entry in aoInner.
struct TopEntry
{
    QString sLanbayKey; // empty: the entry sits directly below the root
    Entry oEntry;
    std::vector<Entry> aoInner;
};

// The field need not end in a zero: qstrnlen stops at the first zero or at dwSize, so a full
// 16-byte field with no terminator gives 16 characters.
QString sText(const char* psz, std::size_t dwSize)
{
    return QString::fromLatin1(psz, static_cast<int>(qstrnlen(psz, static_cast<uint>(dwSize))));
}

// Cards of one LAN box or remote host share a node: remote cards by host
// address, demo cards inside a demo LAN box by their group name.
QString sLanbayKey(const CardInfo& oCard, int32_t lIndex)
{
    if (oCard.bRemote) {
        // The record's host field is cut to an IPv4 address's length; the
        // resource string keeps a longer host name whole, so two hosts that
        // share their first characters stay apart.
        const QByteArray baHost = RemoteResourceName::oSplit(sText(oCard.pszVISA, sizeof oCard.pszVISA)).baHost;
        // With no host in the resource string the group field is the key; if that is empty too,
        // the key is empty and the card sits directly below the root.
        return baHost.isEmpty() ? sText(oCard.pszLanbayGroup, sizeof oCard.pszLanbayGroup)
                                : QString::fromLatin1(baHost);
    }
    if (!oCard.lDemo || !(oCard.lFeatures & CARD_FEAT_LANBAY))
        return QString();
    // The prefixes keep group keys and per-card keys apart: a group named "3" and card index 3
    // give "G:3" and "C:3".
    if (oCard.pszLanbayGroup[0])
        return QStringLiteral("G:") + sText(oCard.pszLanbayGroup, sizeof oCard.pszLanbayGroup);
    return QStringLiteral("C:%1").arg(lIndex); // a box of its own
}

// A card with a status mark shows only its status row in aoCardRows, so its star-hub data is
// neither grouped nor numbered.
bool bProbedStarhub(const CardInfo& oCard)
{
    return oCard.bStarhub && !oCard.bHasStatusMark();
}

} // namespace

InfoRow InfoTreeLayout::oCardNode(CardInfo* poCard)
{
    InfoRow oNode(InfoTreeRows::sCardNodeText(*poCard), InfoTreeRows::sCardNodeSerial(*poCard), ITEM_CARD);
    oNode.poCard = poCard;
    oNode.lMark = InfoTreeRows::lCardNodeMark(*poCard);
    if (oNode.lMark != InfoRow::MARK_NONE)
        oNode.sToolTip = oNode.sValue;
    oNode.aoChildren = InfoTreeRows::aoCardRows(*poCard);
    return oNode;
}

InfoRow InfoTreeLayout::oLanbayNode(const CardInfo& oCard, const QString& sAddress)
{
    InfoRow oNode;
    oNode.lItemType = ITEM_LANBAY;
    oNode.oData = sAddress;
    oNode.bExpanded = true;
    // A zero lLanbayType means the record has no LAN box data, so the node shows just the address
    // and has no rows.
    if (oCard.lLanbayType) {
        oNode.sCaption = InfoTreeRows::sLanbayNodeText(oCard);
        oNode.sValue = InfoTreeRows::sLanbaySerial(oCard);
        oNode.aoChildren = InfoTreeRows::aoLanbayRows(oCard);
    } else {
        oNode.sCaption = sAddress; // a remote server, not a LAN box
    }
    return oNode;
}

InfoRow InfoTreeLayout::oLocalRoot(const QList<CardInfo*>& apoLocal)
{
    InfoRow oRoot(QStringLiteral("Local"), QString(), ITEM_LOCAL_ROOT);
    oRoot.bExpanded = true;
    vFillRoot(oRoot, apoLocal, false);
    return oRoot;
}

InfoRow InfoTreeLayout::oRemoteRoot(const QList<CardInfo*>& apoRemote)
{
    InfoRow oRoot(QStringLiteral("Remote"), QString(), ITEM_REMOTE_ROOT);
    oRoot.bExpanded = true;
    vFillRoot(oRoot, apoRemote, true);
    return oRoot;
}

void InfoTreeLayout::vFillRoot(InfoRow& oRoot, const QList<CardInfo*>& apoCards, bool bRemote)
{
    const int32_t lCount = apoCards.size();

    // Working star-hub groups: each member card goes below the group of the
    // first star-hub that names it; indices outside the list are ignored.
    std::vector<int32_t> alGroupOf(static_cast<std::size_t>(lCount), -1);
    // Numbers each probed star-hub in list order from 0, also those with an error, so group
    // captions read "sync0", "sync1" and so on.
    std::vector<int32_t> alSyncIndex(static_cast<std::size_t>(lCount), -1);
    int32_t lSyncCounter = 0;
    for (int32_t lStarhub = 0; lStarhub < lCount; ++lStarhub) {
        const CardInfo& oHub = *apoCards[lStarhub];
        if (!bProbedStarhub(oHub))
            continue;
        alSyncIndex[lStarhub] = lSyncCounter++;
        // A hub with an error forms no group: the cards it names stay separate and the placement
        // loop adds a failure row for it.
        if (oHub.lStarhubError)
            continue;
        const int32_t lSize = qBound(0, oHub.lStarhubSize, CARDINFO_MAX_STARHUB);
        for (int32_t l = 0; l < lSize; ++l) {
            const int32_t lMember = oHub.lStarhubMember[l];
            if (lMember >= 0 && lMember < lCount && alGroupOf[lMember] < 0)
                alGroupOf[lMember] = lStarhub;
        }
        // A hub that listed any slot joins its own group unless an earlier hub took it. Example:
        // hub 2 naming 0 and 3 sets alGroupOf to 2 for indices 0, 2 and 3.
        if (lSize > 0 && alGroupOf[lStarhub] < 0)
            alGroupOf[lStarhub] = lStarhub;
    }

    std::vector<TopEntry> aoTop;
    // Maps a key to its slot in aoTop, so later cards of the same box or host join that slot in
    // the order of its first card.
    QHash<QString, std::size_t> oLanbayIndex;
    std::vector<bool> abGroupPlaced(static_cast<std::size_t>(lCount), false);
    auto vPlace = [&](const QString& sKey, const Entry& oEntry) {
        if (sKey.isEmpty()) {
            aoTop.push_back(TopEntry{QString(), oEntry, {}});
            return;
        }
        auto it = oLanbayIndex.constFind(sKey);
        if (it == oLanbayIndex.constEnd()) {
            it = oLanbayIndex.insert(sKey, aoTop.size());
            aoTop.push_back(TopEntry{sKey, Entry{EntryKind::Card, -1}, {}});
        }
        aoTop[*it].aoInner.push_back(oEntry);
    };

    for (int32_t l = 0; l < lCount; ++l) {
        const CardInfo& oCard = *apoCards[l];
        // The failure row comes just before the hub's own entry; unless another hub named it, the
        // hub then follows as a plain card.
        if (bProbedStarhub(oCard) && oCard.lStarhubError)
            vPlace(sLanbayKey(oCard, l), Entry{EntryKind::SyncFailed, l});
        const int32_t lGroup = alGroupOf[l];
        if (lGroup < 0) {
            vPlace(sLanbayKey(oCard, l), Entry{EntryKind::Card, l});
            continue;
        }
        // A group is placed once, at its first member's position, under the key of the hub card
        // rather than of that member.
        if (abGroupPlaced[lGroup])
            continue;
        abGroupPlaced[lGroup] = true;
        vPlace(sLanbayKey(*apoCards[lGroup], lGroup), Entry{EntryKind::SyncGroup, lGroup});
    }

    auto oMake = [&](const Entry& oEntry) -> InfoRow {
        CardInfo* poCard = apoCards[oEntry.lIndex];
        if (oEntry.eKind == EntryKind::Card)
            return oCardNode(poCard);
        if (oEntry.eKind == EntryKind::SyncFailed)
            return InfoRow(QStringLiteral("Synchronisation failed"),
                           sText(poCard->szStarhubError, sizeof poCard->szStarhubError) +
                               QStringLiteral("\n\nCards are still usable separately."));
        InfoRow oGroup(QStringLiteral("Sync Group"), QStringLiteral("sync%1").arg(alSyncIndex[oEntry.lIndex]),
                       ITEM_STARHUB_GROUP);
        oGroup.oData = poCard->lSerialNumber;
        oGroup.bExpanded = true;
        // Members come from a scan of the whole list, so they appear in list order, not in the
        // order the hub named them.
        for (int32_t l = 0; l < lCount; ++l)
            if (alGroupOf[l] == oEntry.lIndex)
                oGroup.oAdd(oCardNode(apoCards[l]));
        return oGroup;
    };

    for (TopEntry& oTop : aoTop) {
        if (oTop.sLanbayKey.isEmpty()) {
            oRoot.oAdd(oMake(oTop.oEntry));
            continue;
        }
        // The box's data comes from the first of its cards that reported it.
        const CardInfo* poBoxCard = nullptr;
        // The first entry is taken, then replaced by the first later card with LAN box data if the
        // current one has none. Example: types 0, 5, 7 pick the second card.
        for (const Entry& oEntry : oTop.aoInner) {
            const CardInfo* poCard = apoCards[oEntry.lIndex];
            if (!poBoxCard || (!poBoxCard->lLanbayType && poCard->lLanbayType))
                poBoxCard = poCard;
        }
        InfoRow oBox = oLanbayNode(*poBoxCard, sText(poBoxCard->pszLanbayGroup, sizeof poBoxCard->pszLanbayGroup));
        // A host without LAN box data is captioned by its key, the host from the resource string,
        // instead of the truncated group field.
        if (bRemote && !poBoxCard->lLanbayType)
            oBox.sCaption = oTop.sLanbayKey;
        for (const Entry& oEntry : oTop.aoInner)
            oBox.oAdd(oMake(oEntry));
        oRoot.oAdd(std::move(oBox));
    }
}
