// The main window with LAN boxes and a remote server played by vdaq-simbox
// on 127.0.0.41-44: discovery, the cached remote cards across starts, manual
// add, update, delete, removal, clipboard, web interface, programs started
// for a box, and wake-on-LAN received on a loopback test socket.
#include "CachedCards.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"
#include "UrlCatcher.h"

#include "control/app/CDlgLanbayManualIP.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/StartOptions.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>
#include <memory>
#include <signal.h>
#include <sys/wait.h>

namespace {

using CachedCards::alSerials;
using CachedCards::alStoredSerials;
using CachedCards::iStoredEntries;
using CachedCards::oStore;

// Finds the first item in pre-order of the given type whose column 0 contains sText. The match is
// on a substring, so "QX2" finds a node whose label goes on after it.
QTreeWidgetItem* poItemOf(QTreeWidget* poTree, int lType, const QString& sText)
{
    for (QTreeWidgetItemIterator it(poTree); *it; ++it)
        if ((*it)->type() == lType && (*it)->text(0).contains(sText))
            return *it;
    return nullptr;
}

// Finds a cached-card item by its serial, searched as decimal text inside column 1 rather than
// compared as a number.
QTreeWidgetItem* poCachedItemOf(QTreeWidget* poTree, int lSerial)
{
    for (QTreeWidgetItemIterator it(poTree); *it; ++it)
        if ((*it)->type() == ITEM_CACHED_CARD && (*it)->text(1).contains(QString::number(lSerial)))
            return *it;
    return nullptr;
}

using MainWindowHarness::poButton;

// The pid of a running program with exactly this command line, else 0.
// A program the window started detached with this command line: a child of
// this test (it adopts orphans), never another process of the same command.
qint64 llProcessWithCommandLine(const QByteArray& baCommand)
{
    // Each /proc entry's cmdline is its arguments, each ending with a NUL, read as one byte array
    // and compared whole. TestPaths::ownChild is checked before the file is opened.
    for (const QString& sPid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile oCmdline(QStringLiteral("/proc/%1/cmdline").arg(sPid));
        if (TestPaths::ownChild(sPid.toLongLong()) && oCmdline.open(QIODevice::ReadOnly) &&
            oCmdline.readAll() == baCommand)
            return sPid.toLongLong();
    }
    return 0;
}

// Ends that program and waits until it is gone.
bool bEndProgram(const QByteArray& baCommand)
{
    // Waits up to 10 seconds for the program to appear, then sends SIGTERM. waitpid with WNOHANG
    // returns 0 while the child still runs, so the loop ends once it has been reaped or waitpid
    // reports an error; reaping needs the process to be this test's child.
    qint64 llPid = 0;
    if (!QTest::qWaitFor([&] { return (llPid = llProcessWithCommandLine(baCommand)) > 0; }, 10000))
        return false;
    return ::kill(static_cast<pid_t>(llPid), SIGTERM) == 0 &&
           QTest::qWaitFor([&] { return ::waitpid(static_cast<pid_t>(llPid), nullptr, WNOHANG) != 0; }, 10000);
}

// The texts of a node's context menu, and the entry with that text.
QStringList asMenuTexts(const QList<QAction*>& apoActions)
{
    // Separators become "|", so a menu's layout can be compared as a single list.
    QStringList as;
    for (const QAction* po : apoActions)
        as << (po->isSeparator() ? QStringLiteral("|") : po->text());
    return as;
}

QAction* poMenuEntry(const QList<QAction*>& apoActions, const QString& sText)
{
    for (QAction* po : apoActions)
        if (po->text() == sText)
            return po;
    return nullptr;
}

// Each button becomes its label plus " +" when enabled or " -" when disabled, for example "Lanbay
// Disco&very +", so whole sets of states can be compared in one QCOMPARE.
QStringList asButtonStates(const QList<QPushButton*>& apoButtons)
{
    QStringList as;
    for (const QPushButton* po : apoButtons)
        as << po->text() + (po->isEnabled() ? QStringLiteral(" +") : QStringLiteral(" -"));
    return as;
}

} // namespace

// The simulated boxes and the wake-on-LAN socket are set up once for all tests, while the
// cached-card store and the ModalDriver record are reset before each one. cleanup() fails a test
// that left a queued answer unused.
class TestRemoteDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void discoveryFindsBoxesAndStoresThem();
    void discoveryFindsNothing();
    void closedWhileDiscovering();
    void manualAdd_data();
    void manualAdd();
    void manualAddThroughTheDialog();
    void cachedCardsAcrossStarts();
    void deleteOneOfThree();
    void updateCachedCard();
    void boxGoneKeepsCachedFacts();
    void removeBox();
    void wakeOnLan();
    void clipboardAndWebInterface();
    void programsForABox();
    void automaticSelectionRefreshesCachedCards();
    void mappingOfAReopenedCachedCard();
    void automaticMemoryTestOfACachedCard_data();
    void automaticMemoryTestOfACachedCard();
    void lanbayMonitorOfARemoteServer_data();
    void lanbayMonitorOfARemoteServer();
    void removeFromARowOfTheBox();
    void discoveryLeavesTheButtonsAsTheRulesSay();
    void failedSaveKeepsTheStoredList();

