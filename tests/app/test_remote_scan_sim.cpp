#include "ModalDriver.h"
#include "RecordingInventoryUi.h"
#include "TestPaths.h"

#include "common/LanbayMonitor.h"

#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/driver/VdaqLibrary.h"

#include <QProcess>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

QStringList asChildTexts(QTreeWidgetItem* poParent)
{
    QStringList asTexts;
    for (int l = 0; l < poParent->childCount(); ++l)
        asTexts << poParent->child(l)->text(0) + QStringLiteral(" | ") + poParent->child(l)->text(1);
    return asTexts;
}

} // namespace

// Remote cards served by simulated LAN boxes: the remote scan, its warnings
// and the host nodes of the tree.
class TestRemoteScanSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void remoteScanAndTree();
    void remoteStarhubProbedWhileOpen();
    void readOffTheWindowThread();

private:
    std::vector<std::unique_ptr<QProcess>> m_apoBoxes;
};

void TestRemoteScanSim::initTestCase()
{
    const QString sScenario = TestPaths::sourceDir() + QStringLiteral("/tests/app/data/remote_scenario.json");
    for (const char* pszBox : {"lab", "server"}) {
        auto poBox = std::make_unique<QProcess>();
        poBox->setProcessChannelMode(QProcess::MergedChannels);
        poBox->start(TestPaths::program(QStringLiteral("vdaq-simbox")),
                     {QStringLiteral("-s"), sScenario, QStringLiteral("-b"), QString::fromLatin1(pszBox)});
        QVERIFY2(poBox->waitForStarted(5000), pszBox);
        QByteArray baOut;
        while (!baOut.contains("ready") && poBox->waitForReadyRead(5000))
            baOut += poBox->readAll();
        QVERIFY2(baOut.contains("ready"), baOut.constData());
        m_apoBoxes.push_back(std::move(poBox));
    }
    // One local star-hub too: a probe of remote hubs with their cards closed
    // would read its members instead.
    qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sScenario));
    QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false),
             uint32_t(VDAQ_BIND_OK));
}

void TestRemoteScanSim::cleanupTestCase()
{
    vUnbindVdaqLibrary();
    for (auto& poBox : m_apoBoxes) {
        poBox->terminate();
        if (!poBox->waitForFinished(3000))
            poBox->kill();
    }
}

