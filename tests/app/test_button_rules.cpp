// Which buttons a node enables, what the delete button reads and does, and
// the context menu of every node kind.
#include "control/app/ButtonRules.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"

#include <QtTest>

// Every declaration of the rules lies inside the include guard: a second
// include compiles.
#include "control/app/ButtonRules.h"

namespace {

// Card properties of one table row.
enum Prop : unsigned
{
    DEMO = 1,
    USED = 2,
    RESTRICTED = 4,
    FAILED = 8,
    REMOTE = 16,
    LANBAY_DEMO = 32,
    LANBAY_INFO = 64,
    SERIES_EON = 128,
    CALIB_AI = 256,
    REMOTE_SERVER = 512,
};

CardInfo makeCard(unsigned p)
{
    CardInfo o;
    o.lCardType = (p & SERIES_EON) ? 0x090440 : 0x030100;
    o.lDemo = (p & (DEMO | LANBAY_DEMO)) ? 1 : 0;
    o.bUsedByOther = p & USED;
    o.bAccessRestricted = p & RESTRICTED;
    o.bOpenError = p & FAILED;
    o.bRemote = p & REMOTE;
    o.lFeatures = ((p & LANBAY_DEMO) ? CARD_FEAT_LANBAY : 0) | ((p & REMOTE_SERVER) ? 0x10000 : 0);
    if (p & CALIB_AI) {
        o.lFunctionType = FUNCTION_ANALOG_IN;
        o.aoPath[0].lFeatures = 0x1000;
    }
    return o;
}

// Buttons in a fixed order, as letters: E edit demo, C calibration,
// F firmware, S switch, M monitor, T memory test, I identification,
// P speed test, U update cached, D delete.
QString enabled(const ButtonStates& o)
{
    QString s;
    s += o.bEditDemo ? 'E' : '-';
    s += o.bCalibration ? 'C' : '-';
    s += o.bFirmwareUpgrade ? 'F' : '-';
    s += o.bSwitchFirmware ? 'S' : '-';
    s += o.bMonitor ? 'M' : '-';
    s += o.bMemoryTest ? 'T' : '-';
    s += o.bIdentification ? 'I' : '-';
    s += o.bSpeedTest ? 'P' : '-';
    s += o.bUpdateCached ? 'U' : '-';
    s += o.bDelete ? 'D' : '-';
    return s;
}

QStringList menuTexts(const QVector<MenuEntry>& oEntries)
{
    QStringList o;
    for (MenuEntry e : oEntries)
        o << (e == MenuEntry::Separator                 ? QStringLiteral("|")
              : e == MenuEntry::StartLanbayMonitorDummy ? QStringLiteral("Start Lanbay Monitor (dummy)")
                                                        : menuEntryText(e));
    return o;
}

} // namespace

class TestButtonRules : public QObject
{
    Q_OBJECT

private slots:
    void cardButtons_data()
    {
        QTest::addColumn<unsigned>("props");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("deleteText");
        QTest::newRow("local older-series card") << 0u << "--FS-T-P--"
                                                 << "Delete Demo Device";
        QTest::newRow("local current-series card") << unsigned(SERIES_EON) << "--FSMTIP--"
                                                   << "Delete Demo Device";
        QTest::newRow("calibratable analog input") << unsigned(SERIES_EON | CALIB_AI) << "-CFSMTIP--"
                                                   << "Delete Demo Device";
        QTest::newRow("demo card") << unsigned(DEMO | SERIES_EON | CALIB_AI) << "E--S---P-D"
                                   << "Delete Demo Device";
        QTest::newRow("demo used by another application") << unsigned(DEMO | USED) << "----------"
                                                          << "Delete Demo Device";
        QTest::newRow("card used by another application") << unsigned(USED | SERIES_EON) << "----------"
                                                          << "Delete Demo Device";
        QTest::newRow("access restricted") << unsigned(RESTRICTED | REMOTE) << "---------D"
                                           << "Remove Device";
        QTest::newRow("failed local card") << unsigned(FAILED | SERIES_EON) << "----------"
                                           << "Delete Demo Device";
        QTest::newRow("failed demo card can still be edited") << unsigned(FAILED | DEMO) << "E--------D"
                                                              << "Delete Demo Device";
        QTest::newRow("remote card without box information") << unsigned(REMOTE) << "-----T-P-D"
                                                             << "Remove Device";
        QTest::newRow("remote current-series card") << unsigned(REMOTE | SERIES_EON) << "----MTIP-D"
                                                    << "Remove Device";
        QTest::newRow("remote card in a box with information") << unsigned(REMOTE | LANBAY_INFO) << "--FSMTIP-D"
                                                               << "Remove Device";
        QTest::newRow("in-LAN-box demo card") << unsigned(LANBAY_DEMO | SERIES_EON) << "---S---P--"
                                              << "Delete Demo Device";
    }

