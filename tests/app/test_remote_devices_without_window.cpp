// The remote devices on their own: a card inventory, a tree widget and
// RemoteDevices, no main window. LAN boxes and a remote server are played
// by vdaq-simbox on 127.0.0.41-44 (tests/app/data/boxes.json); the test
// rebuilds its tree whenever RemoteDevices reports a change.
#include "CachedCards.h"
#include "ModalDriver.h"
#include "RecordingInventoryUi.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include "control/app/CardTreeAccess.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/RemoteDevices.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"

#include <QSettings>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

using CachedCards::alSerials;
using CachedCards::asStoredCards;
using CachedCards::iStoredEntries;
using CachedCards::oStore;

constexpr int32_t REG_DRIVER_LOG_LEVEL = 299999;

// The tree and selection a window would keep, rebuilt on every change the
// remote devices report; what they emit is written down in order.
class Bench : public QObject, public CardTreeAccess
{
public:
    Bench() : m_oInventory(m_oUi, false), m_oBuilder(m_oUi, false), m_oRemote(m_oInventory, *this, &m_oParent)
    {
        m_oParent.show();
        connect(&m_oRemote, &RemoteDevices::sigBusy, this,
                [this](bool bBusy) { asEvents << (bBusy ? QStringLiteral("busy") : QStringLiteral("idle")); });
        connect(&m_oRemote, &RemoteDevices::sigChanged, this, [this](CardInfo* poPrefer) {
            // The preferred card must be one of the lists: the tree is built from them.
            const bool bListed =
                m_oInventory.apoRemoteCards().contains(poPrefer) || m_oInventory.apoCachedCards().contains(poPrefer);
            asEvents << (!poPrefer ? QStringLiteral("changed")
                         : bListed ? QStringLiteral("changed, prefer %1").arg(poPrefer->lSerialNumber)
                                   : QStringLiteral("changed, prefer a record not listed"));
            m_oBuilder.update(&m_oTree, m_oInventory);
            m_oBuilder.updateCachedCards(&m_oTree, m_oInventory.apoCachedCards());
            m_poSelected = bListed ? poPrefer : nullptr;
        });
    }

    QTreeWidget* poTree() const override { return const_cast<QTreeWidget*>(&m_oTree); }
    CardInfo* poSelectedCard() const override { return m_poSelected; }
    void vSetSelectedCard(CardInfo* poCard) override { m_poSelected = poCard; }
    QTreeWidgetItem* poCurrentItem() const override { return m_oTree.currentItem(); }
    void vClearTree() override { m_oTree.clear(); }

    // Loads the cached cards as a start does and shows them.
    void vStart()
    {
        m_oRemote.slLoadCachedCards();
        m_oBuilder.update(&m_oTree, m_oInventory);
        m_oBuilder.updateCachedCards(&m_oTree, m_oInventory.apoCachedCards());
    }
    void vSelectCached(int32_t lSerial)
    {
        for (CardInfo* poCard : m_oInventory.apoCachedCards()) {
            if (poCard->lSerialNumber == lSerial) {
                m_oTree.setCurrentItem(poCard->poTreeItem);
                poCard->poTreeItem->setSelected(true);
                m_poSelected = poCard;
            }
        }
    }

    RecordingInventoryUi m_oUi;
    CardInventory m_oInventory;
    InfoTreeBuilder m_oBuilder;
    QWidget m_oParent;
    QTreeWidget m_oTree;
    CardInfo* m_poSelected = nullptr;
    RemoteDevices m_oRemote;
    QStringList asEvents;
};

} // namespace

class TestRemoteDevicesWithoutWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void discoveryOfTheSimulatedBoxes();
    void manualAddOfASilentAddress();
    void removalOfACachedCard();
    void updateOfACachedCardPrefersTheOpenedCard();

private:
    std::vector<std::unique_ptr<SimBoxProcess>> m_apoBoxes;
};

