#include "DriverCallCounter.h"
#include "ModalDriver.h"
#include "RecordingInventoryUi.h"
#include "TestPaths.h"

#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/driver/VdaqLibrary.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

QTreeWidgetItem* poChild(QTreeWidgetItem* poParent, const QString& sText)
{
    for (int l = 0; l < poParent->childCount(); ++l)
        if (poParent->child(l)->text(0) == sText)
            return poParent->child(l);
    return nullptr;
}

QStringList asChildTexts(QTreeWidgetItem* poParent)
{
    QStringList asTexts;
    for (int l = 0; l < poParent->childCount(); ++l)
        asTexts << poParent->child(l)->text(0) + QStringLiteral(" | ") + poParent->child(l)->text(1);
    return asTexts;
}

CardInfo* poRemoteCard(const char* pszHost, int32_t lSerial, int32_t lLanbayType)
{
    CardInfo* poCard = new CardInfo();
    poCard->bRemote = true;
    poCard->lCardType = 0x96631;
    poCard->lSerialNumber = lSerial;
    poCard->lLanbayType = lLanbayType;
    poCard->lLanbaySerialNumber = 321;
    vSetCardText(poCard->pszLanbayGroup, pszHost);
    return poCard;
}

} // namespace

// The information tree on the simulated driver: scan, build, rebuild.
class TestInfoTreeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scenarioTree();
    void rebuildKeepsCurrentItem();
    void rebuildMakesNoDriverCall();
    void buildInSteps();
    void cachedCards();
    void progressDialog_data();
    void progressDialog();

private:
    QTreeWidget m_oTree;
    std::unique_ptr<WidgetInventoryUi> m_poUi;
    std::unique_ptr<CardInventory> m_poInventory;
};

void TestInfoTreeWidget::initTestCase()
{
    qputenv("VDAQ_SIM_SCENARIO",
            QFile::encodeName(TestPaths::sourceDir() + QStringLiteral("/tests/app/data/tree_scenario.json")));
    QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false),
             uint32_t(VDAQ_BIND_OK));
    m_oTree.setColumnCount(2);
    m_oTree.resize(700, 900);
    m_oTree.show();
    m_poUi = std::make_unique<WidgetInventoryUi>(&m_oTree);
    m_poInventory = std::make_unique<CardInventory>(*m_poUi, false);

    // The card with an unknown open error warns once.
    ModalDriver::clear();
    ModalDriver::expect(QStringLiteral("OK"));
    m_poInventory->reloadDriver();
    QTRY_COMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("Driver Open"));
    QVERIFY(ModalDriver::seen()[0].sText.startsWith(
        QStringLiteral("Open of card Ark.3122 sn 01004 with handle /dev/vdaq3 failed with error:\nPLL not locked")));
}

void TestInfoTreeWidget::cleanupTestCase()
{
    m_poInventory.reset();
    vUnbindVdaqLibrary();
}

