// The main window on the simulated driver with demo cards: selection and
// buttons, delete dispatch, context menus, refresh guards, and what lives
// across two starts (disabled star-hubs, window geometry).
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/driver/DriverSettings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

// Each test starts its own window through MainWindowHarness::poStartWindow after init() has
// emptied the driver's store, the program's own store and the ModalDriver record. The demo cards a
// test writes with addDemoCard are therefore the only entries the simulated driver's store holds
// for that test.
class TestMainWindow : public QObject
{
    Q_OBJECT

    static void addDemoCard(int lSlot, int32_t lType, int32_t lFeatures, int32_t lSyncGroup)
    {
        // QSettings writes its changes at the latest when oStore is destroyed at the end of this
        // function, so the card is in the store before the next window starts.
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        // Field width 2, base 10, fill '0': slot 1 gives "Demo Card # 01" and slot 12 gives "Demo
        // Card # 12".
        oStore.beginGroup(QStringLiteral("Demo Card # %1").arg(lSlot, 2, 10, QLatin1Char('0')));
        oStore.setValue("Type", lType);
        oStore.setValue("Memory", 512);
        oStore.setValue("Features", lFeatures);
        oStore.setValue("ExtFeatures", 0);
        oStore.setValue("Quartz2", 0);
        oStore.setValue("Modification", QString());
        oStore.setValue("DemoSyncGroup", lSyncGroup);
        oStore.setValue("FWCustomCode", 0);
    }

    // Finds a push button anywhere below the window by its exact label, including the '&' mnemonic
    // marker. It returns the first match in findChildren order, or nullptr when no label matches;
    // callers that dereference the result directly assume the label exists.
    static QPushButton* button(CVdaqControl& oWindow, const QString& sText)
    {
        for (QPushButton* p : oWindow.findChildren<QPushButton*>()) {
            if (p->text() == sText)
                return p;
        }
        return nullptr;
    }

    // QTreeWidgetItemIterator walks the whole tree in pre-order, parents before children, so this
    // returns the topmost-first item whose type() equals lType, or nullptr if the tree has none.
    static QTreeWidgetItem* firstOfType(QTreeWidget* poTree, int lType)
    {
        for (QTreeWidgetItemIterator it(poTree); *it; ++it) {
            if ((*it)->type() == lType)
                return *it;
        }
        return nullptr;
    }

private slots:
    // Runs before every test function. The driver library variable is set before any window starts
    // so each start loads the simulated libvdaq_linux.so. Clearing both settings stores removes
    // demo cards, disabled star-hubs and stored geometry left by earlier tests, and
    // ModalDriver::clear drops recorded boxes and queued answers.
    void init()
    {
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver").clear();
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        ModalDriver::clear();
    }

    // With an empty store no card is selected at start. Every card-bound button must be disabled,
    // while the transfer speed test, which needs no selected card, stays enabled.
    void noCardLeavesOnlyTheSpeedTest()
    {
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(!bAbort);
        QVERIFY(!poWindow->poSelectedCard());
        // QVERIFY2 prints the label as its message, so a failure names the button that was wrongly
        // enabled.
        for (const char* sz : {"&Edit Demo Device", "&Firmware Upgrade", "&Switch Firmware", "&Calibration",
                               "&Memory Test", "Identificatio&n", "M&onitor", "&Update cached card"})
            QVERIFY2(!button(*poWindow, sz)->isEnabled(), sz);
        QVERIFY(button(*poWindow, "&Transfer Speed Test")->isEnabled());
        QPushButton* poDelete = button(*poWindow, "Delete Demo Device");
        // The delete button exists even without a card; it is only disabled.
        QVERIFY(poDelete && !poDelete->isEnabled());
    }

    void selectingNodesSetsButtonsAndDispatch()
    {
        // One stand-alone demo card (sync group -1), so the window has exactly one local card to
        // select at start.
        addDemoCard(1, 0x090440, 0, -1);
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QTreeWidget* poTree = poWindow->poTree();
        // The first local card is selected at start.
        QVERIFY(poWindow->poSelectedCard());
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber,
                 poWindow->poInventory()->apoLocalCards().first()->lSerialNumber);
        QVERIFY(button(*poWindow, "&Edit Demo Device")->isEnabled());
        // A selected demo card of this type still leaves the memory test disabled, while editing
        // and deleting the demo device are enabled.
        QVERIFY(!button(*poWindow, "&Memory Test")->isEnabled());
        QVERIFY(button(*poWindow, "Delete Demo Device")->isEnabled());