void TestRemoteDevicesWithoutWindow::initTestCase()
{
    const QString sBoxes = TestPaths::sourceDir() + QStringLiteral("/tests/app/data/boxes.json");
    for (const char* pszBox : {"qx2", "server", "empty"}) {
        auto poBox = std::make_unique<SimBoxProcess>();
        QString sError;
        QVERIFY2(
            poBox->bStart({QStringLiteral("--scenario"), sBoxes, QStringLiteral("--box"), QString::fromLatin1(pszBox)},
                          &sError),
            qPrintable(sError));
        m_apoBoxes.push_back(std::move(poBox));
    }
    QVERIFY(!TestPaths::useScenario(R"({"cards": []})").isEmpty());
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.41-43");
    qputenv("VDAQ_SIM_NET_TIMEOUT_MS", "1000");
    qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
    QCOMPARE(dwBindVdaqLibrary(true), uint32_t(VDAQ_BIND_OK));
}

void TestRemoteDevicesWithoutWindow::init()
{
    oStore().clear();
    oStore().sync();
    ModalDriver::clear();
}

void TestRemoteDevicesWithoutWindow::cleanup()
{
    QCOMPARE(ModalDriver::pending(), 0);
}

void TestRemoteDevicesWithoutWindow::cleanupTestCase()
{
    vUnbindVdaqLibrary();
    for (auto& poBox : m_apoBoxes)
        poBox->iStop();
}

void TestRemoteDevicesWithoutWindow::discoveryOfTheSimulatedBoxes()
{
    // A card cached before is replaced by what the discovery finds.
    CachedCards::vStore(1, "TCPIP[0]::10.9.9.9::inst0::INSTR", 0x074451, 1);
    Bench oBench;
    oBench.vStart();
    QCOMPARE(alSerials(oBench.m_oInventory.apoCachedCards()), QList<int>{1});
    oBench.vSelectCached(1);

    const int32_t lSavedLevel = g_lDriverLogLevel;
    g_lDriverLogLevel = 3;
    ModalDriver::expect(QStringLiteral("OK"));
    oBench.m_oRemote.slDiscovery();
    QVERIFY(oBench.m_oRemote.bDiscoveryRunning());
    QCOMPARE(oBench.asEvents, QStringList{QStringLiteral("busy")});
    // The records shown before are gone: nothing may point at them.
    QVERIFY(!oBench.poSelectedCard());
    QCOMPARE(oBench.m_oTree.topLevelItemCount(), 0);
    int32_t lLevel = -1;
    QCOMPARE(g_oVdaq.dwGetParam_i32(0, REG_DRIVER_LOG_LEVEL, &lLevel), 0u);
    QCOMPARE(lLevel, 3);
    // A second discovery while one runs is not started.
    oBench.m_oRemote.slDiscovery();
    QTRY_VERIFY_WITH_TIMEOUT(!oBench.m_oRemote.bDiscoveryRunning(), 15000);
    g_lDriverLogLevel = lSavedLevel;

    QCOMPARE(oBench.asEvents, (QStringList{QStringLiteral("busy"), QStringLiteral("idle"), QStringLiteral("changed")}));
    // The box at .43 answers without a card: named in the warning, not opened.
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Non-working Lanbay or remote card found"));
    QVERIFY(ModalDriver::seen().first().sText.contains(
        QStringLiteral("<div style=\"margin-left: 20px\">127.0.0.43</div>")));
    QVERIFY(!ModalDriver::seen().first().sText.contains(QStringLiteral("127.0.0.41")));
    QCOMPARE(alSerials(oBench.m_oInventory.apoRemoteCards()), (QList<int>{9101, 9102, 7101, 7102}));
    QVERIFY(oBench.m_oInventory.apoCachedCards().isEmpty());
    QCOMPARE(asStoredCards(),
             (QStringList{"127.0.0.41:9101", "127.0.0.41:9102", "127.0.0.42:7101", "127.0.0.42:7102"}));
    QCOMPARE(iStoredEntries(), 4);
    QCOMPARE(oStore().value("Remote Card # 02/MAC").toString(), QStringLiteral("02:00:00:1a:0b:41"));
    QCOMPARE(oStore().value("Remote Card # 02/LanbaySN").toInt(), 4101);
    QVERIFY(!oStore().contains("Remote Card # 03/LanbayType"));
    // The driver's log level is back at 0 after the evaluation.
    QCOMPARE(g_oVdaq.dwGetParam_i32(0, REG_DRIVER_LOG_LEVEL, &lLevel), 0u);
    QCOMPARE(lLevel, 0);
    QVERIFY(oBench.m_oUi.aoWarnings.isEmpty());
}