void TestInfoTreeWidget::scenarioTree()
{
    InfoTreeBuilder oBuilder(*m_poUi, false);
    oBuilder.update(&m_oTree, *m_poInventory);
    oBuilder.updateCachedCards(&m_oTree, m_poInventory->apoCachedCards());

    QTreeWidgetItem* poLocal = InfoTreeBuilder::poRoot(&m_oTree, ITEM_LOCAL_ROOT);
    QTreeWidgetItem* poRemote = InfoTreeBuilder::poRoot(&m_oTree, ITEM_REMOTE_ROOT);
    QVERIFY(poLocal && poRemote);
    QVERIFY(!poLocal->isHidden());
    QVERIFY(poRemote->isHidden()); // no remote card
    QCOMPARE(asChildTexts(poLocal),
             (QStringList{"Sync Group | sync0", "Cyr.4451-x8 sn 01003 | used by other application",
                          "Ark.3122 sn 01004 | open failed: PLL not locked", "Demo QX2.4451-02 | sn 00777"}));

    QTreeWidgetItem* poGroup = poLocal->child(0);
    QCOMPARE(poGroup->type(), int(ITEM_STARHUB_GROUP));
    QCOMPARE(asChildTexts(poGroup), (QStringList{"Cyr.4451-x8 sn 01001 | sn 1001", "Eon.4451-x4 sn 01002 | sn 1002"}));
    QTreeWidgetItem* poHub = poGroup->child(0);
    QCOMPARE(poHub->type(), int(ITEM_CARD));
    QCOMPARE(poChild(poHub, "handle name")->text(1), QStringLiteral("/dev/vdaq0"));
    QCOMPARE(poChild(poHub, "handle name")->toolTip(1),
             QStringLiteral("Use this string for vdaq_hOpen() to open the card."));
    QCOMPARE(poChild(poHub, "on-board Memory")->text(1), QStringLiteral("4096 MByte"));
    QVERIFY(poChild(poHub, "Star-Hub 2 Cards"));
    QVERIFY(poChild(poHub, "Firmware versions"));
    QVERIFY(poChild(poHub, "Physical Location"));

    QCOMPARE(asChildTexts(poLocal->child(1)), QStringList{"used by other application | "});
    QCOMPARE(asChildTexts(poLocal->child(2)), QStringList{"Error | PLL not locked"});

    QTreeWidgetItem* poBox = poLocal->child(3);
    QCOMPARE(poBox->type(), int(ITEM_LANBAY));
    QCOMPARE(poBox->child(0)->type(), int(ITEM_LANBAY_ROW));
    QTreeWidgetItem* poDemo = poChild(poBox, "Demo Eon.4451-x4 sn 01005");
    QVERIFY(poDemo);

    // Every record knows its node.
    for (CardInfo* poCard : m_poInventory->apoLocalCards()) {
        QVERIFY(poCard->poTreeItem);
        QCOMPARE(poCard->poTreeItem->type(), int(ITEM_CARD));
        QVERIFY(poCard->poTreeItem->text(0).endsWith(QString::number(poCard->lSerialNumber)));
    }

    const QByteArray baShot = qgetenv("VDAQ_INVENTORY_SCREENSHOT");
    if (!baShot.isEmpty()) {
        // As built, then with every node open.
        const QString sShot = QFile::decodeName(baShot);
        m_oTree.resizeColumnToContents(0);
        QTest::qWait(100);
        QVERIFY(m_oTree.grab().save(sShot + QStringLiteral("-built.png")));
        m_oTree.expandAll();
        m_oTree.resizeColumnToContents(0);
        QTest::qWait(100);
        QVERIFY(m_oTree.grab().save(sShot + QStringLiteral("-expanded.png")));
        m_oTree.scrollToItem(poChild(poHub, "Firmware versions"), QAbstractItemView::PositionAtTop);
        QTest::qWait(100);
        QVERIFY(m_oTree.grab().save(sShot + QStringLiteral("-firmware.png")));
    }
}

void TestInfoTreeWidget::rebuildKeepsCurrentItem()
{
    InfoTreeBuilder oBuilder(*m_poUi, false);
    oBuilder.update(&m_oTree, *m_poInventory);
    CardInfo* poCard = m_poInventory->apoLocalCards().at(1);
    QTreeWidgetItem* poRow = poChild(poCard->poTreeItem, "on-board Memory");
    QVERIFY(poRow);
    m_oTree.setCurrentItem(poRow);

    oBuilder.update(&m_oTree, *m_poInventory);
    QTreeWidgetItem* poCurrent = m_oTree.currentItem();
    QVERIFY(poCurrent);
    QCOMPARE(poCurrent->text(0), QStringLiteral("on-board Memory"));
    QCOMPARE(poCurrent->parent(), poCard->poTreeItem);

    // A current item whose texts are gone leaves no current item behind.
    QTreeWidgetItem* poGone = new QTreeWidgetItem(&m_oTree, QStringList{"vanished"});
    m_oTree.setCurrentItem(poGone);
    oBuilder.update(&m_oTree, *m_poInventory);
    QVERIFY(!m_oTree.currentItem() || m_oTree.currentItem()->text(0) != QStringLiteral("vanished"));
}

