// The "Device Mapping" tab of the main window on the simulated driver with
// three installed cards: what start-up shows, reordering by drag and drop,
// enabling and disabling, storing on close and a rescan that shows the cards
// under their mapped names, remote rows added, removed and checked at store.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/StartOptions.h"
#include "control/jobs/CJob.h"
#include "control/mapping/CDeviceMapping.h"
#include "control/mapping/CDlgSelectDevice.h"
#include "control/mapping/DeviceMappingModel.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// VISA names in sVisaName's form. VISA_GONE is never written as a cached card, so it stays
// unknown.
const QString VISA_A = QStringLiteral("TCPIP[0]::127.0.0.36::inst0::INSTR");
const QString VISA_B = QStringLiteral("TCPIP[0]::127.0.0.36::inst1::INSTR");
const QString VISA_GONE = QStringLiteral("TCPIP[0]::127.0.0.9::inst0::INSTR");
// The model's constant, so expected warnings do not repeat its wording.
const QString MISMATCH = QString::fromLatin1(DeviceMappingModel::MISMATCH_TEXT);

// Opens the same user-scope store the window reads and writes. It is not synced here; the readers
// below sync first so they see what the window wrote through its own objects.
QSettings& store()
{
    static QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                            QStringLiteral("vdaq-driver"));
    return oStore;
}

void vSetStore(const QVariantMap& oValues)
{
    for (auto it = oValues.cbegin(); it != oValues.cend(); ++it)
        store().setValue(it.key(), it.value());
    store().sync();
}

// Syncing first picks up values the window stored since the last read; a missing key gives an
// invalid QVariant, whose toInt() is 0.
QVariant oStored(const QString& sKey)
{
    store().sync();
    return store().value(sKey);
}

// Entries of a store group as "name=value", marker values left out.
QStringList asStoredGroup(const QString& sGroup)
{
    // Keys starting with '.' are skipped as markers; every other key comes out as "name=value".
    store().sync();
    QStringList as;
    store().beginGroup(sGroup);
    for (const QString& sKey : store().childKeys()) {
        if (!sKey.startsWith(QLatin1Char('.')))
            as << sKey + QLatin1Char('=') + store().value(sKey).toString();
    }
    store().endGroup();
    return as;
}

void vAddCachedCard(int lPos, const QString& sIp, int lInst, int32_t lType, int32_t lSerial)
{
    vSetStore({{QStringLiteral("Remote Card # %1/IP").arg(lPos, 2, 10, QLatin1Char('0')), sIp},
               {QStringLiteral("Remote Card # %1/NIC").arg(lPos, 2, 10, QLatin1Char('0')), 0},
               {QStringLiteral("Remote Card # %1/Inst").arg(lPos, 2, 10, QLatin1Char('0')), lInst},
               {QStringLiteral("Remote Card # %1/Type").arg(lPos, 2, 10, QLatin1Char('0')), lType},
               {QStringLiteral("Remote Card # %1/SN").arg(lPos, 2, 10, QLatin1Char('0')), lSerial}});
}

QStringList asRows(QTableWidget* poTable)
{
    // The header is the row's mapped name; the key sits under Qt::UserRole of column 0, not in the
    // shown text.
    QStringList as;
    for (int i = 0; i < poTable->rowCount(); ++i)
        as << poTable->verticalHeaderItem(i)->text() + QLatin1Char('=') +
                  poTable->item(i, 0)->data(Qt::UserRole).toString();
    return as;
}

// Runs fn on the next modal dialog of type T, once it shows.
template <typename T> void vOnDialog(std::function<void(T*)> fn)
{
    // Registered before the action that opens the dialog, because the modal loop blocks until fn
    // closes it. The cast fails the test when the dialog is of another type.
    ModalDriver::expectDialog([fn](QDialog* poDialog) {
        if (auto* po = qobject_cast<T*>(poDialog))
            fn(po);
        else
            QFAIL("a dialog of another kind showed");
    });
}

} // namespace

class TestDeviceMappingTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> start()
    {
        // The harness sets bAbort when start-up did not get through; null then makes the caller's
        // QVERIFY fail. Index 1 is the Device Mapping tab.
        bool bAbort = false;
        auto poWindow = MainWindowHarness::poStartWindow(&bAbort);
        if (bAbort)
            return nullptr;
        auto* poTabs = poWindow->findChild<QTabWidget*>();
        poTabs->setCurrentIndex(1);
        return poWindow;
    }

    static CDeviceMapping* mapping(CVdaqControl& o) { return o.findChild<CDeviceMapping*>(); }
    // The checkable group that holds the tables.
    static QGroupBox* group(CVdaqControl& o)
    {
        // Walks up from the local table to the first enclosing QGroupBox, or null if there is
        // none.
        QWidget* poWidget = mapping(o)->poTableLocal();
        while (poWidget && !qobject_cast<QGroupBox*>(poWidget))
            poWidget = poWidget->parentWidget();
        return qobject_cast<QGroupBox*>(poWidget);
    }
    // '&' mnemonic markers are stripped before comparing.
    static QString tabText(CVdaqControl& o) { return o.findChild<QTabWidget*>()->tabText(1).remove(QLatin1Char('&')); }
    static QPushButton* button(CVdaqControl& o, const QString& sName) { return o.findChild<QPushButton*>(sName); }

    // Clicks the check box of the group box, as the user does.
    static void vClickEnabled(CVdaqControl& o)
    {
        QGroupBox* poBox = group(o);
        // Builds the same style option the group box uses, so subControlRect returns where the
        // style draws its check box. Clicking that point emits clicked() as a user click does,
        // which setChecked would not.
        QStyleOptionGroupBox oOpt;
        oOpt.initFrom(poBox);
        oOpt.text = poBox->title();
        oOpt.lineWidth = 1;
        oOpt.midLineWidth = 0;
        oOpt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
        oOpt.features = QStyleOptionFrame::None;
        const QRect oRect =
            poBox->style()->subControlRect(QStyle::CC_GroupBox, &oOpt, QStyle::SC_GroupBoxCheckBox, poBox);
        QTest::mouseClick(poBox, Qt::LeftButton, {}, oRect.center());
    }

    // Drags the card of row lFrom onto row lTo. The press is a real mouse
    // press; the offscreen platform's drag loop hands no drag events to
    // widgets, so the ones a drag delivers to the table are sent here, with
    // the table's own drag data. True when the drop was taken.
    static bool bDrag(QTableWidget* poTable, int lFrom, int lTo)
    {
        // Uses the centers of the two rows' column-0 cells.
        return bDragTo(poTable, poTable->visualItemRect(poTable->item(lFrom, 0)).center(),
                       poTable->visualItemRect(poTable->item(lTo, 0)).center());
    }
    static bool bDragTo(QTableWidget* poTable, const QPoint& oFrom, const QPoint& oTo)
    {
        QWidget* poPort = poTable->viewport();
        // The real press selects the dragged row, so selectedIndexes yields its mime data.
        QTest::mousePress(poPort, Qt::LeftButton, {}, oFrom);
        // Owned here so the data outlives all three events.
        std::unique_ptr<QMimeData> poData(poTable->model()->mimeData(poTable->selectionModel()->selectedIndexes()));
        const Qt::DropActions eActions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent oEnter(oFrom, eActions, poData.get(), Qt::LeftButton, {});
        QApplication::sendEvent(poPort, &oEnter);
        QDragMoveEvent oMove(oTo, eActions, poData.get(), Qt::LeftButton, {});
        QApplication::sendEvent(poPort, &oMove);
        // The drop decides; enter and move only let the view accept it.
        QDropEvent oDrop(oTo, eActions, poData.get(), Qt::LeftButton, {});
        QApplication::sendEvent(poPort, &oDrop);
        // The release ends the press begun above.
        QTest::mouseRelease(poPort, Qt::LeftButton, {}, oTo);
        return oDrop.isAccepted();
    }

    // Serial numbers of the local list and the tree texts of its cards.
    static QStringList asLocalCards(CVdaqControl& o)
    {
        QStringList as;
        // Each entry is the serial plus the first word of the card's tree text, with nothing after
        // ':' when no tree item exists.
        for (const CardInfo* poCard : o.poInventory()->apoLocalCards())
            as << QString::number(poCard->lSerialNumber) + QLatin1Char(':') +
                      (poCard->poTreeItem ? poCard->poTreeItem->text(0).section(QLatin1Char(' '), 0, 0) : QString());
        return as;
    }