void TestRemoteDevicesWithoutWindow::manualAddOfASilentAddress()
{
    // Nobody answers at .49: the card is listed with its network time-out,
    // the scan warns, and the list is stored behind the cached card.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    Bench oBench;
    oBench.vStart();
    oBench.m_oRemote.addLanbay(QStringLiteral("127.0.0.49"), 1);
    QCOMPARE(oBench.asEvents, QStringList{QStringLiteral("changed")});
    QCOMPARE(oBench.m_oInventory.apoRemoteCards().size(), 1);
    const CardInfo* poCard = oBench.m_oInventory.apoRemoteCards().first();
    QCOMPARE(QString::fromLatin1(poCard->pszVISA), QStringLiteral("TCPIP::127.0.0.49::inst0::INSTR"));
    QVERIFY(poCard->bNetworkTimeout);
    QCOMPARE(oBench.m_oUi.aoWarnings.size(), 1);
    QCOMPARE(oBench.m_oUi.aoWarnings.first().sTitle, QStringLiteral("Driver Open"));
    QVERIFY2(oBench.m_oUi.aoWarnings.first().sText.contains(QStringLiteral("Network timeout.")),
             qPrintable(oBench.m_oUi.aoWarnings.first().sText));
    QCOMPARE(alSerials(oBench.m_oInventory.apoCachedCards()), QList<int>{7101});
    QCOMPARE(asStoredCards().size(), 2);
    QCOMPARE(asStoredCards().first(), QStringLiteral("127.0.0.42:7101"));
    QCOMPARE(oStore().value("Remote Card # 02/IP").toString(), QStringLiteral("127.0.0.49"));
    QVERIFY(ModalDriver::seen().isEmpty());
}

void TestRemoteDevicesWithoutWindow::removalOfACachedCard()
{
    // Deleting the second of three cached cards leaves the entries 01 and 02.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.41::inst1::INSTR", 0x094451, 9102);
    CachedCards::vStore(3, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    Bench oBench;
    oBench.vStart();
    oBench.vSelectCached(9102);
    oBench.m_oRemote.slDeleteCachedCards();
    QCOMPARE(alSerials(oBench.m_oInventory.apoCachedCards()), (QList<int>{9101, 7101}));
    QCOMPARE(asStoredCards(), (QStringList{"127.0.0.41:9101", "127.0.0.42:7101"}));
    QCOMPARE(iStoredEntries(), 2);
    // The deleted card is not what the rebuild is asked to keep.
    QCOMPARE(oBench.asEvents, QStringList{QStringLiteral("changed")});
    QVERIFY(ModalDriver::seen().isEmpty());
}

void TestRemoteDevicesWithoutWindow::updateOfACachedCardPrefersTheOpenedCard()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.41::inst1::INSTR", 0x094451, 9102);
    Bench oBench;
    oBench.vStart();
    oBench.vSelectCached(9102);
    oBench.m_oRemote.slUpdateCachedCards();
    QCOMPARE(alSerials(oBench.m_oInventory.apoCachedCards()), QList<int>{9101});
    QCOMPARE(alSerials(oBench.m_oInventory.apoRemoteCards()), QList<int>{9102});
    QCOMPARE(oBench.asEvents, QStringList{QStringLiteral("changed, prefer 9102")});
    QVERIFY(oBench.m_oInventory.apoRemoteCards().contains(oBench.poSelectedCard()));
    QVERIFY(!oBench.poSelectedCard()->bFailed());
    // An update alone leaves the store as it was.
    QCOMPARE(asStoredCards(), (QStringList{"127.0.0.41:9101", "127.0.0.41:9102"}));
}

QTEST_MAIN(TestRemoteDevicesWithoutWindow)
#include "test_remote_devices_without_window.moc"