        // A property row below the card keeps the card selected.
        QTreeWidgetItem* poCardItem = poWindow->poSelectedCard()->poTreeItem;
        QVERIFY(poCardItem && poCardItem->childCount() > 0);
        // Child 0 of a card item is one of its property rows, not a card of its own.
        poTree->setCurrentItem(poCardItem->child(0));
        QVERIFY(poWindow->poSelectedCard());
        QVERIFY(button(*poWindow, "&Edit Demo Device")->isEnabled());
        // The answer is queued before the call because the confirmation box is modal. Cancel
        // deletes nothing, yet eLastDeleteAction still records which delete path was dispatched.
        ModalDriver::expect("Cancel"); // the delete asks first
        poWindow->slDeleteDevice();
        QCOMPARE(int(poWindow->eLastDeleteAction()), int(DeleteAction::DeleteDemoDevices));
        // Exactly one box appeared, and its title shows it was the demo-device confirmation.
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Delete Demo Device"));

        // The "Local" root selects no card.
        poTree->setCurrentItem(firstOfType(poTree, ITEM_LOCAL_ROOT));
        QVERIFY(!poWindow->poSelectedCard());
        QVERIFY(!button(*poWindow, "&Edit Demo Device")->isEnabled());
        // With no card selected, the delete records DeleteAction::None. No answer is queued here,
        // so this path must not open a box.
        poWindow->slDeleteDevice();
        QCOMPARE(int(poWindow->eLastDeleteAction()), int(DeleteAction::None));