void TestRemoteScanSim::remoteScanAndTree()
{
    QTreeWidget oTree;
    oTree.setColumnCount(2);
    WidgetInventoryUi oUi(&oTree);
    CardInventory oInventory(oUi, false);
    const QString sSilent = QStringLiteral("TCPIP[0]::127.0.0.179::inst0::INSTR"); // no box there
    ModalDriver::clear();
    ModalDriver::expect(QStringLiteral("OK"));
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::127.0.0.171::inst0::INSTR", "TCPIP[0]::127.0.0.171::inst1::INSTR",
                                         "TCPIP[0]::127.0.0.171::inst7::INSTR", "TCPIP[0]::127.0.0.172::inst0::INSTR",
                                         sSilent});

    const QList<CardInfo*>& apoRemote = oInventory.apoRemoteCards();
    // inst7 names no card of the box: no record.
    QCOMPARE(apoRemote.size(), 4);
    QCOMPARE(apoRemote[0]->lSerialNumber, 611);
    QCOMPARE(apoRemote[0]->lLanbaySerialNumber, 4242);
    QCOMPARE(QByteArray(apoRemote[0]->pszLanbayGroup), QByteArray("127.0.0.171"));
    QCOMPARE(apoRemote[1]->lInstance, 1u);
    QVERIFY(!apoRemote[0]->bHasStatusMark());
    CardInfo* poSilent = apoRemote.last();
    QVERIFY(poSilent->bNetworkTimeout);
    QTRY_VERIFY(!ModalDriver::seen().isEmpty());
    QCOMPARE(ModalDriver::seen().last().sTitle, QStringLiteral("Driver Open"));
    QVERIFY(ModalDriver::seen().last().sText.startsWith(QStringLiteral("Open of card with handle ") + sSilent));
    QVERIFY(ModalDriver::seen().last().sText.endsWith(QStringLiteral("the LAN LED on Lanbayes is green")));

    InfoTreeBuilder oBuilder(oUi, false);
    oBuilder.update(&oTree, oInventory);
    QTreeWidgetItem* poRoot = InfoTreeBuilder::poRoot(&oTree, ITEM_REMOTE_ROOT);
    QVERIFY(!poRoot->isHidden());
    QVERIFY(InfoTreeBuilder::poRoot(&oTree, ITEM_LOCAL_ROOT)->isHidden());
    const QStringList asHosts = asChildTexts(poRoot);
    QCOMPARE(asHosts.value(0), QStringLiteral("QX2.4451-02 | sn 04242"));
    QCOMPARE(asHosts.value(1), QStringLiteral("127.0.0.172 | "));
    QCOMPARE(asHosts.last(), QStringLiteral("127.0.0.179 | "));
    QTreeWidgetItem* poBox = poRoot->child(0);
    QCOMPARE(poBox->child(1)->text(0), QStringLiteral("FW Version"));
    QCOMPARE(poBox->child(1)->text(1), QStringLiteral("15"));
    // Both box cards sit below the box, in the group of the first one's hub.
    for (int l = 0; l < 2; ++l) {
        QTreeWidgetItem* poNode = apoRemote[l]->poTreeItem;
        QCOMPARE(poNode->text(0), QStringLiteral("Remote Eon.4451-x4 sn %1").arg(611 + l, 5, 10, QLatin1Char('0')));
        QCOMPARE(poNode->parent()->parent(), poBox);
    }
    QCOMPARE(asChildTexts(poRoot->child(1)), QStringList{"Remote Cyr.4451-x8 sn 00613 | sn 613"});
    QTreeWidgetItem* poSilentNode = poSilent->poTreeItem;
    QVERIFY(poSilentNode);
    QCOMPARE(poSilentNode->text(1), QStringLiteral("open failed: network timeout"));
    QCOMPARE(asChildTexts(poSilentNode), QStringList{"network timeout | "});
    QCOMPARE(apoRemote[0]->poTreeItem->child(apoRemote[0]->poTreeItem->childCount() - 1)->text(0),
             QStringLiteral("Physical Location"));
}

void TestRemoteScanSim::remoteStarhubProbedWhileOpen()
{
    RecordingInventoryUi oUi;
    CardInventory oInventory(oUi, false);
    oInventory.reloadDriver();
    QCOMPARE(oInventory.apoLocalCards().size(), 1);
    QCOMPARE(oInventory.apoLocalCards()[0]->lStarhubConnector[0], 4);
    // A box added after a first one: its members count from its own first card.
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::127.0.0.172::inst0::INSTR"});
    oInventory.reloadDriverForDiscovery({"TCPIP[0]::127.0.0.171::inst0::INSTR", "TCPIP[0]::127.0.0.171::inst1::INSTR"});
    const CardInfo& oHub = *oInventory.apoRemoteCards().at(1);
    QVERIFY(oHub.bStarhub);
    QCOMPARE(oHub.lStarhubError, 0);
    QCOMPARE(oHub.lStarhubSize, 2);
    QCOMPARE(oHub.lStarhubMember[0], 1);
    QCOMPARE(oHub.lStarhubMember[1], 2);
    QCOMPARE(oHub.lStarhubConnector[0], 2);
    QCOMPARE(oHub.lStarhubConnector[1], 3);

    // With the cards closed a probe is refused and changes nothing.
    QCOMPARE(oInventory.updateRemoteSync(), CardInventory::ERR_REMOTE_CARDS_CLOSED);
    QCOMPARE(oHub.lStarhubSize, 2);
    QCOMPARE(oHub.lStarhubConnector[0], 2);

    // The tree groups the box's cards under their hub.
    QTreeWidget oTree;
    oTree.setColumnCount(2);
    InfoTreeBuilder(oUi, false).update(&oTree, oInventory);
    QTreeWidgetItem* poBox = InfoTreeBuilder::poRoot(&oTree, ITEM_REMOTE_ROOT)->child(1);
    QTreeWidgetItem* poGroup = poBox->child(poBox->childCount() - 1);
    QCOMPARE(poGroup->type(), int(ITEM_STARHUB_GROUP));
    QCOMPARE(asChildTexts(poGroup),
             (QStringList{"Remote Eon.4451-x4 sn 00611 | sn 611", "Remote Eon.4451-x4 sn 00612 | sn 612"}));
}