void TestInfoTreeWidget::rebuildMakesNoDriverCall()
{
    RecordingInventoryUi oUi;
    InfoTreeBuilder oBuilder(oUi, false);
    DriverCallCounter oCounter;
    // The counter sees a scan's calls ...
    CardInventory oInventory(oUi, true);
    oInventory.reloadDriver();
    QVERIFY(DriverCallCounter::lCalls() > 0);
    // ... and none of the tree's.
    DriverCallCounter::vReset();
    oBuilder.update(&m_oTree, oInventory);
    oBuilder.updateCachedCards(&m_oTree, oInventory.apoCachedCards());
    oBuilder.update(&m_oTree, *m_poInventory);
    QCOMPARE(DriverCallCounter::lCalls(), 0);
    QCOMPARE(oUi.aoProgress.size(), 3); // the scan, then two builds
    QCOMPARE(oUi.aoProgress.last().sLabel, QStringLiteral("Updating card info..."));
    QCOMPARE(oUi.aoProgress.last().sTitle, QStringLiteral("Updating"));
    QVERIFY(!oUi.bProgressOpen);
}

namespace {

// Every node's texts, type and whether it is open and shown, depth first.
QStringList asTreeDump(QTreeWidget& oTree)
{
    QStringList asDump;
    for (QTreeWidgetItemIterator it(&oTree); *it; ++it) {
        int lDepth = 0;
        for (QTreeWidgetItem* po = (*it)->parent(); po; po = po->parent())
            ++lDepth;
        asDump << QStringLiteral("%1%2 | %3 | type %4%5%6")
                      .arg(QString(lDepth * 2, QLatin1Char(' ')), (*it)->text(0), (*it)->text(1))
                      .arg((*it)->type())
                      .arg((*it)->isExpanded() ? QStringLiteral(" open") : QString())
                      .arg((*it)->isHidden() ? QStringLiteral(" hidden") : QString());
    }
    return asDump;
}

} // namespace

void TestInfoTreeWidget::buildInSteps()
{
    InfoTreeBuilder oBuilder(*m_poUi, false);
    const InfoTreeBuilder::Rows aoRows =
        InfoTreeBuilder::aoRows(m_poInventory->apoLocalCards(), m_poInventory->apoRemoteCards());
    oBuilder.update(&m_oTree, aoRows);
    const QStringList asAtOnce = asTreeDump(m_oTree);
    QVERIFY(asAtOnce.size() > 20);

    // A budget of nothing makes one card or box per step; the tree stays
    // empty until a last step puts every item in, as the build at once
    // does, with each record's node set.
    int32_t lBuild = oBuilder.lBegin(&m_oTree, aoRows);
    QCOMPARE(m_oTree.topLevelItemCount(), 0);
    int lSteps = 1;
    while (oBuilder.eStep(lBuild, 0) == InfoTreeBuilder::Step::More) {
        QCOMPARE(m_oTree.topLevelItemCount(), 0);
        ++lSteps;
    }
    QCOMPARE(lSteps, int(aoRows[0].aoChildren.size() + aoRows[1].aoChildren.size()) + 1);
    QCOMPARE(asTreeDump(m_oTree), asAtOnce);
    QVERIFY(!oBuilder.bBuilding());
    for (CardInfo* poCard : m_poInventory->apoLocalCards())
        QCOMPARE(poCard->poTreeItem->treeWidget(), &m_oTree);
    QCOMPARE(oBuilder.eStep(lBuild, 0), InfoTreeBuilder::Step::Dropped);

    // A newer build, or a build at once, drops the steps of the older one:
    // its items never reach the tree.
    lBuild = oBuilder.lBegin(&m_oTree, aoRows);
    QCOMPARE(oBuilder.eStep(lBuild, 0), InfoTreeBuilder::Step::More);
    const int32_t lNewer = oBuilder.lBegin(&m_oTree, aoRows);
    QCOMPARE(oBuilder.eStep(lBuild, 0), InfoTreeBuilder::Step::Dropped);
    QCOMPARE(oBuilder.eStep(lNewer, 0), InfoTreeBuilder::Step::More);
    oBuilder.update(&m_oTree, aoRows);
    QCOMPARE(oBuilder.eStep(lNewer, 0), InfoTreeBuilder::Step::Dropped);
    QCOMPARE(asTreeDump(m_oTree), asAtOnce);

    // A build still in steps when its builder goes frees its items (the
    // sanitizer build would report them); the next build gives the records
    // their nodes again.
    {
        InfoTreeBuilder oLeft(*m_poUi, false);
        const int32_t lLeft = oLeft.lBegin(&m_oTree, aoRows);
        QCOMPARE(oLeft.eStep(lLeft, 0), InfoTreeBuilder::Step::More);
    }
    oBuilder.update(&m_oTree, aoRows);
    QCOMPARE(asTreeDump(m_oTree), asAtOnce);
}