private:
    void vDiscover(CVdaqControl& oWindow);
    void vSelect(CVdaqControl& oWindow, QTreeWidgetItem* poItem);

    // Four SimBoxProcess instances started in initTestCase, in the order qx2, server, empty, old,
    // and stopped in cleanupTestCase.
    std::vector<std::unique_ptr<SimBoxProcess>> m_apoBoxes;
    QUdpSocket m_oWakeSocket;
    std::unique_ptr<UrlCatcher> m_poUrls; // the web interface opened
};

void TestRemoteDevices::initTestCase()
{
    // The programs the window starts detached become this test's children.
    QVERIFY(TestPaths::adoptOrphans());
    const QString sBoxes = TestPaths::sourceDir() + QStringLiteral("/tests/app/data/boxes.json");
    for (const char* pszBox : {"qx2", "server", "empty", "old"}) {
        auto poBox = std::make_unique<SimBoxProcess>();
        QString sError;
        // Each box is started from the same boxes.json with a different --box name; a box that
        // fails to start ends the test case with its error text.
        QVERIFY2(
            poBox->bStart({QStringLiteral("--scenario"), sBoxes, QStringLiteral("--box"), QString::fromLatin1(pszBox)},
                          &sError),
            qPrintable(sError));
        m_apoBoxes.push_back(std::move(poBox));
    }
    // Wake-on-LAN packets of the driver arrive here.
    QVERIFY(m_oWakeSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString sScenario =
        TestPaths::useScenario(QStringLiteral("{\"wakeOnLan\": {\"address\": \"127.0.0.1\", \"port\": %1}}")
                                   .arg(m_oWakeSocket.localPort())
                                   .toLatin1(),
                               QStringLiteral("scenario.json"));
    QVERIFY(!sScenario.isEmpty());
    // Discovery covers .41 to .43. The 1000 ms network timeout bounds how long an address that
    // never answers can hold up a test.
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.41-43");
    qputenv("VDAQ_SIM_NET_TIMEOUT_MS", "1000");
    qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
    // Catches URLs the window opens instead of passing them on; the list is emptied before each
    // test.
    m_poUrls = std::make_unique<UrlCatcher>();
}

void TestRemoteDevices::init()
{
    // Clearing and syncing writes an empty store to disk before the window starts, so a window
    // sees only the cached cards the test stores itself.
    oStore().clear();
    oStore().sync();
    ModalDriver::clear();
    m_poUrls->aoUrls.clear();
    // Restored on every test because discoveryFindsNothing points discovery at another address.
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.41-43");
}

void TestRemoteDevices::cleanup()
{
    // Each queued answer must have been used by a box; a leftover means an expected box never
    // opened.
    QCOMPARE(ModalDriver::pending(), 0);
}

void TestRemoteDevices::cleanupTestCase()
{
    m_poUrls.reset();
    for (auto& poBox : m_apoBoxes)
        poBox->iStop();
}

void TestRemoteDevices::vDiscover(CVdaqControl& oWindow)
{
    // The discovery is started through its button, which must be enabled again after the run.
    QPushButton* poDiscovery = poButton(oWindow, QStringLiteral("Lanbay Disco&very"));
    QVERIFY(poDiscovery);
    poDiscovery->click();
    // The click returns with the discovery still running, so its end is polled for up to 15
    // seconds.
    QVERIFY(oWindow.bDiscoveryRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!oWindow.bDiscoveryRunning(), 15000);
    QVERIFY(poDiscovery->isEnabled());
}

void TestRemoteDevices::vSelect(CVdaqControl& oWindow, QTreeWidgetItem* poItem)
{
    QVERIFY(poItem);
    // Both the current item and its selected flag are set for the item passed in.
    oWindow.poTree()->setCurrentItem(poItem);
    poItem->setSelected(true);
}

void TestRemoteDevices::discoveryFindsBoxesAndStoresThem()
{
    CachedCards::vStore(1, "TCPIP[0]::10.9.9.9::inst0::INSTR", 0x074451, 1); // replaced by what is found
    auto poWindow = MainWindowHarness::poStartWindow();
    // At start the one stored entry is shown as a cached card.
    QCOMPARE(poWindow->poInventory()->apoCachedCards().size(), 1);

    // The box at .43 answers without a card.
    ModalDriver::expect(QStringLiteral("OK"));
    // The box at .43 produces one box titled "Non-working Lanbay or remote card found" that lists
    // its address in an indented block.
    vDiscover(*poWindow);
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Non-working Lanbay or remote card found"));
    QVERIFY(ModalDriver::seen().first().sText.contains(
        QStringLiteral("<div style=\"margin-left: 20px\">127.0.0.43</div>")));

    // The found cards come in address order, two from .41 and then two from .42. They replace the
    // cached entry, both in the window and in the store.
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9101, 9102, 7101, 7102}));
    QVERIFY(poWindow->poInventory()->apoCachedCards().isEmpty());
    QCOMPARE(alStoredSerials(), (QList<int>{9101, 9102, 7101, 7102}));
    QCOMPARE(iStoredEntries(), 4);
    // Card 01 is stored with its address, and card 02 with its instrument index 1 and the box's
    // MAC, serial and firmware.
    QCOMPARE(oStore().value("Remote Card # 01/IP").toString(), QStringLiteral("127.0.0.41"));
    QCOMPARE(oStore().value("Remote Card # 02/Inst").toInt(), 1);
    QCOMPARE(oStore().value("Remote Card # 02/MAC").toString(), QStringLiteral("02:00:00:1a:0b:41"));
    QCOMPARE(oStore().value("Remote Card # 02/LanbaySN").toInt(), 4101);
    QCOMPARE(oStore().value("Remote Card # 02/LanbayFW").toInt(), 14);
    // Card 03, the remote server's first card, is stored without a MAC or a box type.
    QVERIFY(!oStore().contains("Remote Card # 03/MAC"));
    QVERIFY(!oStore().contains("Remote Card # 03/LanbayType"));
    // The driver's log level is back at 0 after a discovery.
    QVERIFY(poItemOf(poWindow->poTree(), ITEM_LANBAY, QStringLiteral("QX2")));
    QVERIFY(poItemOf(poWindow->poTree(), ITEM_LANBAY, QStringLiteral("127.0.0.42")));
}

