// The demo dialog: choosing types, the check-box dependencies, the sync
// group box, saving new and edited cards and demo LAN boxes into the store,
// and the messages when the store is full or cannot be written.
#include "ModalDriver.h"
#include "control/demo/CAddDemo.h"
#include "control/demo/DemoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

namespace {

template <typename T> T* child(QObject& oDialog, const char* szName)
{
    T* poChild = oDialog.findChild<T*>(QLatin1String(szName));
    if (!poChild)
        qFatal("no child %s", szName);
    return poChild;
}

QCheckBox* check(QObject& oDialog, const char* szName)
{
    return child<QCheckBox>(oDialog, szName);
}

void choose(QComboBox* poCombo, const QString& sText)
{
    const int lIndex = poCombo->findText(sText);
    QVERIFY2(lIndex >= 0, qPrintable(sText));
    poCombo->setCurrentIndex(lIndex);
    emit poCombo->activated(lIndex);
}

QStringList items(QComboBox* poCombo)
{
    QStringList asItems;
    for (int i = 0; i < poCombo->count(); ++i)
        asItems << poCombo->itemText(i);
    return asItems;
}

DemoCardEntry card(uint32_t dwType, uint32_t dwFeatures = 0, int32_t lGroup = -1)
{
    DemoCardEntry oEntry;
    oEntry.dwType = dwType;
    oEntry.dwMemoryMB = 1024;
    oEntry.dwFeatures = dwFeatures;
    oEntry.lSyncGroup = lGroup;
    return oEntry;
}

} // namespace

class TestAddDemoDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver").clear();
        ModalDriver::clear();
    }

    void choosingASeriesRebuildsTheCardTab()
    {
        CAddDemo oDialog(0, -1, -1, {});
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Add a Veltrona demo card"));
        QCOMPARE(child<QPushButton>(oDialog, "m_poButtonAdd")->text(), QStringLiteral("&Add Card"));
        auto* poSeries = child<QComboBox>(oDialog, "m_poComboSeries");
        QCOMPARE(poSeries->currentText(), QStringLiteral("Ark"));
        // Ark: quartz, no hardware modification, the acquisition modes checked.
        QVERIFY(child<QGroupBox>(oDialog, "m_poGroupQuartz2")->isEnabled());
        QVERIFY(!child<QComboBox>(oDialog, "m_poComboHwMod")->parentWidget()->isEnabled());
        for (const char* sz : {"m_poMulti", "m_poGate", "m_poTimestamp", "m_poABA", "m_poSequence"})
            QVERIFY2(check(oDialog, sz)->isChecked(), sz);
        QVERIFY(!check(oDialog, "m_poDigital")->isChecked());

        choose(poSeries, "Cyr-x8");
        QCOMPARE(oDialog.dwType(), 0x074450u);
        QCOMPARE(items(child<QComboBox>(oDialog, "m_poComboFamily")), (QStringList{"44xx", "66xx", "77xx", "96xx"}));
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboType")->currentText(), QStringLiteral("Cyr.4450-x8"));
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboMemory")->currentText(), QStringLiteral("2 GB"));
        QCOMPARE(check(oDialog, "m_poStarhub5")->text(), QStringLiteral("Star-Hub 8 Cards"));
        QCOMPARE(check(oDialog, "m_poDigitalSMB")->text(), QStringLiteral("Digital I/O (SMA)"));
        QVERIFY(!child<QGroupBox>(oDialog, "m_poGroupQuartz2")->isEnabled());
        QCOMPARE(items(child<QComboBox>(oDialog, "m_poComboHwMod")),
                 (QStringList{"Default", "SP1 Low Noise", "SP2 50 Ohm only", "SP3 AC coupled"}));
        // The model's standard features, bit for bit.
        QVERIFY(check(oDialog, "m_poBaseXIO")->isChecked());
        QVERIFY(!check(oDialog, "m_poSequence")->isChecked());
        QVERIFY(check(oDialog, "m_poAveraging")->isChecked());

        choose(child<QComboBox>(oDialog, "m_poComboFamily"), "66xx");
        QCOMPARE(oDialog.dwType(), 0x076620u);
        QVERIFY(check(oDialog, "m_poSequence")->isChecked());
        choose(poSeries, "Bex");
        choose(child<QComboBox>(oDialog, "m_poComboType"), "Bex.4410");
        QCOMPARE(
            child<QLabel>(oDialog, "m_poLabelSuccessor")->text(),
            QStringLiteral("This card type has been replaced by Bex.4410-Exp and is not available for new designs."));
        choose(poSeries, "Dax-x4");
        QVERIFY(!check(oDialog, "m_poStarhub5")->isEnabled());
        QCOMPARE(check(oDialog, "m_poStarhub16")->text(), QStringLiteral("Star-Hub not available"));
    }

    void checkBoxDependencies()
    {
        CAddDemo oDialog(0x074450, -1, -1, {});
        QCheckBox* poAba = check(oDialog, "m_poABA");
        QCheckBox* poTimestamp = check(oDialog, "m_poTimestamp");
        poTimestamp->setChecked(false);
        QVERIFY(!poAba->isChecked());
        poAba->setChecked(true);
        QVERIFY(poTimestamp->isChecked());
        poTimestamp->setChecked(false);
        QVERIFY(!poAba->isChecked());

        QCheckBox* poMaster = check(oDialog, "m_poSSHMaster");
        QCheckBox* poSlave = check(oDialog, "m_poSSHSlave");
        poMaster->setChecked(true);
        QVERIFY(poSlave->isChecked());
        poSlave->setChecked(false);
        QVERIFY(!poMaster->isChecked());
        poSlave->setChecked(true);
        QVERIFY(!poMaster->isChecked());

        QCheckBox* poSmb = check(oDialog, "m_poDigitalSMB");
        QCheckBox* poFx2 = check(oDialog, "m_poDigitalFX2");
        poSmb->setChecked(true);
        poFx2->setChecked(true);
        QVERIFY(!poSmb->isChecked());
        poSmb->setChecked(true);
        QVERIFY(!poFx2->isChecked());
    }

    void starhubBoxesAndTheSyncGroup()
    {
        CAddDemo oDialog(0x032210, -1, -1, {"Ark.2210 (Demo Card # 01)", "Ark.2220 (Demo Card # 03)"});
        auto* poSync = child<QComboBox>(oDialog, "m_poComboSync");
        auto* poGroup = child<QGroupBox>(oDialog, "m_poGroupSync");
        QCOMPARE(items(poSync), (QStringList{"Single card, not connected to a star-hub", "Ark.2210 (Demo Card # 01)",
                                             "Ark.2220 (Demo Card # 03)"}));
        QVERIFY(poGroup->isEnabled());
        QCheckBox* po5 = check(oDialog, "m_poStarhub5");
        QCheckBox* po16 = check(oDialog, "m_poStarhub16");
        po5->setChecked(true);
        QCOMPARE(poSync->currentText(), QStringLiteral("New sync group"));
        QVERIFY(!poGroup->isEnabled());
        // The other star-hub box takes over; still one "New sync group", selected.
        po16->setChecked(true);
        QVERIFY(!po5->isChecked());
        QCOMPARE(poSync->currentText(), QStringLiteral("New sync group"));
        QCOMPARE(poSync->count(), 4);
        QCOMPARE(oDialog.lGroup(), 2);
        po16->setChecked(false);
        QCOMPARE(poSync->count(), 3);
        QCOMPARE(poSync->currentIndex(), 0);
        QVERIFY(poGroup->isEnabled());

        CAddDemo oAlone(0x032210, -1, -1, {});
        QVERIFY(!child<QGroupBox>(oAlone, "m_poGroupSync")->isEnabled());
    }

    void addCardWritesTheStoreAndAccepts()
    {
        CAddDemo oDialog(0x032210, -1, 0, {"Ark.2210 (Demo Card # 01)"});
        QCOMPARE(oDialog.lGroup(), 0);
        auto* poQuartz = child<QGroupBox>(oDialog, "m_poGroupQuartz2");
        poQuartz->setChecked(true);
        child<QDoubleSpinBox>(oDialog, "m_poSpinQuartz2")->setValue(10.5);
        child<QComboBox>(oDialog, "m_poCustomMod")->setCurrentIndex(2);
        child<QComboBox>(oDialog, "m_poComboMemory")->setCurrentIndex(0);
        child<QPushButton>(oDialog, "m_poButtonAdd")->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QCOMPARE(oDialog.lSavedSlot(), 1);
        DemoCardEntry oEntry;
        QVERIFY(DemoStore::bRead(1, oEntry));
        QCOMPARE(oEntry.dwType, 0x032210u);
        QCOMPARE(oEntry.dwMemoryMB, 64u);
        QCOMPARE(oEntry.dwQuartz2, 10500000u);
        QCOMPARE(oEntry.dwFeatures, 0x1u | 0x2 | 0x8 | 0x80 | 0x1000 | (2u << 28));
        QCOMPARE(oEntry.lSyncGroup, 0);
        QVERIFY(oEntry.sModification.isEmpty());
        QCOMPARE(oDialog.lMemoryData(), 64);
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    void hardwareModificationIsStoredByName_data()
    {
        QTest::addColumn<QString>("sChosen");
        QTest::addColumn<QString>("sStored");
        QTest::newRow("a modification") << "SP2 50 Ohm only"
                                        << "SP2 50 Ohm only";
        QTest::newRow("none") << "Default"
                              << "";
    }

    void hardwareModificationIsStoredByName()
    {
        QFETCH(QString, sChosen);
        QFETCH(QString, sStored);
        CAddDemo oDialog(0x074451, -1, -1, {});
        choose(child<QComboBox>(oDialog, "m_poComboHwMod"), sChosen);
        QCOMPARE(oDialog.oCardEntry().sModification, sStored);
    }

    void editingShowsTheEntryAndKeepsItsSlot()
    {
        const DemoStore oStore;
        DemoCardEntry oSecond = card(0x074451, 0x1 | 0x8 | 0x80 | 0x40000 | (3u << 28));
        oSecond.dwExtFeatures = 0x4;
        oSecond.sModification = QStringLiteral("SP3 AC coupled");
        QCOMPARE(oStore.dwAddAll({card(0x074450, 0x20, 0), oSecond, card(0x074480)}), 0u);

        CAddDemo oDialog(oSecond.dwType, -1, oSecond.lSyncGroup, DemoStore::asStarhubCards());
        oDialog.vSetEditEntry(2, oSecond);
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Edit a Veltrona demo card"));
        QCOMPARE(child<QPushButton>(oDialog, "m_poButtonAdd")->text(), QStringLiteral("Save"));
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboType")->currentText(), QStringLiteral("Cyr.4451-x8"));
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboMemory")->currentText(), QStringLiteral("1 GB"));
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboHwMod")->currentText(), QStringLiteral("SP3 AC coupled"));
        QCOMPARE(child<QComboBox>(oDialog, "m_poCustomMod")->currentIndex(), 3);
        QVERIFY(check(oDialog, "m_poDigitalSMB")->isChecked());
        QVERIFY(check(oDialog, "m_poBoxcar")->isChecked());
        QVERIFY(!check(oDialog, "m_poGate")->isChecked());
        QVERIFY(oDialog.oCardEntry() == oSecond);

        // Joins the star-hub of the first card.
        choose(child<QComboBox>(oDialog, "m_poComboSync"), QStringLiteral("Cyr.4450-x8 (Demo Card # 01)"));
        child<QPushButton>(oDialog, "m_poButtonAdd")->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        DemoCardEntry oRead;
        QVERIFY(DemoStore::bRead(2, oRead));
        oSecond.lSyncGroup = 0;
        QVERIFY(oRead == oSecond);
        QVERIFY(!DemoStore::bExists(4));
    }

    void editedStarhubKeepsItsGroup()
    {
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll(
                     {card(0x074450, 0x20, 0), card(0x074450, 0, 0), card(0x074450, 0x40, 1), card(0x074450, 0, 1)}),
                 0u);
        DemoCardEntry oHub;
        QVERIFY(DemoStore::bRead(3, oHub));
        CAddDemo oDialog(oHub.dwType, -1, oHub.lSyncGroup, DemoStore::asStarhubCards());
        oDialog.vSetEditEntry(3, oHub);
        QCOMPARE(oDialog.lGroup(), 1);
        check(oDialog, "m_poMulti")->setChecked(false);
        QCOMPARE(oDialog.lGroup(), 1);
        QVERIFY(oDialog.oCardEntry().bStarhub());
    }

    void fullStoreWarnsAndWritesNothing()
    {
        QCOMPARE(DemoStore().dwAddAll(QVector<DemoCardEntry>(DemoStore::MAX_SLOTS, card(0x074450))), 0u);
        CAddDemo oDialog(0x094450, -1, -1, {});
        ModalDriver::expect("OK");
        child<QPushButton>(oDialog, "m_poButtonAdd")->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Add Demo Card"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("Maximum number of demo cards reached, please delete another demo card first"));
        QVERIFY(oDialog.result() != QDialog::Accepted);
        DemoCardEntry oLast;
        QVERIFY(DemoStore::bRead(99, oLast));
        QCOMPARE(oLast.dwType, 0x074450u);
        // A box does not fit either.
        ModalDriver::expect("OK");
        child<QTabWidget>(oDialog, "m_poTabs")->setCurrentIndex(1);
        child<QDialogButtonBox>(oDialog, "m_poLanbayButtons")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(ModalDriver::seen().size(), 2);
        QCOMPARE(ModalDriver::seen().at(1).sTitle, QStringLiteral("Add Demo Card"));
    }

    void failedWriteIsToldAndChangesNothing()
    {
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        CAddDemo oDialog(0x094450, -1, -1, {});
        oDialog.vSetStore(DemoStore([](const QVector<DrvRegChange>&) { return false; }));
        ModalDriver::expect("OK");
        child<QPushButton>(oDialog, "m_poButtonAdd")->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Add Demo Card"));
        QVERIFY(ModalDriver::seen().first().sText.contains(QStringLiteral("write protection")));
        QVERIFY(!DemoStore::bExists(2));
        QVERIFY(oDialog.result() != QDialog::Accepted);
    }

    void addLanbayWritesOneEntryPerInstrument()
    {
        CAddDemo oDialog(0, -1, -1, {"Cyr.4450-x8 (Demo Card # 01)"});
        QCOMPARE(DemoStore().dwAdd(card(0x074450, 0x20, 0)), 0u);
        auto* poTabs = child<QTabWidget>(oDialog, "m_poTabs");
        QCOMPARE(poTabs->tabText(0), QStringLiteral("Card"));
        QCOMPARE(poTabs->tabText(1), QStringLiteral("Lanbay"));
        poTabs->setCurrentIndex(1);
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboLanbayType")->currentText(), QStringLiteral("QX2.442-08"));
        choose(child<QComboBox>(oDialog, "m_poComboLanbaySeries"), "QX6");
        QCOMPARE(child<QComboBox>(oDialog, "m_poComboLanbayFamily")->currentText(), QStringLiteral("20x"));
        choose(child<QComboBox>(oDialog, "m_poComboLanbayFamily"), "44x");
        choose(child<QComboBox>(oDialog, "m_poComboLanbayType"), "QX6.442-12");
        check(oDialog, "m_poLanbayPulseGen")->setChecked(true);
        check(oDialog, "m_poLanbayAwg")->setChecked(true);
        auto* poOk = child<QDialogButtonBox>(oDialog, "m_poLanbayButtons")->button(QDialogButtonBox::Ok);
        QCOMPARE(poOk->text(), QStringLiteral("Add Lanbay"));
        poOk->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QCOMPARE(oDialog.lSavedSlot(), 2);
        for (int32_t lSlot = 2; lSlot <= 4; ++lSlot) {
            DemoCardEntry oEntry;
            QVERIFY(DemoStore::bRead(lSlot, oEntry));
            QCOMPARE(oEntry.dwType, 0x094450u);
            QCOMPARE(oEntry.lSyncGroup, 1);
            QVERIFY(oEntry.dwExtFeatures & 0x40);
            QCOMPARE(bool(oEntry.dwExtFeatures & 0x8), lSlot == 2); // pulse generators: the head only
            QCOMPARE(oEntry.dwLanbayType, lSlot == 2 ? 0x0644020Cu : 0u);
        }
        QVERIFY(!DemoStore::bExists(5));
    }
};

QTEST_MAIN(TestAddDemoDialog)
#include "test_add_demo_dialog.moc"
