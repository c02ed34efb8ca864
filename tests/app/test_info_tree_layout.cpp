/*
 * Checks how InfoTreeLayout turns a list of card records into the Local and Remote tree roots:
 * plain cards in list order, demo LAN boxes, star-hub sync groups, failed syncs and remote cards
 * grouped by host. Each test fills a Cards list, passes its apoList to oLocalRoot or oRemoteRoot,
 * and compares a flattened text outline from asOutline. A few tests also check node fields the
 * outline leaves out, such as oData and poCard. vMakeStarhub turns a record into a star-hub whose
 * member values are positions in that same card list.
 */
#include "control/app/InfoTreeLayout.h"
#include "control/core/CardInfo.h"

#include <QtTest>
#include <memory>

namespace {

// The tree's skeleton: "type caption | value", indented; card nodes without
// their rows and LAN box rows left out (their own tests cover them).
void vOutline(const InfoRow& oRow, int iDepth, QStringList& asLines)
{
    // LAN box property rows are dropped together with their children, so the outline shows only
    // box, group, failure and card nodes.
    if (oRow.lItemType == ITEM_LANBAY_ROW)
        return;
    // Each line is two spaces per depth, the numeric item type, the caption, " | " and the value;
    // a card one level below the root gives "  1004 Cyr.4450-x8 sn 00300 | sn 300".
    asLines << QString(iDepth * 2, QLatin1Char(' ')) + QString::number(oRow.lItemType) + QLatin1Char(' ') +
                   oRow.sCaption + QStringLiteral(" | ") + oRow.sValue;
    // A card node's own line is written, but its property rows are not walked, so card details
    // never reach the outline.
    if (oRow.lItemType == ITEM_CARD)
        return;
    for (const InfoRow& oChild : oRow.aoChildren)
        vOutline(oChild, iDepth + 1, asLines);
}

// Starts at depth 0, so the root line has no indent and every direct child is indented by two
// spaces.
QStringList asOutline(const InfoRow& oRoot)
{
    QStringList asLines;
    vOutline(oRoot, 0, asLines);
    return asLines;
}

// A small card list that owns its records.
struct Cards
{
    // The unique_ptrs keep every record at a fixed address while the vector grows, so the raw
    // pointers in apoList stay valid as long as the Cards object lives.
    std::vector<std::unique_ptr<CardInfo>> apoOwned;
    QList<CardInfo*> apoList;

    // Returns the new record by reference so callers can set further fields on it in place.
    CardInfo& oAdd(int32_t lCardType, int32_t lSerialNumber)
    {
        apoOwned.push_back(std::make_unique<CardInfo>());
        CardInfo& oCard = *apoOwned.back();
        oCard.lCardType = lCardType;
        oCard.lSerialNumber = lSerialNumber;
        apoList.append(&oCard);
        return oCard;
    }
    // Every remote record gets the same card type and LAN box serial 77; the host goes into the
    // group text, which is what the remote layout groups by and shows as "sn 00077" on a typed
    // box.
    CardInfo& oAddRemote(const char* pszHost, int32_t lSerialNumber, int32_t lLanbayType)
    {
        CardInfo& oCard = oAdd(0x96631, lSerialNumber);
        oCard.bRemote = true;
        vSetCardText(oCard.pszLanbayGroup, pszHost);
        oCard.lLanbayType = lLanbayType;
        oCard.lLanbaySerialNumber = 77;
        return oCard;
    }
};

// Sets feature bit 0x20 and bStarhub, takes the size from the member count, and puts the nth
// member into slot n with connector n; for example {1, 0} gives slot 0 member 1 on connector 0 and
// slot 1 member 0 on connector 1.
void vMakeStarhub(CardInfo& oHub, std::initializer_list<int32_t> alMembers)
{
    oHub.lFeatures |= 0x20;
    oHub.bStarhub = true;
    oHub.lStarhubSize = static_cast<int32_t>(alMembers.size());
    // Every slot is reset to -1 first, so slots past the given members hold -1 rather than the
    // record's earlier contents.
    for (int32_t l = 0; l < CARDINFO_MAX_STARHUB; ++l)
        oHub.lStarhubMember[l] = oHub.lStarhubConnector[l] = -1;
    int32_t l = 0;
    for (int32_t lMember : alMembers) {
        oHub.lStarhubMember[l] = lMember;
        oHub.lStarhubConnector[l] = l;
        ++l;
    }
}

} // namespace