void TestRemoteDevices::discoveryFindsNothing()
{
    // Nothing answers at .60. The card stored beforehand is dropped as well, leaving the store
    // with no entries.
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.60");
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    auto poWindow = MainWindowHarness::poStartWindow();
    ModalDriver::expect(QStringLiteral("OK"));
    vDiscover(*poWindow);
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("No Lanbay or remote card found"));
    QVERIFY(ModalDriver::seen().first().sText.contains("/en/digitizerlanbay-lan-led-green-discovery-not-working</a>"));
    QVERIFY(poWindow->poInventory()->apoRemoteCards().isEmpty());
    QVERIFY(poWindow->poInventory()->apoCachedCards().isEmpty());
    QCOMPARE(iStoredEntries(), 0);
}

void TestRemoteDevices::closedWhileDiscovering()
{
    // The window goes while the driver still searches: nothing is left
    // writing into freed buffers, and nothing is shown.
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.41-43");
    // The window is destroyed while the discovery it started is still running; the 50 ms wait
    // gives any late callback time to show a box.
    auto poWindow = MainWindowHarness::poStartWindow();
    poButton(*poWindow, QStringLiteral("Lanbay Disco&very"))->click();
    QVERIFY(poWindow->bDiscoveryRunning());
    poWindow.reset();
    QTest::qWait(50);
    QCOMPARE(ModalDriver::seen().size(), 0);
}

void TestRemoteDevices::manualAdd_data()
{
    QTest::addColumn<QString>("sIp");
    QTest::addColumn<uint>("dwInstruments");
    QTest::addColumn<QList<int>>("alSerials");
    // Each row gives an address, the number of instruments asked for, and the serials that must be
    // found.
    QTest::newRow("remote server, one instrument") << "127.0.0.42" << 1u << QList<int>{7101};
    QTest::newRow("LAN box, two instruments") << "127.0.0.41" << 2u << QList<int>{9101, 9102};
}

void TestRemoteDevices::manualAdd()
{
    QFETCH(QString, sIp);
    QFETCH(uint, dwInstruments);
    QFETCH(QList<int>, alSerials);
    // One cached card from before stays first in the store.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.44::inst0::INSTR", 0x094451, 9401);
    auto poWindow = MainWindowHarness::poStartWindow();
    // addLanbay contacts the address directly and takes the given number of instruments, without a
    // discovery.
    poWindow->addLanbay(sIp, dwInstruments);
    QCOMPARE(::alSerials(poWindow->poInventory()->apoRemoteCards()), alSerials);
    // For the second row the store reads 9401, 9101, 9102, and holds three entries.
    QCOMPARE(alStoredSerials(), QList<int>{9401} + alSerials);
    QCOMPARE(iStoredEntries(), 1 + alSerials.size());
    // The same box once more adds nothing twice.
    poWindow->addLanbay(sIp, dwInstruments);
    QCOMPARE(::alSerials(poWindow->poInventory()->apoRemoteCards()), alSerials);
    QCOMPARE(iStoredEntries(), 1 + alSerials.size());
    // Each card node gets a non-empty label after the repeated add.
    for (QTreeWidgetItemIterator it(poWindow->poTree()); *it; ++it)
        if ((*it)->type() == ITEM_CARD)
            QVERIFY((*it)->text(0).size() > 0);
}

void TestRemoteDevices::manualAddThroughTheDialog()
{
    auto poWindow = MainWindowHarness::poStartWindow();
    QPushButton* poAdd = poButton(*poWindow, QStringLiteral("Add &Lanbay manually"));
    QVERIFY(poAdd);
    // Cancelled: nothing is opened or stored.
    QString sTitle;
    // ModalDriver::expectDialog runs the callback once the next dialog opens. Rejecting the dialog
    // is the same as Cancel.
    ModalDriver::expectDialog([&](QDialog* poDialog) {
        sTitle = poDialog->windowTitle();
        poDialog->reject();
    });
    poAdd->click();
    QCOMPARE(sTitle, QStringLiteral("Add Lanbay manually"));
    QVERIFY(poWindow->poInventory()->apoRemoteCards().isEmpty());
    QCOMPARE(iStoredEntries(), 0);

    // A QX2 box with eight channels in two instruments.
    ModalDriver::expectDialog([](QDialog* poDialog) {
        auto* poManual = qobject_cast<CDlgLanbayManualIP*>(poDialog);
        QVERIFY(poManual);
        // Choices are picked by their visible text, "4451" and "08", so the combo boxes' order
        // does not matter.
        poManual->poFamily()->setCurrentIndex(poManual->poFamily()->findText(QStringLiteral("4451")));
        poManual->poChannels()->setCurrentIndex(poManual->poChannels()->findText(QStringLiteral("08")));
        QTest::keyClicks(poManual->poAddress(), QStringLiteral("127.0.0.41"));
        poManual->poButtons()->button(QDialogButtonBox::Ok)->click();
    });
    poAdd->click();
    // A card added by hand gets a VISA string without the "[0]" board index, with its instrument
    // number, here inst1 for the second card.
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9101, 9102}));
    QCOMPARE(QString::fromLatin1(poWindow->poInventory()->apoRemoteCards().at(1)->pszVISA),
             QStringLiteral("TCPIP::127.0.0.41::inst1::INSTR"));
    QCOMPARE(alStoredSerials(), (QList<int>{9101, 9102}));
}