void TestInfoTreeWidget::cachedCards()
{
    // Remote cards of one LAN box, then cached cards of that box and of
    // another host.
    std::vector<std::unique_ptr<CardInfo>> apoRemote;
    apoRemote.emplace_back(poRemoteCard("10.0.0.7", 5, 0x02445102));
    QList<CardInfo*> apoCached{poRemoteCard("10.0.0.7", 6, 0x02445102), poRemoteCard("10.0.0.8", 42, 0),
                               poRemoteCard("10.0.0.9", 43, 0x06220104)};
    RecordingInventoryUi oUi;
    InfoTreeBuilder oBuilder(oUi, false);
    oBuilder.update(&m_oTree, {}, {apoRemote[0].get()});
    oBuilder.updateCachedCards(&m_oTree, apoCached);

    QTreeWidgetItem* poRemote = InfoTreeBuilder::poRoot(&m_oTree, ITEM_REMOTE_ROOT);
    QVERIFY(!poRemote->isHidden());
    QVERIFY(InfoTreeBuilder::poRoot(&m_oTree, ITEM_LOCAL_ROOT)->isHidden());
    QCOMPARE(asChildTexts(poRemote), (QStringList{"QX2.4451-02 | sn 00321", "10.0.0.8 | ", "QX6.221-04 | sn 00321"}));
    QTreeWidgetItem* poBox = poRemote->child(0);
    QTreeWidgetItem* poCachedItem = poBox->child(poBox->childCount() - 1);
    QCOMPARE(poCachedItem->type(), int(ITEM_CACHED_CARD));
    QCOMPARE(poCachedItem->text(0), QStringLiteral("Cached Eon.6631-x4"));
    QCOMPARE(poCachedItem->text(1), QStringLiteral("sn 00006"));
    QVERIFY(poCachedItem->font(0).italic() && poCachedItem->font(1).italic());
    QCOMPARE(poCachedItem->data(0, Qt::UserRole + 1).value<void*>(), static_cast<void*>(apoCached[0]));
    QCOMPARE(apoCached[0]->poTreeItem, poCachedItem);
    QTreeWidgetItem* poHost = poRemote->child(1);
    QCOMPARE(poHost->type(), int(ITEM_LANBAY));
    QCOMPARE(poHost->data(0, Qt::UserRole).toString(), QStringLiteral("10.0.0.8"));
    QVERIFY(poHost->isExpanded());
    qDeleteAll(apoCached);
}

void TestInfoTreeWidget::progressDialog_data()
{
    QTest::addColumn<int>("lMinimumDurationMs");
    QTest::addColumn<bool>("bShown");
    QTest::newRow("longer than its minimum duration") << 50 << true;
    QTest::newRow("automatic mode never") << 1000000 << false;
}

void TestInfoTreeWidget::progressDialog()
{
    QFETCH(int, lMinimumDurationMs);
    QFETCH(bool, bShown);
    WidgetInventoryUi oUi(&m_oTree);
    oUi.vShowProgress(QStringLiteral("Updating"), QStringLiteral("Reading info from local cards..."), 0,
                      lMinimumDurationMs);
    QProgressDialog* poDialog = m_oTree.findChild<QProgressDialog*>();
    QVERIFY(poDialog);
    if (bShown) {
        QTRY_VERIFY(poDialog->isVisible());
    } else {
        // Well past any minimum duration a test could run into: still hidden.
        QTest::qWait(300);
        QVERIFY(!poDialog->isVisible());
    }
    QCOMPARE(poDialog->windowTitle(), QStringLiteral("Updating"));
    QCOMPARE(poDialog->labelText(), QStringLiteral("Reading info from local cards..."));
    QVERIFY(poDialog->isModal());
    QCOMPARE(poDialog->findChildren<QPushButton*>().size(), 0); // no cancel button
    oUi.vForceProgressVisible();
    QVERIFY(poDialog->isVisible());
    oUi.vHideProgress();
    QVERIFY(!m_oTree.findChild<QProgressDialog*>());
}

QTEST_MAIN(TestInfoTreeWidget)
#include "test_info_tree_widget.moc"