class TestInfoTreeLayout : public QObject
{
    Q_OBJECT

private slots:
    void emptyRootsHaveNoChildren();
    void localCardsInScanOrder();
    void demoLanbayWithStarhub();
    void demoLanbayCardsWithoutGroupStayApart();
    void syncGroupAndFailedSync();
    void badMemberIndicesAreIgnored();
    void remoteCardsGroupedByHost();
    void longHostNamesStayApart();
    void cardNodesPointAtTheirRecords();
};

// An empty card list still yields both roots with their fixed captions and item types, but with no
// children.
void TestInfoTreeLayout::emptyRootsHaveNoChildren()
{
    const InfoRow oLocal = InfoTreeLayout::oLocalRoot({});
    const InfoRow oRemote = InfoTreeLayout::oRemoteRoot({});
    QCOMPARE(oLocal.sCaption, QStringLiteral("Local"));
    QCOMPARE(oLocal.lItemType, int32_t(ITEM_LOCAL_ROOT));
    QCOMPARE(oRemote.sCaption, QStringLiteral("Remote"));
    QCOMPARE(oRemote.lItemType, int32_t(ITEM_REMOTE_ROOT));
    QVERIFY(oLocal.aoChildren.empty());
    QVERIFY(oRemote.aoChildren.empty());
}

// The expected outline keeps the list order 300, 100, 200 instead of sorting by serial; the demo
// card gets a "Demo " prefix, and the failed card shows "open failed" in place of its serial.
void TestInfoTreeLayout::localCardsInScanOrder()
{
    Cards oCards;
    oCards.oAdd(0x74450, 300);
    oCards.oAdd(0x30221, 100).lDemo = 1;
    CardInfo& oFailed = oCards.oAdd(0x82211, 200);
    oFailed.bOpenError = true;
    QCOMPARE(asOutline(InfoTreeLayout::oLocalRoot(oCards.apoList)),
             (QStringList{"1001 Local | ", "  1004 Cyr.4450-x8 sn 00300 | sn 300",
                          "  1004 Demo Ark.0221 sn 00100 | sn 100", "  1004 Dax.2211-x4 sn 00200 | open failed"}));
}

void TestInfoTreeLayout::demoLanbayWithStarhub()
{
    // Two demo cards of one demo LAN box, joined by the star-hub of the
    // second; a plain card before them.
    Cards oCards;
    // This plain card comes first and stays directly under Local, outside the box.
    oCards.oAdd(0x74450, 1);
    // Both demo cards share the LAN box type, serial 4711 and group text, so they end up under one
    // box node captioned from the type and valued with the box serial padded to five digits.
    for (int32_t lSerial : {10, 11}) {
        CardInfo& oCard = oCards.oAdd(0x96631, lSerial);
        oCard.lDemo = 1;
        oCard.lFeatures = 0x8000;
        oCard.lLanbayType = 0x02440810;
        oCard.lLanbaySerialNumber = 4711;
        vSetCardText(oCard.pszLanbayGroup, "DemoLanbay0");
    }
    // apoList[2], the second demo card, becomes a hub over positions 1 and 2, so the two demo
    // cards form a Sync Group nested inside their box.
    vMakeStarhub(*oCards.apoList[2], {1, 2});

    const InfoRow oRoot = InfoTreeLayout::oLocalRoot(oCards.apoList);
    QCOMPARE(asOutline(oRoot),
             (QStringList{"1001 Local | ", "  1004 Cyr.4450-x8 sn 00001 | sn 1", "  1003 Demo QX2.448-16 | sn 04711",
                          "    1008 Sync Group | sync0", "      1004 Demo Eon.6631-x4 sn 00010 | sn 10",
                          "      1004 Demo Eon.6631-x4 sn 00011 | sn 11"}));
    // The box node carries its rows and the group the star-hub's serial.
    const InfoRow& oBox = oRoot.aoChildren[1];
    // The box's first child is the "HW Version" LAN box row, which asOutline hides.
    QCOMPARE(oBox.aoChildren.front().sCaption, QStringLiteral("HW Version"));
    // The box node's oData carries the group text the cards were gathered by.
    QCOMPARE(oBox.oData.toString(), QStringLiteral("DemoLanbay0"));
    // The last child of the box is the sync group, whose oData is 11, the serial of apoList[2],
    // the card that carries the star-hub.
    QCOMPARE(oBox.aoChildren.back().oData.toInt(), 11);
}