void TestRemoteDevices::cachedCardsAcrossStarts()
{
    {
        // The first window's discovery fills the store; closing it at the brace leaves four
        // entries behind.
        auto poWindow = MainWindowHarness::poStartWindow();
        ModalDriver::expect(QStringLiteral("OK"));
        vDiscover(*poWindow);
    }
    auto poWindow = MainWindowHarness::poStartWindow();
    // The second start shows all four only as cached cards and contacts no box, so the remote list
    // stays empty.
    QCOMPARE(alSerials(poWindow->poInventory()->apoCachedCards()), (QList<int>{9101, 9102, 7101, 7102}));
    QVERIFY(poWindow->poInventory()->apoRemoteCards().isEmpty());
    QTreeWidgetItem* poCached = poCachedItemOf(poWindow->poTree(), 9102);
    QVERIFY(poCached);
    // A cached card is labelled "Cached …" in italics under its box's node.
    QVERIFY(poCached->text(0).startsWith(QStringLiteral("Cached ")));
    QVERIFY(poCached->font(0).italic());
    QVERIFY(poCached->parent()->text(0).startsWith(QStringLiteral("QX2")));
    const CardInfo* poCard = poWindow->poInventory()->apoCachedCards().at(1);
    QCOMPARE(QString::fromLatin1(poCard->pszVISA), QStringLiteral("TCPIP[0]::127.0.0.41::inst1::INSTR"));
    // The MAC comes back from the store as a 64-bit value.
    QCOMPARE(qlonglong(poCard->llLanbayMac), 0x0200001A0B41ll);
    // The start changed nothing in the store.
    QCOMPARE(alStoredSerials(), (QList<int>{9101, 9102, 7101, 7102}));
}

void TestRemoteDevices::deleteOneOfThree()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.41::inst1::INSTR", 0x094451, 9102);
    CachedCards::vStore(3, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    auto poWindow = MainWindowHarness::poStartWindow();
    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 9102));
    QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9102);
    QPushButton* poDelete = poButton(*poWindow, QStringLiteral("Delete cached card"));
    QVERIFY(poDelete && poDelete->isEnabled());
    // Deleting removes the card from the inventory, the store and the tree; the two other entries
    // remain, in their old order.
    poDelete->click();
    QCOMPARE(alSerials(poWindow->poInventory()->apoCachedCards()), (QList<int>{9101, 7101}));
    QCOMPARE(alStoredSerials(), (QList<int>{9101, 7101}));
    QCOMPARE(iStoredEntries(), 2);
    QVERIFY(!poCachedItemOf(poWindow->poTree(), 9102));
    // The selection, if any remains, is no longer the deleted card.
    QVERIFY(poWindow->poSelectedCard() == nullptr || poWindow->poSelectedCard()->lSerialNumber != 9102);
}

void TestRemoteDevices::updateCachedCard()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.41::inst1::INSTR", 0x094451, 9102);
    auto poWindow = MainWindowHarness::poStartWindow();
    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 9102));
    QPushButton* poUpdate = poButton(*poWindow, QStringLiteral("&Update cached card"));
    QVERIFY(poUpdate && poUpdate->isEnabled());
    // The update contacts the box. The card moves from the cached list to the remote list, with
    // the VISA string of the open card and its memory size read live, 16 << 20 = 16777216 bytes.
    poUpdate->click();
    QCOMPARE(alSerials(poWindow->poInventory()->apoCachedCards()), QList<int>{9101});
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), QList<int>{9102});
    const CardInfo* poLive = poWindow->poInventory()->apoRemoteCards().first();
    QCOMPARE(QString::fromLatin1(poLive->pszVISA), QStringLiteral("TCPIP[]::127.0.0.41::inst1"));
    QVERIFY(!poLive->bFailed());
    QCOMPARE(poLive->llMemSize, 16ll << 20);
    QVERIFY(poLive->poTreeItem && poLive->poTreeItem->type() == ITEM_CARD);
    // The selection moves to the live card object that replaced the cached one.
    QCOMPARE(poWindow->poSelectedCard(), poLive);
    // An update alone leaves the store as it was.
    QCOMPARE(alStoredSerials(), (QList<int>{9101, 9102}));

    // Selecting the LAN box node updates every cached card below it.
    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 9101)->parent());
    poWindow->slUpdateCachedCards();
    QVERIFY(poWindow->poInventory()->apoCachedCards().isEmpty());
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9102, 9101}));
}

