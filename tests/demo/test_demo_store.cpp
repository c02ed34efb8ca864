// The demo card entries of the driver settings store: contiguous slots,
// deletion with compaction and sync-group renumbering, demo LAN boxes, the
// 99-slot limit, broken entries, and changes that fail as a whole.
#include "control/demo/DemoLanbayChoices.h"
#include "control/demo/DemoStore.h"
#include "control/demo/DemoTypeChoices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Veltrona GmbH/vdaq-driver.conf");
}

QByteArray storeBytes()
{
    QFile oFile(storeFile());
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

DemoCardEntry card(uint32_t dwType, uint32_t dwFeatures = 0, int32_t lGroup = -1)
{
    DemoCardEntry oEntry;
    oEntry.dwType = dwType;
    oEntry.dwMemoryMB = 512;
    oEntry.dwFeatures = dwFeatures;
    oEntry.lSyncGroup = lGroup;
    return oEntry;
}

// The store as the driver reads it from the file: group -> values.
QVariant stored(int32_t lSlot, const char* szName)
{
    QSettings oFile(storeFile(), QSettings::IniFormat);
    return oFile.value(QString::fromLatin1(DemoStore::baKeyName(lSlot)) + QLatin1Char('/') + QLatin1String(szName));
}

QVector<int32_t> groups()
{
    QVector<int32_t> alGroups;
    DemoCardEntry oEntry;
    for (int32_t lSlot = 1; DemoStore::bRead(lSlot, oEntry); ++lSlot)
        alGroups.append(oEntry.lSyncGroup);
    return alGroups;
}

QVector<uint32_t> types()
{
    QVector<uint32_t> adwTypes;
    DemoCardEntry oEntry;
    for (int32_t lSlot = 1; DemoStore::bRead(lSlot, oEntry); ++lSlot)
        adwTypes.append(oEntry.dwType);
    return adwTypes;
}

} // namespace

class TestDemoStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver").clear(); }

    void addTakesFirstFreeSlotAndWritesEveryValue()
    {
        const DemoStore oStore;
        DemoCardEntry oEntry = card(0x079610, 0x1009 | (3u << 28));
        oEntry.dwExtFeatures = 0x12;
        oEntry.dwQuartz2 = 10500000;
        oEntry.sModification = QStringLiteral("SP1 Low Noise");
        int32_t lSlot = 0;
        QCOMPARE(oStore.dwAdd(card(0x074450), &lSlot), 0u);
        QCOMPARE(lSlot, 1);
        QCOMPARE(oStore.dwAdd(oEntry, &lSlot), 0u);
        QCOMPARE(lSlot, 2);
        QCOMPARE(stored(2, "Type").toUInt(), 0x079610u);
        QCOMPARE(stored(2, "Memory").toUInt(), 512u);
        QCOMPARE(stored(2, "Features").toUInt(), 0x30001009u);
        QCOMPARE(stored(2, "ExtFeatures").toUInt(), 0x12u);
        QCOMPARE(stored(2, "Quartz2").toUInt(), 10500000u);
        QCOMPARE(stored(2, "Modification").toString(), QStringLiteral("SP1 Low Noise"));
        QCOMPARE(int32_t(stored(2, "DemoSyncGroup").toUInt()), -1);
        QCOMPARE(stored(2, "FWCustomCode").toUInt(), 1u); // family 0x96
        QCOMPARE(stored(1, "FWCustomCode").toUInt(), 0u);
        QVERIFY(!stored(2, "LanbayType").isValid());
        DemoCardEntry oRead;
        QVERIFY(DemoStore::bRead(2, oRead));
        QVERIFY(oRead == oEntry);
    }

    void deleteFromTheMiddleMovesLaterEntriesDown()
    {
        const DemoStore oStore;
        DemoCardEntry oThird = card(0x0A2220, 0x0A, -1);
        oThird.dwExtFeatures = 0x8;
        oThird.dwQuartz2 = 0;
        oThird.sModification = QStringLiteral("SP7 Cooling");
        QCOMPARE(oStore.dwAddAll({card(0x074450), card(0x094450), oThird}), 0u);
        QCOMPARE(oStore.dwDelete(2), 0u);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x0A2220}));
        DemoCardEntry oMoved;
        QVERIFY(DemoStore::bRead(2, oMoved));
        QVERIFY(oMoved == oThird);
        QVERIFY(!DemoStore::bExists(3));
        QCOMPARE(oStore.dwDelete(3), DemoStore::ERR_NO_ENTRY);
    }

    // The firmware variant an entry runs ("FWCustomCode", changed by firmware
    // switching) moves down with the entry; it is not derived anew from the
    // type code.
    void compactionKeepsTheFirmwareVariant()
    {
        struct Card
        {
            uint32_t dwType;
            uint32_t dwVariant; // as firmware switching stored it
        };
        const Card aoCards[] = {
            {0x074450, 0}, // deleted
            {0x074450, 3}, // switched from the standard variant
            {0x079610, 0}, // family 0x96, switched back to the standard variant
            {0x079610, 1}, // family 0x96, never switched
            {0x094450, 7},
        };
        QVector<DemoCardEntry> aoEntries;
        for (const Card& o : aoCards)
            aoEntries.append(card(o.dwType));
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll(aoEntries), 0u);
        for (int32_t lSlot = 1; lSlot <= 5; ++lSlot)
            QVERIFY(DrvRegWriteDword(DemoStore::baKeyName(lSlot).constData(), "FWCustomCode",
                                     aoCards[lSlot - 1].dwVariant, false));
        QCOMPARE(oStore.dwDelete(1), 0u);
        for (int32_t lSlot = 1; lSlot <= 4; ++lSlot) {
            QCOMPARE(stored(lSlot, "Type").toUInt(), aoCards[lSlot].dwType);
            QCOMPARE(stored(lSlot, "FWCustomCode").toUInt(), aoCards[lSlot].dwVariant);
        }
        // Several at once, the highest first: the same.
        QCOMPARE(oStore.dwDeleteAll({1, 3}), 0u);
        QCOMPARE(stored(1, "FWCustomCode").toUInt(), 0u);
        QCOMPARE(stored(2, "FWCustomCode").toUInt(), 7u);
        QVERIFY(!DemoStore::bExists(3));
    }

    void deletingAStarhubRenumbersSyncGroups()
    {
        const DemoStore oStore;
        // Star-hubs of groups 0, 1, 2 with members, and single cards.
        QCOMPARE(oStore.dwAddAll({card(0x074450, 0x20, 0), card(0x074450, 0, 0), card(0x074450, 0x40, 1),
                                  card(0x074450, 0, 1), card(0x074450, 0, -1), card(0x074450, 0x20, 2),
                                  card(0x074450, 0, 2)}),
                 0u);
        QCOMPARE(oStore.dwDelete(3), 0u);
        QCOMPARE(groups(), (QVector<int32_t>{0, 0, -1, -1, 1, 1}));
        // A single card is no star-hub: nothing is renumbered.
        QCOMPARE(oStore.dwDelete(3), 0u);
        QCOMPARE(groups(), (QVector<int32_t>{0, 0, -1, 1, 1}));
    }

    void severalAreDeletedFromTheHighestSlotDown()
    {
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll({card(0x074450), card(0x074451), card(0x074480), card(0x076620), card(0x077720)}), 0u);
        QCOMPARE(oStore.dwDeleteAll({2, 4}), 0u);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x074480, 0x077720}));
        QVERIFY(!DemoStore::bExists(4));
        // A slot that is not there refuses the whole change.
        const QByteArray baBefore = storeBytes();
        QCOMPARE(oStore.dwDeleteAll({1, 7}), DemoStore::ERR_NO_ENTRY);
        QCOMPARE(storeBytes(), baBefore);
    }

    void twoInstrumentLanbayFillsConsecutiveSlotsOfOneNewGroup()
    {
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll({card(0x074450, 0x20, 0), card(0x074450, 0, -1)}), 0u);
        DemoLanbayChoices::Options oOptions;
        oOptions.bDigitalIo = true;
        oOptions.bPulseGenerators = true;
        oOptions.dwExtFeatures = 0x2;
        // One star-hub card exists: the box opens group 1.
        const QVector<DemoCardEntry> aoBox = DemoLanbayChoices::aoEntries(0x02480208, oOptions, 1);
        QCOMPARE(aoBox.size(), 2);
        int32_t lFirst = 0;
        QCOMPARE(oStore.dwAddAll(aoBox, &lFirst), 0u);
        QCOMPARE(lFirst, 3);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x074450, 0x074450, 0x076620}));
        QCOMPARE(groups(), (QVector<int32_t>{0, -1, 1, 1}));
        // QX2 with two instruments: the second is the head.
        QCOMPARE(stored(3, "Features").toUInt(), 0x8000u | 0x1 | 0x2 | 0x8 | 0x80 | 0x100);
        QCOMPARE(stored(4, "Features").toUInt(), 0x8000u | 0x1 | 0x2 | 0x1000 | 0x100 | 0x40000 | 0x20);
        QCOMPARE(stored(3, "ExtFeatures").toUInt(), 0x1u | 0x2);
        QCOMPARE(stored(4, "ExtFeatures").toUInt(), 0x10u | 0x2 | 0x8);
        QCOMPARE(stored(3, "Memory").toUInt(), 2048u); // the model's default option
        QVERIFY(!stored(3, "LanbayType").isValid());
        QCOMPARE(stored(4, "LanbayType").toUInt(), 0x02480208u);
        // Compaction keeps the head's box model.
        QCOMPARE(oStore.dwDelete(2), 0u);
        QCOMPARE(stored(3, "LanbayType").toUInt(), 0x02480208u);
    }

    void headOfABoxBySizeAndSeries_data()
    {
        QTest::addColumn<uint32_t>("dwModel");
        QTest::addColumn<int>("lHead");
        QTest::addColumn<uint32_t>("dwStarhubBit");
        QTest::newRow("QX2, one") << 0x02440204u << 0 << 0u;
        QTest::newRow("QX2, two") << 0x02440208u << 1 << 0x20u;
        QTest::newRow("QX6, two") << 0x06440208u << 0 << 0x20u;
        QTest::newRow("QX6, three") << 0x0644020Cu << 0 << 0x20u;
        QTest::newRow("QX6, four") << 0x06440210u << 0 << 0x20u;
        QTest::newRow("QX6, five") << 0x06440214u << 1 << 0x20u;
        QTest::newRow("QX6, six") << 0x06440218u << 2 << 0x20u;
        QTest::newRow("QX6 of one Fyn card") << 0x06220410u << 0 << 0u;
        QTest::newRow("QX6 of two Fyn cards") << 0x06220420u << 0 << 0x40u;
    }

    void headOfABoxBySizeAndSeries()
    {
        QFETCH(uint32_t, dwModel);
        QFETCH(int, lHead);
        QFETCH(uint32_t, dwStarhubBit);
        const QVector<DemoCardEntry> aoBox = DemoLanbayChoices::aoEntries(dwModel, {}, 4);
        QVERIFY(!aoBox.isEmpty());
        for (int k = 0; k < aoBox.size(); ++k) {
            QCOMPARE(aoBox[k].dwLanbayType, k == lHead ? dwModel : 0u);
            QCOMPARE(aoBox[k].dwFeatures & 0x60, k == lHead ? dwStarhubBit : 0u);
            QVERIFY(aoBox[k].dwFeatures & 0x8000);
            // A box without a star-hub opens no group.
            QCOMPARE(aoBox[k].lSyncGroup, aoBox.size() > 1 ? 4 : -1);
        }
    }

    void allSlotsInUse()
    {
        const DemoStore oStore;
        QVector<DemoCardEntry> aoCards(DemoStore::MAX_SLOTS - 1, card(0x074450));
        QCOMPARE(oStore.dwAddAll(aoCards), 0u);
        // A box of two does not fit into the last slot: nothing is written.
        const QByteArray baBefore = storeBytes();
        QCOMPARE(oStore.dwAddAll(DemoLanbayChoices::aoEntries(0x02440208, {}, 0)), DemoStore::ERR_NO_FREE_SLOT);
        QCOMPARE(storeBytes(), baBefore);
        int32_t lSlot = 0;
        QCOMPARE(oStore.dwAdd(card(0x094450), &lSlot), 0u);
        QCOMPARE(lSlot, 99);
        QCOMPARE(DemoStore::lFirstFreeSlot(), 0);
        const QByteArray baFull = storeBytes();
        QCOMPARE(oStore.dwAdd(card(0x094450)), DemoStore::ERR_NO_FREE_SLOT);
        QCOMPARE(storeBytes(), baFull);
        // Deleting the first moves all 98 others down.
        QCOMPARE(oStore.dwDelete(1), 0u);
        QCOMPARE(DemoStore::lFirstFreeSlot(), 99);
        QCOMPARE(stored(98, "Type").toUInt(), 0x094450u);
    }

    void editingKeepsTheSlot()
    {
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll({card(0x074450), card(0x074451), card(0x074480)}), 0u);
        DemoCardEntry oEdited = card(0x094460, 0x9);
        oEdited.sModification = QStringLiteral("SP5 Fast Trig");
        QCOMPARE(oStore.dwWrite(2, oEdited), 0u);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x094460, 0x074480}));
        DemoCardEntry oRead;
        QVERIFY(DemoStore::bRead(2, oRead));
        QVERIFY(oRead == oEdited);
        QCOMPARE(oStore.dwWrite(4, oEdited), DemoStore::ERR_NO_ENTRY);
        QVERIFY(!DemoStore::bExists(4));
    }

    void quartz2IsStoredInHertz_data()
    {
        QTest::addColumn<double>("dMHz");
        QTest::addColumn<uint32_t>("dwHz");
        QTest::newRow("10.5 MHz") << 10.5 << 10500000u;
        // 10.1 is held as 10.0999999...: cutting would store 10099999 Hz.
        QTest::newRow("10.1 MHz") << 10.1 << 10100000u;
        QTest::newRow("0.000001 MHz") << 0.000001 << 1u;
        QTest::newRow("none") << 0.0 << 0u;
        QTest::newRow("beyond 32 bits") << 5000.0 << 0xFFFFFFFFu;
    }

    void quartz2IsStoredInHertz()
    {
        QFETCH(double, dMHz);
        QFETCH(uint32_t, dwHz);
        QCOMPARE(DemoTypeChoices::dwQuartz2Hz(dMHz), dwHz);
    }

    void brokenEntryStillTakesItsSlot()
    {
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll({card(0x074450), card(0x074451), card(0x074480)}), 0u);
        {
            QSettings oFile(storeFile(), QSettings::IniFormat);
            oFile.setValue("Demo Card # 02/Memory", "lots");
            oFile.setValue("Demo Card # 02/DemoSyncGroup", "none");
        }
        DemoCardEntry oBroken;
        QVERIFY(DemoStore::bRead(2, oBroken));
        QCOMPARE(oBroken.dwType, 0x074451u);
        QCOMPARE(oBroken.dwMemoryMB, 0u);
        QCOMPARE(oBroken.lSyncGroup, -1);
        QCOMPARE(DemoStore::lSlotOfCard(3), 3);
        QCOMPARE(oStore.dwDelete(2), 0u);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x074480}));
    }

    void cardPositionsCountEveryExistingSlot()
    {
        // The driver lists every existing entry, also after a gap.
        const DemoStore oStore;
        QCOMPARE(oStore.dwAddAll({card(0x074450), card(0x074451), card(0x074480)}), 0u);
        QSettings(storeFile(), QSettings::IniFormat).remove("Demo Card # 02");
        QCOMPARE(DemoStore::lSlotOfCard(1), 1);
        QCOMPARE(DemoStore::lSlotOfCard(2), 3);
        QCOMPARE(DemoStore::lSlotOfCard(3), 0);
        QCOMPARE(DemoStore::lFirstFreeSlot(), 2);
    }

    void failedWriteLeavesTheStoreAsItWas()
    {
        QCOMPARE(DemoStore().dwAddAll({card(0x074450, 0x20, 0), card(0x074451, 0, 0), card(0x074480)}), 0u);
        const QByteArray baBefore = storeBytes();
        // The store takes nothing: every change fails as a whole.
        const DemoStore oReadOnly([](const QVector<DrvRegChange>&) { return false; });
        QCOMPARE(oReadOnly.dwAdd(card(0x094450)), DemoStore::ERR_WRITE);
        QCOMPARE(oReadOnly.dwWrite(2, card(0x094450)), DemoStore::ERR_WRITE);
        QCOMPARE(oReadOnly.dwDelete(1), DemoStore::ERR_WRITE);
        QCOMPARE(oReadOnly.dwDeleteAll({1, 3}), DemoStore::ERR_WRITE);
        QCOMPARE(storeBytes(), baBefore);
        QCOMPARE(groups(), (QVector<int32_t>{0, 0, -1}));
    }

    void unwritableStoreChangesNothing()
    {
        QCOMPARE(DemoStore().dwAdd(card(0x074450)), 0u);
        const QString sDir = QFileInfo(storeFile()).path();
        // Read-only for root too: an immutable folder and file, where the
        // file system allows it.
        const auto chattr = [&](const char* szFlag) {
            return QProcess::execute("chattr", {QString::fromLatin1(szFlag), storeFile(), sDir}) == 0;
        };
        if (!chattr("+i"))
            QSKIP("chattr +i is not available here");
        const QByteArray baBefore = storeBytes();
        const DemoStore oStore;
        const uint32_t dwAdd = oStore.dwAdd(card(0x094450));
        const uint32_t dwDelete = oStore.dwDelete(1);
        // What this process reads afterwards is the stored state too.
        const bool bSecond = DemoStore::bExists(2);
        const bool bFirst = DemoStore::bExists(1);
        chattr("-i");
        QCOMPARE(dwAdd, DemoStore::ERR_WRITE);
        QCOMPARE(dwDelete, DemoStore::ERR_WRITE);
        QVERIFY(!bSecond);
        QVERIFY(bFirst);
        QCOMPARE(storeBytes(), baBefore);
        // A later successful write does not carry the refused changes along.
        QCOMPARE(oStore.dwAdd(card(0x076620)), 0u);
        QCOMPARE(types(), (QVector<uint32_t>{0x074450, 0x076620}));
    }
};

QTEST_GUILESS_MAIN(TestDemoStore)
#include "test_demo_store.moc"