        // The card's context menu offers what fits a demo card.
        QStringList asTexts;
        // contextMenuActions builds the entries for a given tree item, parented to the given
        // object. Here that object is the window, which owns the actions afterwards.
        for (QAction* poAction : poWindow->contextMenuActions(poCardItem, poWindow.get()))
            asTexts << poAction->text();
        QVERIFY(asTexts.contains("Edit demo device"));
        QVERIFY(!asTexts.contains("Firmware Update"));
        // "Collapse" is the last entry of the card's menu.
        QCOMPARE(asTexts.last(), QStringLiteral("Collapse"));
    }

    void refreshRebuildsAndCleaningTwiceWarns()
    {
        addDemoCard(1, 0x090440, 0, -1);
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        // After a refresh the inventory is rebuilt from the driver. A selected card, if one
        // remains, must point at a tree item of the rebuilt tree.
        poWindow->slRefresh();
        QCOMPARE(poWindow->poInventory()->apoLocalCards().size(), 1);
        QVERIFY(poWindow->poSelectedCard() == nullptr || poWindow->poSelectedCard()->poTreeItem);
        // One answer serves two calls: the first clean shows no box, and the second, made while
        // the driver is already closed, shows one "Error" box with the text "2xClose". qWait(50)
        // lets a box that opens late still be counted before the check.
        ModalDriver::expect("OK");
        poWindow->slCleanDriver(false);
        poWindow->slCleanDriver(false);
        QTest::qWait(50);
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("Error"));
        QCOMPARE(ModalDriver::seen()[0].sText, QStringLiteral("2xClose"));
    }

    void disabledStarhubsAreEnabledAtTheNextStart()
    {
        // Both cards share sync group 3, which is what produces the star-hub group node looked up
        // below.
        addDemoCard(1, 0x090440, 0x20, 3);
        addDemoCard(2, 0x090440, 0, 3);
        int32_t lHubSerial = 0;
        {
            bool bAbort = false;
            auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
            QTreeWidgetItem* poGroup = firstOfType(poWindow->poTree(), ITEM_STARHUB_GROUP);
            QVERIFY(poGroup);
            // The group node keeps the hub's serial number as an int in column 0 under
            // Qt::UserRole; it is compared with the stored value after the window is gone.
            lHubSerial = poGroup->data(0, Qt::UserRole).toInt();
            poWindow->poTree()->setCurrentItem(poGroup);
            // slDisableStarhub(true) acts on the current item, so the group is made current first;
            // the node's label then ends with " (Disabled)".
            poWindow->slDisableStarhub(true);
            QVERIFY(poGroup->text(0).endsWith(" (Disabled)"));
            // Closing inside the block, with the window destroyed at the brace, lets the program
            // store its state before the driver's store is read below.
            poWindow->close();
        }
        uint32_t dwStored = 0;
        // The disabled hub is recorded as the dword "SN0" under the driver key "StarhubDisabled",
        // and it holds the serial read from the node.
        QVERIFY(DrvRegReadDword("StarhubDisabled", "SN0", &dwStored, 0, false));
        QCOMPARE(int32_t(dwStored), lHubSerial);

        // The answer is queued before the second start because the notice box can appear during
        // start-up.
        ModalDriver::expect("OK");
        {
            bool bAbort = false;
            auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
            // QTRY_COMPARE polls because the notice may open after poStartWindow has returned.
            QTRY_COMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen()[0].sTitle, QStringLiteral("All Star-Hubs enabled"));
            QVERIFY(!DrvRegEnsureKey("StarhubDisabled", false));
            QVERIFY(!firstOfType(poWindow->poTree(), ITEM_STARHUB_GROUP)->text(0).endsWith(" (Disabled)"));
            poWindow->close();
        }
        // Told once only.
        ModalDriver::clear();
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QTest::qWait(100);
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    void geometryLastsAcrossStarts_data()
    {
        // One row ends the first window with its close button, the other with Ctrl+Q; the stored
        // geometry must survive both.
        QTest::addColumn<bool>("ctrlQ");
        QTest::newRow("close button") << false;
        QTest::newRow("Ctrl+Q") << true;
    }

    void geometryLastsAcrossStarts()
    {
        QFETCH(bool, ctrlQ);
        QRect oGeometry;
        {
            bool bAbort = false;
            auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
            const QRect oScreen = poWindow->screen()->availableGeometry();
            // The window is inset from the screen's available area by 20 left, 30 top, 20 right
            // and 20 bottom. On an available area of 0,0 1920x1040 that is 20,30 1880x990.
            poWindow->setGeometry(oScreen.x() + 20, oScreen.y() + 30, oScreen.width() - 40, oScreen.height() - 50);
            // The geometry is read back rather than taken from the request, because the window may
            // adjust the size it was given.
            oGeometry = poWindow->geometry();
            if (ctrlQ)
                QTest::keyClick(poWindow.get(), Qt::Key_Q, Qt::ControlModifier);
            else
                poWindow->close();
            // Either way of ending must hide the window before the next start reads the stored
            // geometry.
            QVERIFY(!poWindow->isVisible());
        }
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        // Only the size has to match on the second start; the position is not checked.
        QCOMPARE(poWindow->geometry().size(), oGeometry.size());
    }

    // A geometry stored on a larger screen (or at another scale) comes back
    // inside this screen: no button below its edge.
    void storedGeometryKeptInsideTheScreen()
    {
        {
            bool bAbort = false;
            auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
            // Lifting the window's minimum size lets setGeometry take 3000x2000 at 1500,1200 as
            // requested, so a rectangle bigger than the available screen is what gets stored on
            // close.
            poWindow->setMinimumSize(0, 0);
            poWindow->setGeometry(1500, 1200, 3000, 2000);
            poWindow->close();
        }
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        const QRect oScreen = poWindow->screen()->availableGeometry();
        const QRect oWindow = poWindow->geometry();
        // The failure message prints both rectangles, for example "1500,1200 3000x2000 on 0,0
        // 1920x1040", so it shows by how much the window falls outside the screen.
        QVERIFY2(oScreen.contains(oWindow), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                                           .arg(oWindow.x())
                                                           .arg(oWindow.y())
                                                           .arg(oWindow.width())
                                                           .arg(oWindow.height())
                                                           .arg(oScreen.x())
                                                           .arg(oScreen.y())
                                                           .arg(oScreen.width())
                                                           .arg(oScreen.height())));
    }

    // Functions that live in the tree's menu are reached by keyboard:
    // Shift+F10 and the Menu key open it at the selected row, with that
    // row's entries.
    void contextMenuByKeyboard()
    {
        addDemoCard(1, 0x090440, 0, -1);
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        // The window must be exposed on screen, so that key events reach the tree and mapToGlobal
        // gives real screen positions.
        QVERIFY(QTest::qWaitForWindowExposed(poWindow.get()));
        QTreeWidget* poTree = poWindow->poTree();
        poTree->setFocus();
        QVERIFY(poTree->topLevelItemCount() > 0);
        QTreeWidgetItem* poTop = poTree->topLevelItem(0);
        // The row is the first child of the first top-level item, or that item itself when it has
        // no children.
        QTreeWidgetItem* poRow = poTop->childCount() ? poTop->child(0) : poTop;
        poTree->expandItem(poTop);
        // An item under a collapsed parent has an empty visual rect until the expansion is laid
        // out, so the height is polled.
        QTRY_VERIFY(poTree->visualItemRect(poRow).height() > 0);
        poTree->setCurrentItem(poRow);
        QStringList asExpected;
        // The expected entries are built for the same row, with separators written as "|". They
        // are parented to the test object and not to the window.
        for (QAction* poAction : poWindow->contextMenuActions(poRow, this))
            asExpected << (poAction->isSeparator() ? QStringLiteral("|") : poAction->text());
        QVERIFY(!asExpected.isEmpty());
        // Shift+F10 is built as Qt::SHIFT + Qt::Key_F10; both keys must open the same menu.
        for (const QKeySequence& oKey : {QKeySequence(Qt::SHIFT + Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
            QStringList asShown;
            QRect oMenuAt;
            // The menu runs its own loop: read and closed from a timer.
            QTimer oReader;
            // The timer fires every 10 ms inside the menu's own event loop. Until a QMenu is the
            // active popup it does nothing; then it records the entries and the geometry, closes
            // the menu and stops itself, and stopping is what the wait below looks for.
            connect(&oReader, &QTimer::timeout, this, [&] {
                auto* poMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!poMenu)
                    return;
                for (QAction* poAction : poMenu->actions())
                    asShown << (poAction->isSeparator() ? QStringLiteral("|") : poAction->text());
                oMenuAt = poMenu->geometry();
                poMenu->close();
                oReader.stop();
            });
            oReader.start(10);
            // The key goes to the tree, which must have focus for the menu to open at its current
            // row.
            QTest::keySequence(poTree, oKey);
            // The wait ends once the reader has stopped, which shows a menu was seen; the failure
            // message names the key that opened nothing.
            QTRY_VERIFY2(!oReader.isActive(), qPrintable(oKey.toString()));
            QCOMPARE(asShown, asExpected);
            // At the selected row: its top left corner just below the row's.
            const QRect oRowRect = poTree->visualItemRect(poRow);
            QVERIFY(oRowRect.height() > 0);
            const QPoint oRowOnScreen = poTree->viewport()->mapToGlobal(oRowRect.bottomLeft());
            // The menu's top may be up to one row height from the row's bottom edge on screen. For
            // a row 20 pixels high whose bottom is at y=300, tops from 280 to 320 pass.
            QVERIFY2(qAbs(oMenuAt.top() - oRowOnScreen.y()) <= oRowRect.height(),
                     qPrintable(QStringLiteral("menu at %1, row at %2 (%3 high)")
                                    .arg(oMenuAt.top())
                                    .arg(oRowOnScreen.y())
                                    .arg(oRowRect.height())));
        }
    }

    // Escape, pressed to leave a menu or a box, never ends the program:
    // not in the tree, not in a tab's table.
    void escapeKeepsTheWindow()
    {
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(QTest::qWaitForWindowExposed(poWindow.get()));
        // Escape goes first to the tree, where it must not close the window.
        QTest::keyClick(poWindow->poTree(), Qt::Key_Escape);
        QVERIFY(poWindow->isVisible());
        auto* poTabs = poWindow->findChild<QTabWidget*>();
        // Tab index 1 is made current so that its table, found by the object name
        // "poTableWidgetLocal", is shown when it receives the key.
        poTabs->setCurrentIndex(1);
        auto* poTable = poWindow->findChild<QTableWidget*>(QStringLiteral("poTableWidgetLocal"));
        QTest::keyClick(poTable, Qt::Key_Escape);
        // Escape is also sent to the window itself after the table, and the window must still be
        // visible afterwards.
        QTest::keyClick(poWindow.get(), Qt::Key_Escape);
        QVERIFY(poWindow->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