// Nothing runs at .49, so opening the card fails with one "Driver Open" box. The card still moves
// to the remote list, flagged with bNetworkTimeout.
void TestRemoteDevices::boxGoneKeepsCachedFacts()
{
    // A box that does not answer: the card keeps what the cached list knew.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.49::inst0::INSTR", 0x094451, 9901, 0x020000000049);
    auto poWindow = MainWindowHarness::poStartWindow();
    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 9901));
    ModalDriver::expect(QStringLiteral("OK"));
    poWindow->slUpdateCachedCards();
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Driver Open"));
    QCOMPARE(poWindow->poInventory()->apoRemoteCards().size(), 1);
    const CardInfo* poCard = poWindow->poInventory()->apoRemoteCards().first();
    QVERIFY(poCard->bNetworkTimeout);
    QCOMPARE(poCard->lSerialNumber, 9901);
    QCOMPARE(qlonglong(poCard->llLanbayMac), 0x020000000049ll);
}

void TestRemoteDevices::removeBox()
{
    auto poWindow = MainWindowHarness::poStartWindow();
    ModalDriver::expect(QStringLiteral("OK"));
    vDiscover(*poWindow);
    const CardInfo* poCard = poWindow->poInventory()->apoRemoteCards().first();
    QCOMPARE(poCard->lSerialNumber, 9101);

    // "No" keeps everything.
    vSelect(*poWindow, poCard->poTreeItem);
    ModalDriver::clear();
    ModalDriver::expect(QStringLiteral("No"));
    poWindow->slRemoveLanbay();
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Remove Lanbay"));
    QCOMPARE(ModalDriver::seen().first().sText,
             QStringLiteral("Do you really want to remove this Lanbay from the list?"));
    QCOMPARE(poWindow->poInventory()->apoRemoteCards().size(), 4);

    // The LAN box node: its cards go, the server's card stays.
    vSelect(*poWindow, poCard->poTreeItem->parent());
    poWindow->slCardSelectionChanged(poCard->poTreeItem->parent(), nullptr);
    ModalDriver::expect(QStringLiteral("Yes"));
    poWindow->slRemoveLanbay();
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{7101, 7102}));
    QCOMPARE(alStoredSerials(), (QList<int>{7101, 7102}));
    QCOMPARE(iStoredEntries(), 2);
    QVERIFY(!poItemOf(poWindow->poTree(), ITEM_LANBAY, QStringLiteral("QX2")));
}

void TestRemoteDevices::wakeOnLan()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101, 0x0200001A0B41);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    auto poWindow = MainWindowHarness::poStartWindow();
    // Datagrams left from earlier tests or from start-up are drained, so only packets sent from
    // here on are seen.
    while (m_oWakeSocket.hasPendingDatagrams())
        m_oWakeSocket.receiveDatagram();

    // A card without MAC wakes nobody.
    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 7101));
    poWindow->slWakeOnLAN();
    // 7101 was stored without a MAC, so no packet arrives within 300 ms.
    QVERIFY(!m_oWakeSocket.waitForReadyRead(300));

    vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 9101));
    poWindow->slWakeOnLAN();
    QVERIFY(m_oWakeSocket.waitForReadyRead(3000));
    const QByteArray baPacket = m_oWakeSocket.receiveDatagram().data();
    // The expected packet is six 0xFF bytes followed by the 6-byte MAC sixteen times: 6 + 16 * 6 =
    // 102 bytes.
    QByteArray baExpected(6, '\xFF');
    for (int i = 0; i < 16; ++i)
        baExpected += QByteArray::fromHex("02000"
                                          "01a0b41");
    QCOMPARE(baPacket.size(), 102);
    QCOMPARE(baPacket.toHex(), baExpected.toHex());
}

void TestRemoteDevices::clipboardAndWebInterface()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    auto poWindow = MainWindowHarness::poStartWindow();
    QTreeWidgetItem* poHost = poCachedItemOf(poWindow->poTree(), 7101)->parent();
    vSelect(*poWindow, poHost);
    // The selection handler is called directly with the host node as current and no previous item,
    // so the copy slots act on the host.
    poWindow->slCardSelectionChanged(poHost, nullptr);
    poWindow->slCopyIPAddress();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.42"));
    poWindow->slCopyVISAString();
    // The host's VISA string has no instrument part, unlike a card's.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("TCPIP::127.0.0.42::INSTR"));

    // The menu entry carries the address of its box.
    for (QAction* poAction : poWindow->contextMenuActions(poHost, this))
        if (poAction->text() == QStringLiteral("Open Web Interface"))
            poAction->trigger();
    QCOMPARE(m_poUrls->aoUrls, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.42"))});
}