private slots:
    void initTestCase()
    {
        // Three simulated cards, serials 7001, 8001 and 9001, become vdaq0 to vdaq2 in this order.
        const QString sScenario = TestPaths::useScenario(R"({"cards": [
            {"type": "0x074451", "serial": 7001, "memoryMB": 64},
            {"type": "0x087731", "serial": 8001, "memoryMB": 64},
            {"type": "0x094451", "serial": 9001, "memoryMB": 64}]})",
                                                         QStringLiteral("three-cards.json"));
        QVERIFY(!sScenario.isEmpty());
        // Points the program at the simulated driver library before any window starts.
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
    }

    void init()
    {
        store().clear();
        store().sync();
        // Drops queued answers and seen boxes left by the previous test.
        ModalDriver::clear();
    }

    void startShowsTheStoredMapping_data()
    {
        QTest::addColumn<QVariantMap>("oValues");
        QTest::addColumn<bool>("bChecked");
        QTest::addColumn<QStringList>("asRows");
        QTest::addColumn<QString>("sWarning"); // empty: none

        const QStringList asIdentity = {"vdaq0=vdaq0", "vdaq1=vdaq1", "vdaq2=vdaq2"};
        // Four stored names against three cards.
        const QVariantMap oFour = {{"DevMap Local/vdaq0", "vdaq1"},
                                   {"DevMap Local/vdaq1", "vdaq0"},
                                   {"DevMap Local/vdaq2", "vdaq2"},
                                   {"DevMap Local/vdaq3", "vdaq3"}};
        QTest::newRow("nothing stored") << QVariantMap() << false << asIdentity << "";
        QTest::newRow("exchange of the first two, enabled")
            << QVariantMap{{"Device Mapping", 1}, {"DevMap Local/vdaq0", "vdaq1"}, {"DevMap Local/vdaq1", "vdaq0"}}
            << true << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"} << "";
        QVariantMap oFourOn = oFour;
        oFourOn.insert("Device Mapping", 1);
        // The mismatch is told at start-up only while the mapping is on.
        QTest::newRow("four stored, three present, enabled") << oFourOn << true << asIdentity << MISMATCH;
        QTest::newRow("four stored, three present, disabled") << oFour << false << asIdentity << "";
        // A flag that is no number reads as off; with the mapping off nothing is told.
        QTest::newRow("flag no number") << QVariantMap{{"Device Mapping", "true"}} << false << asIdentity << "";
        // A broken cached card adds no box either while the mapping is off.
        QTest::newRow("flag no number, broken cached card")
            << QVariantMap{{"Device Mapping", "true"}, {"Remote Card # 01/Type", "x"}} << false << asIdentity << "";
    }
    void startShowsTheStoredMapping()
    {
        QFETCH(QVariantMap, oValues);
        QFETCH(bool, bChecked);
        QFETCH(QStringList, asRows);
        QFETCH(QString, sWarning);
        vSetStore(oValues);
        // The answer is queued before start so the start-up warning box gets closed.
        if (!sWarning.isEmpty())
            ModalDriver::expect("OK");
        auto poWindow = start();
        QVERIFY(poWindow);
        if (!sWarning.isEmpty()) {
            QCOMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen().at(0).sTitle, QString("Device Mapping"));
            QCOMPARE(ModalDriver::seen().at(0).sText, sWarning);
        }
        QCOMPARE(group(*poWindow)->isChecked(), bChecked);
        QCOMPARE(group(*poWindow)->title().remove(QLatin1Char('&')), QString("Enabled"));
        QCOMPARE(tabText(*poWindow), bChecked ? QString("Device Mapping (active)") : QString("Device Mapping"));
        QTableWidget* poLocal = mapping(*poWindow)->poTableLocal();
        QCOMPARE(::asRows(poLocal), asRows);
        // Row 0 shows the serial of the card its key names: 8001 when vdaq1 sits there, else 7001.
        QCOMPARE(poLocal->item(0, 0)->text().section(" SN ", 1), asRows.at(0).endsWith("vdaq1") ? "8001" : "7001");
        // The mapped-name column has a fixed header width of 120.
        QCOMPARE(poLocal->verticalHeader()->width(), 120);
        QVERIFY(poLocal->horizontalHeader()->isHidden());
        // The scan saw the cards under their own names, whatever is stored.
        QCOMPARE(asLocalCards(*poWindow), (QStringList{"7001:Cyr.4451-x8", "8001:Dax.7731-x4", "9001:Eon.4451-x4"}));
        // Start-up writes no flag; the missing value reads as 0.
        QCOMPARE(oStored("Device Mapping").toInt(), 0);
    }

    void reorderStoreAndRescan()
    {
        auto poWindow = start();
        QVERIFY(poWindow);
        QTableWidget* poLocal = mapping(*poWindow)->poTableLocal();
        QVERIFY(!poLocal->isEnabled()); // mapping off: nothing to edit
        vClickEnabled(*poWindow);
        QVERIFY(group(*poWindow)->isChecked());
        QCOMPARE(tabText(*poWindow), QString("Device Mapping (active)"));
        QVERIFY(poLocal->isEnabled());
        // Enabling changes only the view; the flag is written when the window stores.
        QCOMPARE(oStored("Device Mapping").toInt(), 0); // written only on store

        QVERIFY(bDrag(poLocal, 0, 1));
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"}));
        QVERIFY(poLocal->item(0, 0)->text().startsWith("vdaq1 / Dax.7731-x4 SN 8001"));
        QVERIFY(poLocal->item(1, 0)->text().startsWith("vdaq0 / Cyr.4451-x8 SN 7001"));
        // From rows {1, 0, 2}, exchanging the cards of rows 2 and 0 gives {2, 0, 1}.
        QVERIFY(bDrag(poLocal, 2, 0));
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0", "vdaq2=vdaq1"}));

        // Closing the window stores the mapping.
        poWindow->close();
        QCOMPARE(oStored("Device Mapping").toInt(), 1);
        QCOMPARE(asStoredGroup("DevMap Local"), (QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0", "vdaq2=vdaq1"}));
        QVERIFY(asStoredGroup("DevMap Remote").isEmpty());

        // The driver now gives the names as mapped.
        poWindow->slRefresh();
        // Under the stored mapping, vdaq0 answers to the card that was vdaq2, so serial 9001 comes
        // first and every tree text begins with "Mapped".
        QCOMPARE(asLocalCards(*poWindow), (QStringList{"9001:Mapped", "7001:Mapped", "8001:Mapped"}));
    }

    // The keyboard's way: Alt+Down and Alt+Up (or the buttons) move the
    // selected card, which stays selected; the ends stop it; Tab leaves the
    // table instead of walking its rows.
    void keyboardReordersAndTabLeaves()
    {
        // The mapping is on, so the table takes edits.
        vSetStore({{"Device Mapping", 1}});
        auto poWindow = start();
        QVERIFY(poWindow);
        poWindow->findChild<QTabWidget*>()->setCurrentIndex(1);
        // Waits until the window is shown so focus and key events reach the table.
        QVERIFY(QTest::qWaitForWindowExposed(poWindow.get()));
        QTableWidget* poLocal = mapping(*poWindow)->poTableLocal();
        poLocal->setFocus();
        poLocal->setCurrentCell(0, 0);
        QTest::keyClick(poLocal, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"}));
        QTest::keyClick(poLocal, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq2", "vdaq2=vdaq0"}));
        QTest::keyClick(poLocal, Qt::Key_Down, Qt::AltModifier); // at the end already
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq2", "vdaq2=vdaq0"}));
        // The selection followed the card to the last row.
        QCOMPARE(poLocal->currentRow(), 2);
        // The button moves the card of row 2 up: {1, 2, 0} becomes {1, 0, 2}.
        poWindow->findChild<QPushButton*>(QStringLiteral("poButtonMoveUp"))->click();
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"}));
        QVERIFY(poLocal->toolTip().contains("Alt+Up"));

        for (QTableWidget* poTable : {poLocal, mapping(*poWindow)->poTableRemote()}) {
            poTable->setFocus();
            // Waits because focus can arrive after setFocus returns.
            QTRY_VERIFY(poTable->hasFocus());
            QTest::keyClick(poTable, Qt::Key_Tab);
            QVERIFY2(!poTable->hasFocus(), qPrintable(poTable->objectName()));
        }
    }

    void dropOutsideTheRowsChangesNothing()
    {
        vSetStore({{"Device Mapping", 1}});
        auto poWindow = start();
        QVERIFY(poWindow);
        QTableWidget* poLocal = mapping(*poWindow)->poTableLocal();
        const QPoint oFrom = poLocal->visualItemRect(poLocal->item(0, 0)).center();
        // Three pixels above the viewport's bottom, below the last row, as itemAt confirms.
        const QPoint oEmpty(oFrom.x(), poLocal->viewport()->height() - 3);
        QVERIFY(!poLocal->itemAt(oEmpty));
        QVERIFY(!bDragTo(poLocal, oFrom, oEmpty));
        QCOMPARE(asRows(poLocal), (QStringList{"vdaq0=vdaq0", "vdaq1=vdaq1", "vdaq2=vdaq2"}));
        // The refused drop blanks no row's text.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!poLocal->item(i, 0)->text().isEmpty());
    }

    void disablingKeepsTheMappingButSwitchesItOff()
    {
        vSetStore({{"Device Mapping", 1}, {"DevMap Local/vdaq0", "vdaq1"}, {"DevMap Local/vdaq1", "vdaq0"}});
        auto poWindow = start();
        QVERIFY(poWindow);
        vClickEnabled(*poWindow);
        QVERIFY(!group(*poWindow)->isChecked());
        QCOMPARE(tabText(*poWindow), QString("Device Mapping"));
        poWindow->close();
        // Disabling stores the flag as 0 but still writes the whole local mapping, including the
        // identity entry for vdaq2.
        QCOMPARE(oStored("Device Mapping").toInt(), 0);
        QCOMPARE(asStoredGroup("DevMap Local"), (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"}));
        poWindow->slRefresh();
        // With the flag off, the rescan shows each card under its own name.
        QCOMPARE(asLocalCards(*poWindow), (QStringList{"7001:Cyr.4451-x8", "8001:Dax.7731-x4", "9001:Eon.4451-x4"}));
    }

    void remoteDevicesAddedAndRemoved()
    {
        // Two cached cards that become VISA_A and VISA_B.
        vAddCachedCard(1, "127.0.0.36", 0, 0x087731, 8101);
        vAddCachedCard(2, "127.0.0.36", 1, 0x074451, 7101);
        vSetStore({{"Device Mapping", 1}});
        auto poWindow = start();
        QVERIFY(poWindow);
        QTableWidget* poRemote = mapping(*poWindow)->poTableRemote();
        QPushButton* poAdd = button(*poWindow, "poButtonAddRemote");
        QPushButton* poRemove = button(*poWindow, "poButtonRemoveRemote");
        QCOMPARE(poAdd->text().remove(QLatin1Char('&')), QString("Add Remote Devices ..."));
        QCOMPARE(poRemove->text().remove(QLatin1Char('&')), QString("Remove Selected Remote Devices"));
        // Removal needs a selected remote row.
        QVERIFY(!poRemove->isEnabled());

        // Pick the second card of the list.
        QStringList asOffered;
        // Records the offered texts and then the title, picks the second entry (VISA_B) and
        // accepts.
        vOnDialog<CDlgSelectDevice>([&](CDlgSelectDevice* poDialog) {
            auto* poList = poDialog->findChild<QListWidget*>("poListWidgetDevices");
            for (int i = 0; i < poList->count(); ++i)
                asOffered << poList->item(i)->text();
            asOffered << poDialog->windowTitle();
            poList->item(1)->setSelected(true);
            QTest::mouseClick(poDialog->findChild<QDialogButtonBox*>("poButtonBox")->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
        QTest::mouseClick(poAdd, Qt::LeftButton);
        QCOMPARE(asOffered,
                 (QStringList{VISA_A + " / Dax.7731-x4 SN 8101", VISA_B + " / Cyr.4451-x8 SN 7101", "Select Device"}));
        // Remote rows start after the three local names, so the first is vdaq3.
        QCOMPARE(asRows(poRemote), QStringList{"vdaq3=" + VISA_B});

        // Cancel adds nothing; the list offers only what is not mapped yet.
        asOffered.clear();
        vOnDialog<CDlgSelectDevice>([&](CDlgSelectDevice* poDialog) {
            auto* poList = poDialog->findChild<QListWidget*>("poListWidgetDevices");
            for (int i = 0; i < poList->count(); ++i)
                asOffered << poList->item(i)->text();
            poList->item(0)->setSelected(true);
            QTest::mouseClick(poDialog->findChild<QDialogButtonBox*>("poButtonBox")->button(QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        QTest::mouseClick(poAdd, Qt::LeftButton);
        // Only devices not yet mapped are offered, so VISA_B is gone from the list.
        QCOMPARE(asOffered, QStringList{VISA_A + " / Dax.7731-x4 SN 8101"});
        QCOMPARE(asRows(poRemote), QStringList{"vdaq3=" + VISA_B});

        // The tree's "Map remote device" adds the other one, and only once.
        ModalDriver::expect("OK");
        QVERIFY(mapping(*poWindow)->bMapRemoteCard(VISA_A, 0x087731, 8101, poWindow.get()));
        ModalDriver::expect("OK");
        QVERIFY(!mapping(*poWindow)->bMapRemoteCard(VISA_A, 0x087731, 8101, poWindow.get()));
        QCOMPARE(ModalDriver::seen().size(), 2);
        QCOMPARE(ModalDriver::seen().at(0).sTitle, QString("Device Mapping"));
        QCOMPARE(ModalDriver::seen().at(0).sText, QString("Device is added to the remote mapping list"));
        QCOMPARE(ModalDriver::seen().at(1).sText, QString("Device already mapped"));
        // VISA_A sorts before VISA_B, so it takes vdaq3 and VISA_B moves to vdaq4.
        QCOMPARE(asRows(poRemote), (QStringList{"vdaq3=" + VISA_A, "vdaq4=" + VISA_B}));

        // Selecting a row enables the Remove button.
        QTest::mouseClick(poRemote->viewport(), Qt::LeftButton, {},
                          poRemote->visualItemRect(poRemote->item(0, 0)).center());
        QVERIFY(poRemove->isEnabled());
        QTest::mouseClick(poRemove, Qt::LeftButton);
        QCOMPARE(asRows(poRemote), QStringList{"vdaq3=" + VISA_B});
        QVERIFY(!poRemove->isEnabled());

        poWindow->close();
        // Stored remote keys are renumbered from remote0; headers are not stored.
        QCOMPARE(asStoredGroup("DevMap Remote"), QStringList{"remote0=" + VISA_B});
    }

    void storeAsksAboutRemoteCardsNoLongerCached_data()
    {
        QTest::addColumn<QString>("sAnswer");
        QTest::addColumn<QStringList>("asStored");
        // The answers are button texts with their '&' markers.
        QTest::newRow("remove them") << "&Yes" << QStringList{"remote0=" + VISA_A};
        QTest::newRow("keep them") << "&No" << QStringList{"remote0=" + VISA_A, "remote1=" + VISA_GONE};
    }
    void storeAsksAboutRemoteCardsNoLongerCached()
    {
        QFETCH(QString, sAnswer);
        QFETCH(QStringList, asStored);
        vAddCachedCard(1, "127.0.0.36", 0, 0x087731, 8101);
        vSetStore({{"Device Mapping", 1}, {"DevMap Remote/remote0", VISA_GONE}, {"DevMap Remote/remote1", VISA_A}});
        auto poWindow = start();
        QVERIFY(poWindow);
        QTableWidget* poRemote = mapping(*poWindow)->poTableRemote();
        QCOMPARE(asRows(poRemote), (QStringList{"vdaq3=" + VISA_A, "vdaq4=" + VISA_GONE}));
        QCOMPARE(poRemote->item(0, 0)->text(), VISA_A + " / Dax.7731-x4 SN 8101");
        // The device with no cached card shows the bare VISA name.
        QCOMPARE(poRemote->item(1, 0)->text(), VISA_GONE);

        ModalDriver::expect(sAnswer);
        poWindow->close();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().at(0).sTitle, QString("Remote Device Mapping"));
        QCOMPARE(ModalDriver::seen().at(0).sText,
                 QString("One or more mapped remote devices seems not valid anymore. Should these devices be removed "
                         "from the remote device mapping list ?"));
        // Yes drops VISA_GONE; No keeps both, renumbered in row order.
        QCOMPARE(asStoredGroup("DevMap Remote"), asStored);
        QCOMPARE(oStored("Device Mapping").toInt(), 1);
    }

    void memoryTestStoresBeforeItEndsTheProgram()
    {
        vSetStore({{"Device Mapping", 1}});
        auto poWindow = start();
        QVERIFY(poWindow);
        QVERIFY(bDrag(mapping(*poWindow)->poTableLocal(), 0, 1));
        QStringList asAtSignal;
        bool bFinished = false;
        // Invokes the signal, reads what is stored at that moment, then waits up to 600 × 50 ms
        // for the job to stop before quitting it.
        vOnDialog<CJob>([&](CJob* poJob) {
            // What the dialog emits right before an automatic run ends the program.
            QMetaObject::invokeMethod(poJob, "sigPrepareForCloseApplication");
            asAtSignal = asStoredGroup("DevMap Local");
            asAtSignal << oStored("Device Mapping").toString();
            for (int i = 0; i < 600 && poJob->bRunning(); ++i)
                QTest::qWait(50);
            bFinished = !poJob->bRunning();
            QMetaObject::invokeMethod(poJob, "slQuit");
        });
        // The loop replaces this with the button whose text is "&Memory Test".
        auto* poButton = poWindow->findChild<QPushButton*>();
        for (QPushButton* p : poWindow->findChildren<QPushButton*>())
            if (p->text() == "&Memory Test")
                poButton = p;
        QVERIFY(poButton->isEnabled());
        QTest::mouseClick(poButton, Qt::LeftButton);
        QVERIFY(bFinished);
        // The dragged mapping and flag "1" were already stored when the signal was handled.
        QCOMPARE(asAtSignal, (QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2", "1"}));
    }

    void selectDeviceDialog_data()
    {
        QTest::addColumn<QString>("sAction"); // "ok", "double-click", "cancel"
        QTest::addColumn<QList<int>>("alSelected");
        QTest::addColumn<bool>("bAccepted");
        QTest::addColumn<QStringList>("asLeft");
        // The dialog edits the map it was given: on accept only the chosen entries remain, keyed
        // by display text.
        QTest::newRow("ok keeps the chosen") << "ok" << QList<int>{0, 2} << true << QStringList{"a", "c"};
        QTest::newRow("ok with nothing chosen") << "ok" << QList<int>() << true << QStringList();
        // A double-click on b with nothing else chosen leaves only b.
        QTest::newRow("double-click takes that entry") << "double-click" << QList<int>() << true << QStringList{"b"};
        QTest::newRow("double-click with others chosen")
            << "double-click" << QList<int>{0} << true << QStringList{"a", "b"};
        // Cancel leaves the map as it was, whatever was selected.
        QTest::newRow("cancel changes nothing") << "cancel" << QList<int>{1} << false << QStringList{"a", "b", "c"};
    }
    void selectDeviceDialog()
    {
        QFETCH(QString, sAction);
        QFETCH(QList<int>, alSelected);
        QFETCH(bool, bAccepted);
        QFETCH(QStringList, asLeft);
        QMap<QString, QString> oDevices{{"a", "keyA"}, {"b", "keyB"}, {"c", "keyC"}};
        // Entries are listed in key order, so rows 0 to 2 are a, b, c.
        CDlgSelectDevice oDialog(oDevices);
        QCOMPARE(oDialog.windowTitle(), QString("Select Device"));
        oDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oDialog));
        auto* poList = oDialog.findChild<QListWidget*>("poListWidgetDevices");
        QCOMPARE(poList->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(poList->count(), 3);
        for (int i : alSelected)
            poList->item(i)->setSelected(true);
        auto* poBox = oDialog.findChild<QDialogButtonBox*>("poButtonBox");
        if (sAction == "ok")
            QTest::mouseClick(poBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else if (sAction == "cancel")
            QTest::mouseClick(poBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        else {
            // As the user does it: a click, then the double-click, Ctrl held to keep the others.
            const QPoint oAt = poList->visualItemRect(poList->item(1)).center();
            // Ctrl adds b to the selection instead of replacing it; the double-click then accepts.
            QTest::mouseClick(poList->viewport(), Qt::LeftButton, Qt::ControlModifier, oAt);
            QTest::mouseDClick(poList->viewport(), Qt::LeftButton, Qt::ControlModifier, oAt);
        }
        QCOMPARE(oDialog.result() == QDialog::Accepted, bAccepted);
        // The dialog hides whether it was accepted or not.
        QVERIFY(!oDialog.isVisible());
        QCOMPARE(oDevices.keys(), asLeft);
    }

    // Last: an answer queued here that finds no box must not meet another test's box.
    void automaticRunAsksNothing()
    {
        vAddCachedCard(1, "127.0.0.36", 0, 0x087731, 8101);
        // The stored local name vdaq7 has no card, and VISA_GONE has no cached card. Outside auto
        // mode, both would lead to a box.
        vSetStore({{"Device Mapping", 1},
                   {"DevMap Local/vdaq0", "vdaq7"},
                   {"DevMap Remote/remote0", VISA_GONE},
                   {"DevMap Remote/remote1", VISA_A}});
        g_oStartOptions.bAutoMode = true;
        // This answer must stay unused; ModalDriver records no box.
        ModalDriver::expect("OK");
        auto poWindow = start();
        QVERIFY(poWindow);
        poWindow->close();
        // Reset right after the window closes, so no other test runs in auto mode.
        g_oStartOptions.bAutoMode = false;
        // Gives any delayed box 1.6 s to show before the check.
        QTest::qWait(1600);
        QVERIFY(ModalDriver::seen().isEmpty());
        // The unapplied stored mapping is replaced on close by the identity rows, while the
        // unknown remote device is kept without asking.
        QCOMPARE(asStoredGroup("DevMap Local"), (QStringList{"vdaq0=vdaq0", "vdaq1=vdaq1", "vdaq2=vdaq2"}));
        QCOMPARE(asStoredGroup("DevMap Remote"), (QStringList{"remote0=" + VISA_A, "remote1=" + VISA_GONE}));
    }
};

// Widgets need a full QApplication.
QTEST_MAIN(TestDeviceMappingTab)
#include "test_device_mapping_tab.moc"