// The remote read in three parts (the discovery reads on the thread pool):
// the same records as the scan in one, no other scan while it runs, and a
// read that is dropped or stopped leaves no card open at its box.
void TestRemoteScanSim::readOffTheWindowThread()
{
    const QStringList asNames{"TCPIP[0]::127.0.0.172::inst0::INSTR", "TCPIP[0]::127.0.0.171::inst0::INSTR",
                              "TCPIP[0]::127.0.0.171::inst1::INSTR"};
    const auto asRecords = [](const CardInventory& oInventory) {
        QStringList as;
        for (const CardInfo* po : oInventory.apoRemoteCards())
            as << QStringLiteral("%1 %2 sn %3 hub %4/%5/%6")
                      .arg(QLatin1String(po->pszVISA))
                      .arg(po->lCardType, 0, 16)
                      .arg(po->lSerialNumber)
                      .arg(po->lStarhubSize)
                      .arg(po->lStarhubMember[0])
                      .arg(po->lStarhubMember[1]);
        return as;
    };
    RecordingInventoryUi oUi;
    CardInventory oAtOnce(oUi, false);
    QCOMPARE(oAtOnce.reloadDriverForDiscovery(asNames), 0u);
    QCOMPARE(oAtOnce.apoRemoteCards().size(), 3);

    CardInventory oInventory(oUi, false);
    int32_t lBuild = 0;
    QCOMPARE(oInventory.dwBeginRemoteRead(&lBuild), 0u);
    QVERIFY(lBuild > 0);
    // Until the read ends no other scan may change the lists.
    QCOMPARE(oInventory.dwBeginRemoteRead(&lBuild), CardInventory::ERR_SCAN_RUNNING);
    QCOMPARE(oInventory.reloadDriver(), CardInventory::ERR_SCAN_RUNNING);
    CardInventory::RemoteRead aoRead = CardInventory::aoReadRemote(asNames, lBuild);
    QCOMPARE(aoRead.size(), 3);
    QVERIFY(oInventory.apoRemoteCards().isEmpty());
    QCOMPARE(oInventory.dwEndRemoteRead(aoRead), 0u);
    QCOMPARE(asRecords(oInventory), asRecords(oAtOnce));
    QVERIFY(aoRead.isEmpty());

    // A read told to stop reads no further card; one that is dropped closes
    // what it opened: the cards can be opened again at once.
    const std::atomic<bool> bStop{true};
    QVERIFY(CardInventory::aoReadRemote(asNames, lBuild, &bStop).isEmpty());
    aoRead = CardInventory::aoReadRemote(asNames, lBuild);
    QCOMPARE(aoRead.size(), 3);
    for (const CardInventory::RemoteCard& oCard : aoRead)
        QVERIFY2(oCard.hCard, qPrintable(oCard.sName));
    const auto lBoxState = [](const char* pszAddress) {
        char szName[LanbayMonitor::NAME_SIZE] = {};
        int32_t lState = -1;
        LanbayMonitor::dwGetLanbayState(pszAddress, 2000, szName, &lState);
        return lState;
    };
    QCOMPARE(lBoxState("127.0.0.171"), int32_t(LanbayMonitor::STATE_USED_HERE));
    CardInventory::vDropRemoteRead(aoRead);
    QVERIFY(aoRead.isEmpty());
    QCOMPARE(lBoxState("127.0.0.171"), int32_t(LanbayMonitor::STATE_FREE));
    QCOMPARE(lBoxState("127.0.0.172"), int32_t(LanbayMonitor::STATE_FREE));
}

QTEST_MAIN(TestRemoteScanSim)
#include "test_remote_scan_sim.moc"