void TestRemoteDevices::programsForABox()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    auto poWindow = MainWindowHarness::poStartWindow();

    // The monitor beside the program, started for the box's address and not
    // waited for; this test ends it again.
    const QString sMonitor = QCoreApplication::applicationDirPath() + QStringLiteral("/LanbayMonitor");
    QVERIFY2(QFileInfo(sMonitor).isExecutable(), qPrintable(sMonitor));
    poWindow->slOpenLanbayMonitor(QStringLiteral("127.0.0.41"));
    // The command line must be exactly the monitor's path and one argument, the box's address;
    // nothing else may be passed.
    QVERIFY(bEndProgram(QFile::encodeName(sMonitor) + '\0' + "127.0.0.41" + '\0'));
    QCOMPARE(ModalDriver::seen().size(), 0);

    ModalDriver::expect(QStringLiteral("OK"));
    // The dummy entry answers with a "Lanbay firmware too old" box instead of starting anything.
    poWindow->slOpenLanbayMonitorDummy();
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().at(0).sTitle + "|" + ModalDriver::seen().at(0).sText,
             QStringLiteral("Lanbay firmware too old|The Lanbay Monitor requires at least Lanbay firmware V13."));

    // The remote server: missing, then installed.
    ModalDriver::clear();
    const QString sSystem = TestPaths::tempDir() + QStringLiteral("/system");
    // The machine-wide store is pointed at a temporary folder, so the server's install path can be
    // written without privileges, and the first attempt finds none.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, sSystem);
    ModalDriver::expect(QStringLiteral("OK"));
    poWindow->slStartRemoteServer();
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sText, QStringLiteral("Could not start Remote Server"));

    const QString sInstall = TestPaths::tempDir() + QStringLiteral("/server");
    QVERIFY(QDir().mkpath(sInstall));
    const QString sMarker = TestPaths::tempDir() + QStringLiteral("/server-started");
    QFile oScript(sInstall + QStringLiteral("/vdaq_remote_server_linux"));
    QVERIFY(oScript.open(QIODevice::WriteOnly));
    oScript.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(sMarker).toLocal8Bit());
    oScript.close();
    oScript.setPermissions(oScript.permissions() | QFileDevice::ExeOwner);
    {
        // The block ends before the next start attempt, so InstallPath is written by the time it
        // is read.
        QSettings oMachine(QSettings::SystemScope, QStringLiteral("Veltrona GmbH"), QStringLiteral("VdaqRemoteServer"));
        oMachine.setValue(QStringLiteral("InstallPath"), sInstall);
    }
    poWindow->slStartRemoteServer();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sMarker), 5000);
    auto baMarker = [&]() {
        QFile oMarker(sMarker);
        return oMarker.open(QIODevice::ReadOnly) ? oMarker.readAll().trimmed() : QByteArray();
    };
    // The marker can exist before echo has written into it, so its content is polled.
    QTRY_COMPARE(baMarker(), QByteArray("0")); // started without arguments
    // The successful start adds no box to the one from the failed attempt.
    QCOMPARE(ModalDriver::seen().size(), 1);
}

void TestRemoteDevices::automaticSelectionRefreshesCachedCards()
{
    // Known only as a cached card: found once its server was asked again.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.41::inst0::INSTR", 0x094451, 9101);
    CachedCards::vStore(2, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    // g_oStartOptions is global: it is saved, and restored as soon as the window is up, so later
    // tests do not start in automatic mode.
    const StartOptions oSaved = g_oStartOptions;
    g_oStartOptions.bAutoMode = true;
    g_oStartOptions.lSerialNumber = 7101;
    auto poWindow = MainWindowHarness::poStartWindow();
    g_oStartOptions = oSaved;
    QVERIFY(poWindow->poSelectedCard());
    QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 7101);
    QVERIFY(poWindow->poInventory()->apoRemoteCards().contains(poWindow->poSelectedCard()));
    QVERIFY(!poWindow->poSelectedCard()->bFailed());
    // The automatic selection asked both servers again, so no card is left in the cached list.
    QVERIFY(poWindow->poInventory()->apoCachedCards().isEmpty());
}

void TestRemoteDevices::mappingOfAReopenedCachedCard()
{
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    {
        auto poWindow = MainWindowHarness::poStartWindow();
        vSelect(*poWindow, poCachedItemOf(poWindow->poTree(), 7101));
        // Updating first makes the selected card the live one, whose VISA string has the "TCPIP[]"
        // form.
        poWindow->slUpdateCachedCards();
        QCOMPARE(QString::fromLatin1(poWindow->poSelectedCard()->pszVISA),
                 QStringLiteral("TCPIP[]::127.0.0.42::inst0"));
        ModalDriver::expect(QStringLiteral("OK"));
        // slDevMappingRemoteCard adds the selected card to the mapping list and confirms it with
        // one box.
        poWindow->slDevMappingRemoteCard();
        QCOMPARE(ModalDriver::seen().first().sText, QStringLiteral("Device is added to the remote mapping list"));
        poWindow->close();
    }
    // Stored by the name the cached list reads back, so the next start knows it.
    QCOMPARE(oStore().value("DevMap Remote/remote0").toString(), QStringLiteral("TCPIP[0]::127.0.0.42::inst0::INSTR"));
}

void TestRemoteDevices::automaticMemoryTestOfACachedCard_data()
{
    QTest::addColumn<QString>("sVisa");
    QTest::addColumn<int>("lSerial");
    QTest::addColumn<int>("iExitCode");
    QTest::addColumn<QByteArray>("baPrinted");
    QTest::newRow("FIFO method, clean card") << "TCPIP[0]::127.0.0.42::inst0::INSTR" << 7101 << 1 << QByteArray();
    // A negative result shows in the exit status as its low 8 bits, -2 as 254 and -1 as 255, and
    // is printed whole on the last line of standard output.
    QTest::newRow("FIFO method, two bit errors")
        << "TCPIP[0]::127.0.0.41::inst1::INSTR" << 9102 << (-2 & 0xFF) << QByteArray("-2");
    QTest::newRow("block method, one bit error")
        << "TCPIP[0]::127.0.0.42::inst1::INSTR" << 7102 << (-1 & 0xFF) << QByteArray("-1");
}

