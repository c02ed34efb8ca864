// Demo devices through the main window on the simulated driver: a card
// added in the dialog appears with the rows of its series, a demo LAN box
// with both its instruments, deleting returns the tree to what it was; a
// broken entry is shown as a card with an error and can be deleted; edit
// and delete address the right slot.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/demo/DemoLanbayChoices.h"
#include "control/demo/DemoStore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

QSettings* poStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
}

DemoCardEntry card(uint32_t dwType)
{
    DemoCardEntry oEntry;
    oEntry.dwType = dwType;
    oEntry.dwMemoryMB = 1024;
    return oEntry;
}

// Every row of the tree, indented by depth: what the user sees.
QStringList treeText(QTreeWidget* poTree)
{
    QStringList asRows;
    for (QTreeWidgetItemIterator it(poTree); *it; ++it) {
        int lDepth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++lDepth;
        asRows << QString(lDepth * 2, QLatin1Char(' ')) + (*it)->text(0) + QLatin1String(" | ") + (*it)->text(1);
    }
    return asRows;
}

QList<QTreeWidgetItem*> itemsOfType(QTreeWidget* poTree, int lType)
{
    QList<QTreeWidgetItem*> apoItems;
    for (QTreeWidgetItemIterator it(poTree); *it; ++it) {
        if ((*it)->type() == lType)
            apoItems << *it;
    }
    return apoItems;
}

QList<CardInfo*> demoCards(const CVdaqControl& oWindow)
{
    QList<CardInfo*> apoDemo;
    for (CardInfo* poCard : oWindow.poInventory()->apoLocalCards()) {
        if (poCard->lDemo)
            apoDemo << poCard;
    }
    return apoDemo;
}

QVector<uint32_t> storedTypes()
{
    QVector<uint32_t> adwTypes;
    DemoCardEntry oEntry;
    for (int32_t lSlot = 1; DemoStore::bRead(lSlot, oEntry); ++lSlot)
        adwTypes << oEntry.dwType;
    return adwTypes;
}

} // namespace

class TestDemoMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        // One installed card, so that the tree is not empty without demo cards.
        QVERIFY(!TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 9001, "memoryMB": 512}]})",
                                        QStringLiteral("installed.json"))
                     .isEmpty());
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->clear();
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        ModalDriver::clear();
    }

    void addedCardAppearsAndDeletingRestoresTheTree()
    {
        auto poWindow = MainWindowHarness::poStartWindow();
        QTreeWidget* poTree = poWindow->poTree();
        const QStringList asBefore = treeText(poTree);

        QString sTitle;
        ModalDriver::expectDialog([&](QDialog* poDialog) {
            sTitle = poDialog->windowTitle();
            auto* poSeries = poDialog->findChild<QComboBox*>(QStringLiteral("m_poComboSeries"));
            const int lIndex = poSeries->findText(QStringLiteral("Ark"));
            poSeries->setCurrentIndex(lIndex);
            emit poSeries->activated(lIndex);
            ModalDriver::pressButton(poDialog, QStringLiteral("Add Card"));
        });
        poWindow->slAddDemo();
        QCOMPARE(sTitle, QStringLiteral("Add a Veltrona demo card"));
        QVERIFY(ModalDriver::seen().isEmpty());
        QCOMPARE(storedTypes(), QVector<uint32_t>{0x032210}); // the series' default model
        const QList<CardInfo*> apoDemo = demoCards(*poWindow);
        QCOMPARE(apoDemo.size(), 1);
        QCOMPARE(poWindow->poSelectedCard(), apoDemo.first());
        QTreeWidgetItem* poNode = apoDemo.first()->poTreeItem;
        QVERIFY(poNode);
        QCOMPARE(poTree->currentItem(), poNode);
        QVERIFY2(poNode->text(0).contains(QStringLiteral("Ark.2210")), qPrintable(poNode->text(0)));
        QVERIFY2((poNode->text(0) + poNode->text(1)).contains(QStringLiteral("10001")), qPrintable(poNode->text(1)));
        // The rows of an older-generation card: its second quartz among them.
        QStringList asRows;
        for (int i = 0; i < poNode->childCount(); ++i)
            asRows << poNode->child(i)->text(0);
        QVERIFY2(asRows.size() > 5, qPrintable(asRows.join(',')));
        QVERIFY(treeText(poTree) != asBefore);

        ModalDriver::expect("Delete");
        poWindow->slDeleteDemo();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().at(0).sTitle, QStringLiteral("Delete Demo Device"));
        QCOMPARE(ModalDriver::seen().at(0).sText, QStringLiteral("Please confirm delete of demo card"));
        QVERIFY(storedTypes().isEmpty());
        QCOMPARE(treeText(poTree), asBefore);
    }

    void cancelledDeleteKeepsTheCard()
    {
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        auto poWindow = MainWindowHarness::poStartWindow();
        QVERIFY(poWindow->poSelectedCard());
        poWindow->poTree()->setCurrentItem(demoCards(*poWindow).first()->poTreeItem);
        ModalDriver::expect(); // the default button: Cancel
        poWindow->slDeleteDemo();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Delete Demo Device"));
        QCOMPARE(storedTypes(), QVector<uint32_t>{0x074450});
    }

    // Without a demo card left the selection follows the window's one
    // first-card rule: the first local card, else remote, else cached.
    void lastDemoCardGoneSelectsTheFirstCard()
    {
        CardInfo oCached;
        vSetCardText(oCached.pszVISA, "TCPIP[0]::127.0.0.44::inst0::INSTR");
        oCached.lCardType = 0x094451;
        oCached.lSerialNumber = 9401;
        QVERIFY(CachedCardStore::bStore({&oCached}));
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        auto poWindow = MainWindowHarness::poStartWindow();
        QCOMPARE(poWindow->poInventory()->apoCachedCards().size(), 1);
        poWindow->poTree()->setCurrentItem(demoCards(*poWindow).first()->poTreeItem);
        ModalDriver::expect("Delete");
        poWindow->slDeleteDemo();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QVERIFY(demoCards(*poWindow).isEmpty());
        QVERIFY(poWindow->poSelectedCard());
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9001);
        QCOMPARE(poWindow->poTree()->currentItem(), poWindow->poSelectedCard()->poTreeItem);
    }

    void lanbayWithTwoInstrumentsAppearsWithBoth()
    {
        auto poWindow = MainWindowHarness::poStartWindow();
        QTreeWidget* poTree = poWindow->poTree();
        const QStringList asBefore = treeText(poTree);

        ModalDriver::expectDialog([](QDialog* poDialog) {
            poDialog->findChild<QTabWidget*>(QStringLiteral("m_poTabs"))->setCurrentIndex(1);
            ModalDriver::pressButton(poDialog, QStringLiteral("Add Lanbay"));
        });
        poWindow->slAddDemo();
        QCOMPARE(storedTypes(), (QVector<uint32_t>{0x074450, 0x074450}));
        const QList<QTreeWidgetItem*> apoBoxes = itemsOfType(poTree, ITEM_LANBAY);
        QCOMPARE(apoBoxes.size(), 1);
        QCOMPARE(apoBoxes.first()->text(0), QStringLiteral("Demo QX2.442-08"));
        int lCardsInBox = 0;
        for (QTreeWidgetItem* poCard : itemsOfType(poTree, ITEM_CARD)) {
            for (QTreeWidgetItem* p = poCard->parent(); p; p = p->parent())
                lCardsInBox += p == apoBoxes.first() ? 1 : 0;
        }
        QCOMPARE(lCardsInBox, 2);
        // An instrument of a box is not deleted on its own: the box's group is.
        const QList<QTreeWidgetItem*> apoGroups = itemsOfType(poTree, ITEM_STARHUB_GROUP);
        QCOMPARE(apoGroups.size(), 1);
        QCOMPARE(apoGroups.first()->childCount(), 2);
        poTree->setCurrentItem(apoGroups.first());
        ModalDriver::expect("Delete");
        poWindow->slDeleteDemo();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().at(0).sTitle, QStringLiteral("Delete Demo Devices"));
        QCOMPARE(ModalDriver::seen().at(0).sText, QStringLiteral("Really delete demo device?"));
        QVERIFY(storedTypes().isEmpty());
        QCOMPARE(treeText(poTree), asBefore);
    }

    void lanbayOfOneInstrumentIsDeletedByItsNode()
    {
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        QCOMPARE(DemoStore().dwAddAll(DemoLanbayChoices::aoEntries(0x02660204, {}, 0)), 0u);
        auto poWindow = MainWindowHarness::poStartWindow();
        QTreeWidget* poTree = poWindow->poTree();
        const QList<QTreeWidgetItem*> apoBoxes = itemsOfType(poTree, ITEM_LANBAY);
        QCOMPARE(apoBoxes.size(), 1);
        QCOMPARE(apoBoxes.first()->text(0), QStringLiteral("Demo QX2.662-04"));
        poTree->setCurrentItem(apoBoxes.first());
        QPushButton* poDelete = nullptr;
        for (QPushButton* p : poWindow->findChildren<QPushButton*>()) {
            if (p->text() == QStringLiteral("Delete Demo Devices"))
                poDelete = p;
        }
        QVERIFY(poDelete && poDelete->isEnabled());
        ModalDriver::expect("Delete");
        poDelete->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Delete Demo Devices"));
        QCOMPARE(storedTypes(), QVector<uint32_t>{0x074450});
        QVERIFY(itemsOfType(poTree, ITEM_LANBAY).isEmpty());
    }

    // A demo LAN box is a set of demo card entries, not a remote device: its
    // node and its information rows offer deleting its demo cards, never
    // "Remove remote device", which would remove nothing.
    void demoLanbayIsDeletedFromItsNodeOrARow_data()
    {
        QTest::addColumn<int>("lNodeType");
        QTest::newRow("box node") << int(ITEM_LANBAY);
        QTest::newRow("information row") << int(ITEM_LANBAY_ROW);
    }

    void demoLanbayIsDeletedFromItsNodeOrARow()
    {
        QFETCH(int, lNodeType);
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        QCOMPARE(DemoStore().dwAddAll(DemoLanbayChoices::aoEntries(0x02660204, {}, 0)), 0u);
        auto poWindow = MainWindowHarness::poStartWindow();
        QTreeWidget* poTree = poWindow->poTree();
        const QList<QTreeWidgetItem*> apoNodes = itemsOfType(poTree, lNodeType);
        QVERIFY(!apoNodes.isEmpty());
        QTreeWidgetItem* poNode = apoNodes.first();
        poTree->setCurrentItem(poNode);
        QObject oMenu;
        const QList<QAction*> apoActions = poWindow->contextMenuActions(poNode, &oMenu);
        QAction* poDelete = nullptr;
        QStringList asTexts;
        for (QAction* po : apoActions) {
            asTexts << po->text();
            if (po->text() == QStringLiteral("Delete demo device"))
                poDelete = po;
        }
        QVERIFY2(!asTexts.contains(QStringLiteral("Remove remote device")), qPrintable(asTexts.join(", ")));
        QVERIFY2(poDelete, qPrintable(asTexts.join(", ")));
        ModalDriver::expect("Delete");
        poDelete->trigger();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Delete Demo Devices"));
        QCOMPARE(storedTypes(), QVector<uint32_t>{0x074450});
        QVERIFY(itemsOfType(poTree, ITEM_LANBAY).isEmpty());
    }

    void brokenEntryIsShownAndCanBeDeleted()
    {
        QCOMPARE(DemoStore().dwAddAll({card(0x074450), card(0x074451), card(0x074480)}), 0u);
        {
            QScopedPointer<QSettings> poSettings(poStore());
            poSettings->setValue("Demo Card # 02/Memory", "lots");
        }
        // The scan tells about the card that cannot be opened.
        ModalDriver::expect("OK");
        auto poWindow = MainWindowHarness::poStartWindow();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QVERIFY2(ModalDriver::seen().first().sText.contains(QStringLiteral("Demo Card # 02")),
                 qPrintable(ModalDriver::seen().first().sText));
        QList<CardInfo*> apoDemo = demoCards(*poWindow);
        QCOMPARE(apoDemo.size(), 3);
        QVERIFY(apoDemo.at(1)->bOpenError);
        QCOMPARE(apoDemo.at(2)->lSerialNumber, 10003);

        poWindow->poTree()->setCurrentItem(apoDemo.at(1)->poTreeItem);
        QCOMPARE(poWindow->poSelectedCard(), apoDemo.at(1));
        ModalDriver::expect("Delete");
        poWindow->slDeleteDevice();
        QCOMPARE(ModalDriver::seen().size(), 2);
        QCOMPARE(storedTypes(), (QVector<uint32_t>{0x074450, 0x074480}));
        apoDemo = demoCards(*poWindow);
        QCOMPARE(apoDemo.size(), 2);
        QVERIFY(!apoDemo.at(1)->bOpenError);
    }

    void editAndDeleteAddressTheSelectedCardsSlot()
    {
        QCOMPARE(DemoStore().dwAddAll({card(0x074450), card(0x094450), card(0x074480), card(0x076620)}), 0u);
        auto poWindow = MainWindowHarness::poStartWindow();
        QList<CardInfo*> apoDemo = demoCards(*poWindow);
        QCOMPARE(apoDemo.size(), 4);
        poWindow->poTree()->setCurrentItem(apoDemo.at(1)->poTreeItem);
        QString sType;
        ModalDriver::expectDialog([&](QDialog* poDialog) {
            QCOMPARE(poDialog->windowTitle(), QStringLiteral("Edit a Veltrona demo card"));
            sType = poDialog->findChild<QComboBox*>(QStringLiteral("m_poComboType"))->currentText();
            poDialog->findChild<QCheckBox*>(QStringLiteral("m_poMulti"))->setChecked(true);
            ModalDriver::pressButton(poDialog, QStringLiteral("Save"));
        });
        poWindow->slEditDemo();
        // The second card's slot was edited, and only it.
        QCOMPARE(sType, QStringLiteral("Eon.4450-x4"));
        QCOMPARE(storedTypes(), (QVector<uint32_t>{0x074450, 0x094450, 0x074480, 0x076620}));
        DemoCardEntry oEdited;
        QVERIFY(DemoStore::bRead(2, oEdited));
        QCOMPARE(oEdited.dwFeatures, 0x1u);
        QVERIFY(DemoStore::bRead(1, oEdited));
        QCOMPARE(oEdited.dwFeatures, 0u);

        // Two cards selected: both go, the later slots move down.
        apoDemo = demoCards(*poWindow);
        QTreeWidget* poTree = poWindow->poTree();
        poTree->clearSelection();
        apoDemo.at(0)->poTreeItem->setSelected(true);
        apoDemo.at(2)->poTreeItem->setSelected(true);
        ModalDriver::expect("Delete");
        poWindow->slDeleteDemoCards();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(storedTypes(), (QVector<uint32_t>{0x094450, 0x076620}));
        QCOMPARE(demoCards(*poWindow).size(), 2);
    }
};

QTEST_MAIN(TestDemoMainWindow)
#include "test_demo_main_window.moc"