    void cardButtons()
    {
        QFETCH(unsigned, props);
        QFETCH(QString, buttons);
        QFETCH(QString, deleteText);
        const CardInfo oCard = makeCard(props);
        NodeFacts f;
        f.lItemType = ITEM_CARD;
        f.poCard = &oCard;
        f.bLanbayWithInfo = props & LANBAY_INFO;
        const ButtonStates o = decideButtons(f);
        QCOMPARE(enabled(o), buttons);
        QCOMPARE(o.sDeleteText, deleteText);
        QVERIFY(o.bAddDemo && o.bDiscovery && o.bAddManually);
    }

    void otherNodes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("cachedBelow");
        QTest::addColumn<bool>("lanbayHasCards");
        QTest::addColumn<bool>("inLanbayWithoutCached");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("deleteText");
        QTest::newRow("nothing selected") << 0 << false << false << false << "-------P--"
                                          << "Delete Demo Device";
        QTest::newRow("Local root") << int(ITEM_LOCAL_ROOT) << false << false << false << "-------P--"
                                    << "Delete Demo Device";
        QTest::newRow("cached card") << int(ITEM_CACHED_CARD) << true << false << false << "-------PUD"
                                     << "Delete cached card";
        QTest::newRow("LAN box row") << int(ITEM_LANBAY_ROW) << false << false << true << "------IP--"
                                     << "Delete Demo Device";
        QTest::newRow("demo group") << int(ITEM_DEMO_GROUP) << false << false << false << "-------P-D"
                                    << "Delete Demo Devices";
        QTest::newRow("star-hub group") << int(ITEM_STARHUB_GROUP) << false << false << false << "-------P--"
                                        << "Delete Demo Device";
        QTest::newRow("Remote root with cached cards")
            << int(ITEM_REMOTE_ROOT) << true << false << false << "-------PUD"
            << "Delete cached card";
        QTest::newRow("Remote root without") << int(ITEM_REMOTE_ROOT) << false << false << false << "-------P--"
                                             << "Delete cached card";
        QTest::newRow("LAN box with cards") << int(ITEM_LANBAY) << false << true << true << "------IP-D"
                                            << "Remove Device";
        QTest::newRow("LAN box with cached cards") << int(ITEM_LANBAY) << true << false << false << "-------PUD"
                                                   << "Delete cached card";
        QTest::newRow("property row in a LAN box") << int(ITEM_ROW) << false << false << true << "------IP--"
                                                   << "Delete Demo Device";
    }

    void otherNodes()
    {
        QFETCH(int, type);
        QFETCH(bool, cachedBelow);
        QFETCH(bool, lanbayHasCards);
        QFETCH(bool, inLanbayWithoutCached);
        QFETCH(QString, buttons);
        QFETCH(QString, deleteText);
        NodeFacts f;
        f.lItemType = type;
        f.bCachedBelow = cachedBelow;
        f.bLanbayHasCards = lanbayHasCards;
        f.bInLanbayWithoutCached = inLanbayWithoutCached;
        const ButtonStates o = decideButtons(f);
        QCOMPARE(enabled(o), buttons);
        QCOMPARE(o.sDeleteText, deleteText);
    }

    void demoLanbayNodeDeletesItsDemoCards()
    {
        // A demo LAN box: its cards are demo entries, not a remote device.
        NodeFacts f;
        f.lItemType = ITEM_LANBAY;
        f.bLanbayHasCards = true;
        f.bInLanbayWithoutCached = true;
        f.bDemoLanbay = true;
        const ButtonStates o = decideButtons(f);
        QCOMPARE(enabled(o), QStringLiteral("------IP-D"));
        QCOMPARE(o.sDeleteText, QStringLiteral("Delete Demo Devices"));
        QCOMPARE(int(decideDeleteAction(f)), int(DeleteAction::DeleteDemoDevices));
    }

    // A remote server reports no LAN box firmware (0): on each of its nodes
    // "Start Lanbay Monitor" starts the monitor; a LAN box needs V13.
    void lanbayMonitorEntry_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<unsigned>("props");
        QTest::addColumn<bool>("remoteServer");
        QTest::addColumn<int>("lanbayFw");
        QTest::addColumn<bool>("working");
        QTest::newRow("LAN box V12") << int(ITEM_LANBAY) << 0u << false << 12 << false;
        QTest::newRow("LAN box V13") << int(ITEM_LANBAY) << 0u << false << 13 << true;
        QTest::newRow("LAN box row V12") << int(ITEM_LANBAY_ROW) << 0u << false << 12 << false;
        QTest::newRow("card in a LAN box V12") << int(ITEM_CARD) << unsigned(REMOTE) << false << 12 << false;
        QTest::newRow("server host node") << int(ITEM_LANBAY) << 0u << true << 0 << true;
        QTest::newRow("server card") << int(ITEM_CARD) << unsigned(REMOTE) << true << 0 << true;
        QTest::newRow("cached server card") << int(ITEM_CACHED_CARD) << 0u << true << 0 << true;
    }

    void lanbayMonitorEntry()
    {
        QFETCH(int, type);
        QFETCH(unsigned, props);
        QFETCH(bool, remoteServer);
        QFETCH(int, lanbayFw);
        QFETCH(bool, working);
        const CardInfo oCard = makeCard(props);
        NodeFacts f;
        f.lItemType = type;
        f.poCard = type == ITEM_CARD ? &oCard : nullptr;
        f.bLanbayHasCards = type == ITEM_LANBAY;
        f.bRemoteServer = remoteServer;
        f.lLanbayFwVersion = lanbayFw;
        const QVector<MenuEntry> aeEntries = contextMenuEntries(f);
        QCOMPARE(aeEntries.contains(MenuEntry::StartLanbayMonitor), working);
        QCOMPARE(aeEntries.contains(MenuEntry::StartLanbayMonitorDummy), !working);
    }

    // A demo LAN box is no remote device: its node and rows offer deleting
    // its demo cards in place of "Remove remote device".
    void demoLanbayMenus_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("box node") << int(ITEM_LANBAY);
        QTest::newRow("information row") << int(ITEM_LANBAY_ROW);
    }

    void demoLanbayMenus()
    {
        QFETCH(int, type);
        NodeFacts f;
        f.lItemType = type;
        f.bLanbayHasCards = true;
        f.bDemoLanbay = true;
        const QStringList asEntries = menuTexts(contextMenuEntries(f));
        QVERIFY2(!asEntries.contains(QStringLiteral("Remove remote device")), qPrintable(asEntries.join(", ")));
        QCOMPARE(asEntries.mid(asEntries.indexOf(QStringLiteral("Identification")), 3),
                 (QStringList{"Identification", "|", "Delete demo device"}));
    }

    void deleteDispatch_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<unsigned>("props");
        QTest::addColumn<bool>("lanbayHasCards");
        QTest::addColumn<int>("action");
        QTest::newRow("LAN box with cards") << int(ITEM_LANBAY) << 0u << true << int(DeleteAction::RemoveRemoteDevice);
        QTest::newRow("remote card") << int(ITEM_CARD) << unsigned(REMOTE) << false
                                     << int(DeleteAction::RemoveRemoteDevice);
        QTest::newRow("Remote root") << int(ITEM_REMOTE_ROOT) << 0u << false << int(DeleteAction::DeleteCachedCards);
        QTest::newRow("LAN box without cards")
            << int(ITEM_LANBAY) << 0u << false << int(DeleteAction::DeleteCachedCards);
        QTest::newRow("cached card") << int(ITEM_CACHED_CARD) << 0u << false << int(DeleteAction::DeleteCachedCards);
        QTest::newRow("local card") << int(ITEM_CARD) << unsigned(DEMO) << false
                                    << int(DeleteAction::DeleteDemoDevices);
        QTest::newRow("demo group") << int(ITEM_DEMO_GROUP) << 0u << false << int(DeleteAction::DeleteDemoDevices);
        QTest::newRow("Local root") << int(ITEM_LOCAL_ROOT) << 0u << false << int(DeleteAction::None);
    }

    void deleteDispatch()
    {
        QFETCH(int, type);
        QFETCH(unsigned, props);
        QFETCH(bool, lanbayHasCards);
        QFETCH(int, action);
        const CardInfo oCard = makeCard(props);
        NodeFacts f;
        f.lItemType = type;
        f.poCard = type == ITEM_CARD ? &oCard : nullptr;
        f.bLanbayHasCards = lanbayHasCards;
        QCOMPARE(int(decideDeleteAction(f)), action);
    }

    void contextMenus_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<unsigned>("props");
        QTest::addColumn<bool>("cachedBelow");
        QTest::addColumn<int>("lanbayFw");
        QTest::addColumn<QStringList>("entries");
        const QStringList oBase{"Add demo device", "|", "Transfer Speed Test", "|", "Lanbay Discovery"};
        const QStringList oEnd{"|", "Refresh", "|", "Expand", "Collapse"};
        QTest::newRow("Local root") << int(ITEM_LOCAL_ROOT) << 0u << false << 0 << oBase + oEnd;
        QTest::newRow("star-hub group") << int(ITEM_STARHUB_GROUP) << 0u << false << 0
                                        << QStringList{"Add demo device",
                                                       "Delete demo device",
                                                       "|",
                                                       "Transfer Speed Test",
                                                       "|",
                                                       "Lanbay Discovery",
                                                       "|",
                                                       "Disable Star-Hub"} +
                                               oEnd;
        QTest::newRow("Remote root with cached cards")
            << int(ITEM_REMOTE_ROOT) << 0u << true << 0
            << oBase + QStringList{"|",      "Map remote device", "|", "Update cached card", "Delete cached card", "|",
                                   "Expand", "Collapse"};
        QTest::newRow("LAN box with cards, new firmware")
            << int(ITEM_LANBAY) << 0u << false << 13
            << QStringList{"Copy to clipboard", "|"} + oBase +
                   QStringList{"Open Web Interface", "Start Lanbay Monitor", "Identification", "|",
                               "Remove remote device"} +
                   oEnd;
        QTest::newRow("cached card, old firmware")
            << int(ITEM_CACHED_CARD) << 0u << true << 12
            << oBase + QStringList{"Open Web Interface", "Start Lanbay Monitor (dummy)",
                                   "Wake remote device", "|",
                                   "Map remote device",  "|",
                                   "Update cached card", "Delete cached card"} +
                   oEnd;
        QTest::newRow("usable demo card") << int(ITEM_CARD) << unsigned(DEMO | SERIES_EON) << false << 0
                                          << QStringList{"Add demo device",
                                                         "Edit demo device",
                                                         "Delete demo device",
                                                         "Switch Firmware",
                                                         "Identification",
                                                         "Memory Test",
                                                         "Monitor",
                                                         "Transfer Speed Test",
                                                         "|",
                                                         "Download Manual / Datasheet",
                                                         "|",
                                                         "Lanbay Discovery"} +
                                                 oEnd;
        QTest::newRow("local card with remote server feature")
            << int(ITEM_CARD) << unsigned(SERIES_EON | CALIB_AI | REMOTE_SERVER) << false << 0
            << QStringList{"Add demo device",
                           "Calibration",
                           "Switch Firmware",
                           "Firmware Update",
                           "Start Remote Server",
                           "Identification",
                           "Memory Test",
                           "Monitor",
                           "Transfer Speed Test",
                           "|",
                           "Download Manual / Datasheet",
                           "|",
                           "Lanbay Discovery"} +
                   oEnd;
        QTest::newRow("card used by another application")
            << int(ITEM_CARD) << unsigned(USED) << false << 0
            << QStringList{"Add demo device", "|", "Download Manual / Datasheet", "|", "Lanbay Discovery"} + oEnd;
    }

    void contextMenus()
    {
        QFETCH(int, type);
        QFETCH(unsigned, props);
        QFETCH(bool, cachedBelow);
        QFETCH(int, lanbayFw);
        QFETCH(QStringList, entries);
        const CardInfo oCard = makeCard(props);
        NodeFacts f;
        f.lItemType = type;
        f.poCard = type == ITEM_CARD ? &oCard : nullptr;
        f.bCachedBelow = cachedBelow;
        f.bLanbayHasCards = type == ITEM_LANBAY;
        f.lLanbayFwVersion = lanbayFw;
        f.bHasChildren = true;
        QCOMPARE(menuTexts(contextMenuEntries(f)), entries);
    }
};

QTEST_GUILESS_MAIN(TestButtonRules)
#include "test_button_rules.moc"