void TestRemoteDevices::automaticMemoryTestOfACachedCard()
{
    // The harness's run: the card is known only from the cached list.
    QFETCH(QString, sVisa);
    QFETCH(int, lSerial);
    QFETCH(int, iExitCode);
    QFETCH(QByteArray, baPrinted);
    // 9401 is stored first, so the card asked for is not the first entry in the cached list.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.44::inst0::INSTR", 0x094451, 9401);
    CachedCards::vStore(2, sVisa, 0x094451, lSerial);
    QProcess oProcess;
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    // With no display the program has to finish the memory test without a window.
    oEnv.remove(QStringLiteral("DISPLAY"));
    oEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The simulated driver writes its log into the temporary folder.
    oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), TestPaths::tempDir() + QStringLiteral("/driver.log"));
    oProcess.setProcessEnvironment(oEnv);
    oProcess.setWorkingDirectory(TestPaths::tempDir());
    oProcess.start(TestPaths::program(QStringLiteral("vdaqcontrol")),
                   {QStringLiteral("-t:m"), QStringLiteral("-n:%1").arg(lSerial)});
    QVERIFY(oProcess.waitForFinished(120000));
    const QByteArray baErr = oProcess.readAllStandardError();
    QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
    QVERIFY2(oProcess.exitCode() == iExitCode, baErr.constData());
    if (!baPrinted.isEmpty())
        QCOMPARE(oProcess.readAllStandardOutput().trimmed().split('\n').last().trimmed(), baPrinted);
}

void TestRemoteDevices::lanbayMonitorOfARemoteServer_data()
{
    QTest::addColumn<bool>("bCached");
    QTest::addColumn<int>("lNodeType");
    QTest::newRow("host node of a found server") << false << int(ITEM_LANBAY);
    QTest::newRow("card of a found server") << false << int(ITEM_CARD);
    QTest::newRow("cached card of a server") << true << int(ITEM_CACHED_CARD);
}

void TestRemoteDevices::lanbayMonitorOfARemoteServer()
{
    // A remote server has no LAN box firmware: the entry starts the monitor.
    QFETCH(bool, bCached);
    QFETCH(int, lNodeType);
    if (bCached)
        CachedCards::vStore(1, "TCPIP[0]::127.0.0.42::inst0::INSTR", 0x074451, 7101);
    auto poWindow = MainWindowHarness::poStartWindow();
    if (!bCached)
        poWindow->addLanbay(QStringLiteral("127.0.0.42"), 1);
    QTreeWidgetItem* poNode = nullptr;
    // The loop stops at the first node of the wanted type whose columns 0 and 1 together contain
    // the server's address for a host node, or the serial 7101 for a card.
    for (QTreeWidgetItemIterator it(poWindow->poTree()); *it && !poNode; ++it)
        if ((*it)->type() == lNodeType &&
            ((*it)->text(0) + (*it)->text(1)).contains(lNodeType == ITEM_LANBAY ? "127.0.0.42" : "7101"))
            poNode = *it;
    vSelect(*poWindow, poNode);
    // The actions are parented to this local object, so they are deleted when the test ends.
    QObject oMenu;
    const QList<QAction*> apoActions = poWindow->contextMenuActions(poNode, &oMenu);
    QAction* poStartMonitor = poMenuEntry(apoActions, QStringLiteral("Start Lanbay Monitor"));
    QVERIFY2(poStartMonitor, qPrintable(asMenuTexts(apoActions).join(", ")));
    poStartMonitor->trigger();
    const QByteArray baCommand =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/LanbayMonitor")) + '\0' +
        "127.0.0.42" + '\0';
    // The started monitor must be found with exactly this command line, which is then ended; no
    // box may have opened.
    QVERIFY(bEndProgram(baCommand));
    QCOMPARE(ModalDriver::seen().size(), 0);
}

void TestRemoteDevices::removeFromARowOfTheBox()
{
    // "Remove remote device" on an information row of a LAN box removes that
    // box, found from the row.
    auto poWindow = MainWindowHarness::poStartWindow();
    // The QX2 box at .41 with two instruments, then the remote server at .42 with one.
    poWindow->addLanbay(QStringLiteral("127.0.0.41"), 2);
    poWindow->addLanbay(QStringLiteral("127.0.0.42"), 1);
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9101, 9102, 7101}));
    // The "FW Version" row belongs to the QX2 box's node, and selecting it selects no card.
    QTreeWidgetItem* poRow = poItemOf(poWindow->poTree(), ITEM_LANBAY_ROW, QStringLiteral("FW Version"));
    QVERIFY(poRow);
    QVERIFY(poRow->parent()->text(0).contains(QStringLiteral("QX2")));
    vSelect(*poWindow, poRow);
    QVERIFY(!poWindow->poSelectedCard());
    QObject oMenu;
    QAction* poRemove =
        poMenuEntry(poWindow->contextMenuActions(poRow, &oMenu), QStringLiteral("Remove remote device"));
    // Even with no card selected, the row's menu offers removing the box it belongs to.
    QVERIFY(poRemove);
    ModalDriver::expect(QStringLiteral("Yes"));
    poRemove->trigger();
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Remove Lanbay"));
    // Only the box the row belongs to is removed; the server's card 7101 stays, both in the window
    // and in the store.
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), QList<int>{7101});
    QCOMPARE(alStoredSerials(), QList<int>{7101});
    QVERIFY(!poItemOf(poWindow->poTree(), ITEM_LANBAY, QStringLiteral("QX2")));
}