// Same type and demo flag as above but with no group text and no box serial, so each card gets its
// own box node valued "sn 00000" instead of sharing one.
void TestInfoTreeLayout::demoLanbayCardsWithoutGroupStayApart()
{
    Cards oCards;
    for (int32_t lSerial : {20, 21}) {
        CardInfo& oCard = oCards.oAdd(0x96631, lSerial);
        oCard.lDemo = 1;
        oCard.lFeatures = 0x8000;
        oCard.lLanbayType = 0x06220104;
    }
    QCOMPARE(
        asOutline(InfoTreeLayout::oLocalRoot(oCards.apoList)),
        (QStringList{"1001 Local | ", "  1003 Demo QX6.221-04 | sn 00000", "    1004 Demo Eon.6631-x4 sn 00020 | sn 20",
                     "  1003 Demo QX6.221-04 | sn 00000", "    1004 Demo Eon.6631-x4 sn 00021 | sn 21"}));
}

// Covers a working hub whose group takes in its own card and the one before it, a hub whose sync
// failed, and a plain card after both.
void TestInfoTreeLayout::syncGroupAndFailedSync()
{
    Cards oCards;
    oCards.oAdd(0x74450, 1);
    CardInfo& oHub = oCards.oAdd(0x74450, 2);
    // Members {1, 0} name positions 1 and 0; the group still lists sn 1 before sn 2.
    vMakeStarhub(oHub, {1, 0});
    CardInfo& oBroken = oCards.oAdd(0x74450, 3);
    // An empty member list plus a nonzero lStarhubError yields a 1010 "Synchronisation failed"
    // node whose value is the error text and a note that the cards still work; the card itself
    // then appears as a plain card after that node.
    vMakeStarhub(oBroken, {});
    oBroken.lStarhubError = 5;
    vSetCardText(oBroken.szStarhubError, "sync open failed");
    oCards.oAdd(0x74450, 4);

    QCOMPARE(asOutline(InfoTreeLayout::oLocalRoot(oCards.apoList)),
             (QStringList{"1001 Local | ", "  1008 Sync Group | sync0", "    1004 Cyr.4450-x8 sn 00001 | sn 1",
                          "    1004 Cyr.4450-x8 sn 00002 | sn 2",
                          "  1010 Synchronisation failed | sync open failed\n\nCards are still usable separately.",
                          "  1004 Cyr.4450-x8 sn 00003 | sn 3", "  1004 Cyr.4450-x8 sn 00004 | sn 4"}));
}

// Of -1, 7, 1000000 and 0, only 0 is a valid position in this two-card list, so the group holds
// just sn 1 and card 2 stays outside it.
void TestInfoTreeLayout::badMemberIndicesAreIgnored()
{
    Cards oCards;
    CardInfo& oHub = oCards.oAdd(0x74450, 1);
    vMakeStarhub(oHub, {-1, 7, 1000000, 0});
    oHub.lStarhubSize = 999; // more than the slots: only the slots count
    oCards.oAdd(0x74450, 2);
    QCOMPARE(asOutline(InfoTreeLayout::oLocalRoot(oCards.apoList)),
             (QStringList{"1001 Local | ", "  1008 Sync Group | sync0", "    1004 Cyr.4450-x8 sn 00001 | sn 1",
                          "  1004 Cyr.4450-x8 sn 00002 | sn 2"}));
}