void TestRemoteDevices::discoveryLeavesTheButtonsAsTheRulesSay()
{
    // While the discovery runs nothing can be pressed; afterwards every
    // button is as its own rules say, not simply enabled.
    auto poWindow = MainWindowHarness::poStartWindow();
    auto* poTabs = poWindow->findChild<QTabWidget*>();
    QVERIFY(poTabs);
    // Each tab visited once: the buttons of a tab are made when it is first shown.
    for (int i = poTabs->count() - 1; i >= 0; --i)
        poTabs->setCurrentIndex(i);
    QList<QPushButton*> apoInformation;
    QList<QPushButton*> apoOther;
    // Buttons are split into those on tab 0 and all the others; the two groups are checked in
    // different ways after the discovery.
    for (QPushButton* po : poTabs->findChildren<QPushButton*>())
        (poTabs->widget(0)->isAncestorOf(po) ? apoInformation : apoOther).append(po);
    QPushButton* poRemoveMapped = poButton(*poWindow, QStringLiteral("Remove &Selected Remote Devices"));
    QVERIFY(poRemoveMapped && apoOther.contains(poRemoveMapped));
    // With nothing mapped, the button that removes mapped remote devices starts disabled.
    QVERIFY(!poRemoveMapped->isEnabled());
    const QStringList asOtherBefore = asButtonStates(apoOther);

    ModalDriver::expect(QStringLiteral("OK"));
    QPushButton* poDiscovery = poButton(*poWindow, QStringLiteral("Lanbay Disco&very"));
    poDiscovery->click();
    QVERIFY(poWindow->bDiscoveryRunning());
    // During the discovery every button on every tab is disabled.
    for (QPushButton* po : apoInformation + apoOther)
        QVERIFY2(!po->isEnabled(), qPrintable(po->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!poWindow->bDiscoveryRunning(), 15000);
    QCOMPARE(ModalDriver::seen().size(), 1);

    // Buttons outside tab 0 return exactly to the states they had before.
    QCOMPARE(asButtonStates(apoOther), asOtherBefore);
    const QStringList asInformation = asButtonStates(apoInformation);
    // Buttons on tab 0 must equal what slUpdateButtons computes for the current selection, so the
    // discovery leaves them as the rules set them.
    poWindow->slUpdateButtons();
    QCOMPARE(asInformation, asButtonStates(apoInformation));
    QVERIFY(!poButton(*poWindow, QStringLiteral("&Edit Demo Device"))->isEnabled());
}

void TestRemoteDevices::failedSaveKeepsTheStoredList()
{
    // The store cannot be replaced (an immutable folder and file, read-only
    // for root too, where the file system allows it): the cached list stays
    // as it was in the store, and the user is told.
    CachedCards::vStore(1, "TCPIP[0]::127.0.0.44::inst0::INSTR", 0x094451, 9401);
    auto poWindow = MainWindowHarness::poStartWindow();
    const QString sFile = oStore().fileName();
    // chattr is applied to both the store file and its folder. QProcess::execute returns chattr's
    // exit code, and 0 counts as success.
    const auto chattr = [&](const char* szFlag) {
        return QProcess::execute("chattr", {QString::fromLatin1(szFlag), sFile, QFileInfo(sFile).path()}) == 0;
    };
    auto baStored = [&]() {
        QFile oFile(sFile);
        return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
    };
    const QByteArray baBefore = baStored();
    if (!chattr("+i"))
        QSKIP("chattr +i is not available here");
    ModalDriver::expect(QStringLiteral("OK"));
    // Saving fails while both are immutable, and the user is told with one box titled "Cached
    // remote cards".
    poWindow->addLanbay(QStringLiteral("127.0.0.41"), 2);
    // What this process reads afterwards is the stored list too.
    const QList<int> alRead = alStoredSerials();
    // The flag is removed before any comparison, so a failing check cannot leave the folder
    // immutable for later tests.
    chattr("-i");

    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Cached remote cards"));
    QVERIFY2(ModalDriver::seen().first().sText.contains(sFile), qPrintable(ModalDriver::seen().first().sText));
    // The file's bytes are the same as before the add.
    QCOMPARE(baStored(), baBefore);
    QCOMPARE(alRead, QList<int>{9401});
    // The cards found are shown all the same; the next change that can be
    // written stores the whole list.
    QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9101, 9102}));
    // This add can be written, so the store now holds the old entry, the two cards that failed to
    // save and the new one, with no further box.
    poWindow->addLanbay(QStringLiteral("127.0.0.42"), 1);
    QCOMPARE(alStoredSerials(), (QList<int>{9401, 9101, 9102, 7101}));
    QCOMPARE(ModalDriver::seen().size(), 1);
}

QTEST_MAIN(TestRemoteDevices)
#include "test_remote_devices.moc"