void TestInfoTreeLayout::remoteCardsGroupedByHost()
{
    Cards oCards;
    oCards.oAddRemote("10.0.0.5", 1, 0x02440810);
    oCards.oAddRemote("10.0.0.9", 2, 0);
    CardInfo& oTimeout = oCards.oAddRemote("10.0.0.5", 3, 0);
    // A timeout replaces the serial value with "open failed: network timeout" but the card stays
    // in its host's group.
    oTimeout.bNetworkTimeout = true;
    oCards.oAddRemote("", 4, 0); // a resource string without host
    const InfoRow oRoot = InfoTreeLayout::oRemoteRoot(oCards.apoList);
    QCOMPARE(
        asOutline(oRoot),
        (QStringList{"1002 Remote | ", "  1003 QX2.448-16 | sn 00077", "    1004 Remote Eon.6631-x4 sn 00001 | sn 1",
                     "    1004 Remote Eon.6631-x4 sn 00003 | open failed: network timeout", "  1003 10.0.0.9 | ",
                     "    1004 Remote Eon.6631-x4 sn 00002 | sn 2", "  1004 Remote Eon.6631-x4 sn 00004 | sn 4"}));
    // Host nodes keep the host text in oData, whether the caption shows a box type or the host.
    QCOMPARE(oRoot.aoChildren[0].oData.toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(oRoot.aoChildren[1].oData.toString(), QStringLiteral("10.0.0.9"));
    QVERIFY(oRoot.aoChildren[1].aoChildren.size() == 1); // a server has no LAN box rows
}

void TestInfoTreeLayout::longHostNamesStayApart()
{
    // Both hosts share the 15 characters the record's host field keeps.
    Cards oCards;
    // The first and third hosts are equal and the second differs only after the fifteenth
    // character.
    for (const char* pszHost :
         {"lanbay-in-the-basement-1.example", "lanbay-in-the-basement-2.example", "lanbay-in-the-basement-1.example"}) {
        // Serials follow the list size, giving 1, 2 and 3; the host is left empty here and set
        // through the VISA and group fields below.
        CardInfo& oCard = oCards.oAddRemote("", oCards.apoList.size() + 1, 0);
        // The full host name is only in this VISA resource string, and the expected captions show
        // full names, with cards 1 and 3 together and card 2 in its own node.
        vSetCardText(oCard.pszVISA, QByteArray("TCPIP[0]::") + pszHost + "::inst0::INSTR");
        vSetCardText(oCard.pszLanbayGroup, pszHost);
    }
    const InfoRow oRoot = InfoTreeLayout::oRemoteRoot(oCards.apoList);
    QCOMPARE(
        asOutline(oRoot),
        (QStringList{"1002 Remote | ", "  1003 lanbay-in-the-basement-1.example | ",
                     "    1004 Remote Eon.6631-x4 sn 00001 | sn 1", "    1004 Remote Eon.6631-x4 sn 00003 | sn 3",
                     "  1003 lanbay-in-the-basement-2.example | ", "    1004 Remote Eon.6631-x4 sn 00002 | sn 2"}));
    // oData still holds the group field, cut to its first 15 characters, even though the grouping
    // and the caption use the full host.
    QCOMPARE(oRoot.aoChildren[0].oData.toString(), QStringLiteral("lanbay-in-the-b"));
}

// The group's card nodes point at the very records in apoList, in the member order {0, 1}.
void TestInfoTreeLayout::cardNodesPointAtTheirRecords()
{
    Cards oCards;
    oCards.oAdd(0x74450, 1);
    CardInfo& oHub = oCards.oAdd(0x74450, 2);
    vMakeStarhub(oHub, {0, 1});
    const InfoRow oRoot = InfoTreeLayout::oLocalRoot(oCards.apoList);
    const InfoRow& oGroup = oRoot.aoChildren[0];
    QCOMPARE(oGroup.aoChildren[0].poCard, oCards.apoList[0]);
    QCOMPARE(oGroup.aoChildren[1].poCard, oCards.apoList[1]);
}

// QTEST_APPLESS_MAIN creates no application object; these tests only build row data and open no
// widgets.
QTEST_APPLESS_MAIN(TestInfoTreeLayout)
#include "test_info_tree_layout.moc"
