// Demo cards: the driver builds one card per "Demo Card # %02d" entry of the
// driver settings store, re-reads the store before every scan, forms sync
// devices from star-hub groups and answers the LAN box block of demo boxes.
#include "SimLibrary.h"
#include "TestPaths.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

struct DemoEntry
{
    int iSlot;
    uint32_t dwType;
    int iMemoryMB;
    uint32_t dwFeatures;
    uint32_t dwExtFeatures;
    int iSyncGroup;
    uint32_t dwLanbayType;
};

QSettings* poStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
}

QString sGroup(int iSlot)
{
    return QStringLiteral("Demo Card # %1").arg(iSlot, 2, 10, QLatin1Char('0'));
}

// Writes the entry exactly as the demo dialog does.
void vWriteEntry(QSettings& oStore, const DemoEntry& oEntry)
{
    oStore.beginGroup(sGroup(oEntry.iSlot));
    oStore.setValue(QStringLiteral("Type"), oEntry.dwType);
    oStore.setValue(QStringLiteral("Memory"), oEntry.iMemoryMB);
    oStore.setValue(QStringLiteral("Features"), oEntry.dwFeatures);
    oStore.setValue(QStringLiteral("ExtFeatures"), oEntry.dwExtFeatures);
    oStore.setValue(QStringLiteral("Quartz2"), 0);
    oStore.setValue(QStringLiteral("Modification"), QString());
    oStore.setValue(QStringLiteral("DemoSyncGroup"), oEntry.iSyncGroup);
    oStore.setValue(QStringLiteral("FWCustomCode"), ((oEntry.dwType >> 8) & 0xFF) == 0x96 ? 1 : 0);
    if (oEntry.dwLanbayType)
        oStore.setValue(QStringLiteral("LanbayType"), oEntry.dwLanbayType);
    oStore.endGroup();
}

void vWriteEntries(const QVector<DemoEntry>& aoEntries)
{
    QScopedPointer<QSettings> poSettings(poStore());
    for (const DemoEntry& oEntry : aoEntries)
        vWriteEntry(*poSettings, oEntry);
    poSettings->sync();
}

void vRemoveEntry(int iSlot)
{
    QScopedPointer<QSettings> poSettings(poStore());
    poSettings->remove(sGroup(iSlot));
    poSettings->sync();
}

QByteArray baName(int iIndex)
{
    return "/dev/vdaq" + QByteArray::number(iIndex);
}

// Opens the local devices the way a scan does; returns their serial numbers.
QVector<int32_t> alScan(const SimLibrary& oLib)
{
    QVector<int32_t> alSerials;
    oLib.dwSetParam_i32(0, 200122, 0);
    for (int i = 0; i < 200; ++i) {
        const drv_handle hCard = oLib.hOpen(baName(i).constData());
        if (!hCard) {
            if (oLib.dwLastError(0) == VDAQ_ERR_NO_DEVICE)
                break;
            alSerials.append(-1);
            continue;
        }
        alSerials.append(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER));
        oLib.vClose(hCard);
    }
    return alSerials;
}

constexpr uint32_t EON = 0x094451;

} // namespace

class TestSimDemo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void entriesAppearAndVanishWithTheStore();
    void openHandleSurvivesReload();
    void cardAnswersItsEntry_data();
    void cardAnswersItsEntry();
    void syncDevicesFromStarhubGroups();
    void demoLanbayBlock();
    void slotAndFirmwareVariant();
    void brokenEntryKeepsItsSlot();
    void syncGroupStoredAsUnsignedWord();
    void deviceMapping_data();
    void deviceMapping();
};

void TestSimDemo::init()
{
    qunsetenv("VDAQ_SIM_SCENARIO");
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    QScopedPointer<QSettings> poSettings(poStore());
    poSettings->clear();
    poSettings->sync();
}

void TestSimDemo::entriesAppearAndVanishWithTheStore()
{
    SimLibrary oLib;
    QCOMPARE(alScan(oLib), QVector<int32_t>());

    vWriteEntries({{1, EON, 512, 0, 0, -1, 0}, {2, 0x074451, 1024, 0, 0, -1, 0}, {3, 0x033122, 64, 0, 0, -1, 0}});
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, 10002, 10003}));

    // Deleting a middle entry without compaction: the later slot moves up in
    // the device list, as the slot order says.
    vRemoveEntry(2);
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, 10003}));

    vRemoveEntry(1);
    vRemoveEntry(3);
    QCOMPARE(alScan(oLib), QVector<int32_t>());
}

void TestSimDemo::openHandleSurvivesReload()
{
    vWriteEntries({{1, EON, 512, 0, 0, -1, 0}});
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hCard != 0);
    vRemoveEntry(1);
    QCOMPARE(alScan(oLib), QVector<int32_t>());
    uint32_t dwResult = 1;
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER, &dwResult), 10001);
    QCOMPARE(dwResult, 0u);
    oLib.vClose(hCard);
    QVERIFY(oLib.lRead(hCard, VDAQ_REG_SERIAL_NUMBER, &dwResult) == -12345);
    QVERIFY(dwResult != 0);
}

void TestSimDemo::cardAnswersItsEntry_data()
{
    QTest::addColumn<uint32_t>("dwType");
    QTest::addColumn<int>("iMemoryMB");
    QTest::addColumn<uint32_t>("dwFeatures");
    QTest::addColumn<uint32_t>("dwExtFeatures");
    QTest::addColumn<int32_t>("lFunctionType");

    QTest::newRow("Ark digitizer") << 0x033122u << 64 << 0x109Bu << 0u << 1;
    QTest::newRow("Bex-Exp digitizer") << 0x064031u << 256 << 0x1u << 0u << 1;
    QTest::newRow("Cyr generator") << 0x076631u << 1024 << 0x1002u << 0x40u << 2;
    QTest::newRow("Dax digital") << 0x087731u << 2048 << 0x0u << 0x0u << 16;
    QTest::newRow("Eon custom bits 28-31") << EON << 16384 << 0xF0000001u << 0x80000007u << 1;
    QTest::newRow("Fyn DDS") << 0x0A9631u << 4096 << 0x40u << 0x10u << 2;
}

void TestSimDemo::cardAnswersItsEntry()
{
    QFETCH(uint32_t, dwType);
    QFETCH(int, iMemoryMB);
    QFETCH(uint32_t, dwFeatures);
    QFETCH(uint32_t, dwExtFeatures);
    QFETCH(int32_t, lFunctionType);
    vWriteEntries({{1, dwType, iMemoryMB, dwFeatures, dwExtFeatures, -1, 0}});
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hCard != 0);
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_DEMO_FLAG), 1);
    QCOMPARE(uint32_t(oLib.lRead(hCard, VDAQ_REG_CARD_TYPE)), dwType);
    QCOMPARE(oLib.llRead(hCard, 2110), int64_t(iMemoryMB) * 1024 * 1024);
    QCOMPARE(uint32_t(oLib.lRead(hCard, VDAQ_REG_FEATURES)), dwFeatures);
    QCOMPARE(uint32_t(oLib.lRead(hCard, 2121)), dwExtFeatures);
    QCOMPARE(oLib.lRead(hCard, 2001), lFunctionType);
    QCOMPARE(oLib.lRead(hCard, 200124), 0);
    QCOMPARE(oLib.lRead(hCard, 1210), 0); // no kernel driver behind a demo card
    oLib.vClose(hCard);
}

void TestSimDemo::syncDevicesFromStarhubGroups()
{
    // Group 0: star-hub on slot 1 with slot 2; slot 3 single; group 1: star-hub on slot 4 with slot 5.
    vWriteEntries({{1, EON, 512, 0x20, 0, 0, 0},
                   {2, EON, 512, 0, 0, 0, 0},
                   {3, EON, 512, 0, 0, -1, 0},
                   {4, 0x074451, 512, 0x40, 0, 1, 0},
                   {5, 0x074451, 512, 0, 0, 1, 0}});
    SimLibrary oLib;
    oLib.dwSetParam_i32(0, 200122, 0);
    const QVector<QVector<int32_t>> aalMembers{{0, 1}, {3, 4}};
    for (int k = 0; k < aalMembers.size(); ++k) {
        const QByteArray baSync = "sync" + QByteArray::number(k);
        const drv_handle hSync = oLib.hOpen(baSync.constData());
        QVERIFY2(hSync != 0, baSync.constData());
        QCOMPARE(oLib.lRead(hSync, 48990), aalMembers.at(k).size());
        for (int i = 0; i < aalMembers.at(k).size(); ++i) {
            QCOMPARE(oLib.lRead(hSync, 49000 + i), aalMembers.at(k).at(i));
            QCOMPARE(oLib.lRead(hSync, 49100 + i), i);
        }
        // A sync device is not a card.
        uint32_t dwResult = 0;
        oLib.lRead(hSync, VDAQ_REG_CARD_TYPE, &dwResult);
        QVERIFY(dwResult != 0);
        oLib.vClose(hSync);
    }
    QCOMPARE(oLib.hOpen("sync2"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
}

void TestSimDemo::demoLanbayBlock()
{
    // A two-instrument QX2 box: head is instrument 1 and carries the star-hub.
    const uint32_t dwBox = 0x02445102;
    vWriteEntries({{1, EON, 512, 0x8000, 0, 0, 0}, {2, EON, 512, 0x8020, 0, 0, dwBox}, {3, EON, 512, 0, 0, -1, 0}});
    SimLibrary oLib;
    for (int i = 0; i < 2; ++i) {
        const drv_handle hCard = oLib.hOpen(baName(i).constData());
        QVERIFY(hCard != 0);
        QCOMPARE(uint32_t(oLib.lRead(hCard, 400000)), dwBox);
        QVERIFY(oLib.lRead(hCard, 400001) > 0);
        QVERIFY(oLib.lRead(hCard, 400004) >= 13); // the monitor needs LAN box firmware 13
        oLib.vClose(hCard);
    }
    const drv_handle hSingle = oLib.hOpen("/dev/vdaq2");
    QCOMPARE(oLib.lRead(hSingle, 400000), 0);
    oLib.vClose(hSingle);
    const drv_handle hSync = oLib.hOpen("sync0");
    QCOMPARE(oLib.lRead(hSync, 48990), 2);
    oLib.vClose(hSync);
}

// A demo card answers its slot in 1175, so that the program finds its
// entry; a changed "FWCustomCode" is the variant the card runs after a reload.
void TestSimDemo::slotAndFirmwareVariant()
{
    vWriteEntries({{1, EON, 512, 0, 0, -1, 0}, {3, 0x0A9631, 1024, 0, 0, -1, 0}});
    SimLibrary oLib;
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, 10003}));
    auto activeWord = [&](int iIndex, int32_t lSlot) {
        const drv_handle hCard = oLib.hOpen(baName(iIndex).constData());
        if (!hCard || oLib.lRead(hCard, VDAQ_REG_DEMO_FLAG) != lSlot)
            return uint32_t(0);
        const auto dwWord = uint32_t(oLib.lRead(hCard, 210002));
        oLib.vClose(hCard);
        return dwWord;
    };
    QCOMPARE((activeWord(0, 1) >> 8) & 0xFF, 0u);
    QCOMPARE((activeWord(1, 3) >> 8) & 0xFF, 1u); // a 96xx family card runs customer code 1
    {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(sGroup(1) + QStringLiteral("/FWCustomCode"), 1);
        poSettings->sync();
    }
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, 10003}));
    QCOMPARE((activeWord(0, 1) >> 8) & 0xFF, 1u);
}

void TestSimDemo::brokenEntryKeepsItsSlot()
{
    vWriteEntries({{1, EON, 512, 0, 0, -1, 0},
                   {2, EON, 512, 0, 0, -1, 0},
                   {3, EON, 512, 0, 0, -1, 0},
                   {5, EON, 512, 0, 0, -1, 0}});
    {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(sGroup(2) + QStringLiteral("/Memory"), QStringLiteral("lots"));
        poSettings->remove(sGroup(3) + QStringLiteral("/Type"));
        poSettings->setValue(sGroup(4) + QStringLiteral("/.exists"), QString()); // a key without values
        poSettings->sync();
    }
    SimLibrary oLib;
    // Every entry is one card; the broken ones cannot be opened, so the card
    // of slot 5 stays the fifth demo card.
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, -1, -1, -1, 10005}));
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(oLib.hOpen(baName(i).constData()), 0u);
        QByteArray baText;
        QCOMPARE(oLib.dwLastError(0, &baText), 0x403u);
        QVERIFY2(baText.startsWith(sGroup(i + 1).toLatin1()), baText.constData());
        // The null handle describes the failed card: a demo card with its slot's serial number.
        QCOMPARE(oLib.lRead(0, 1175), i + 1); // its slot
        QCOMPARE(oLib.lRead(0, VDAQ_REG_SERIAL_NUMBER), 10002 + i - 1);
    }
    QFile oLog(TestPaths::tempDir() + QStringLiteral("/driver.log"));
    QVERIFY(oLog.open(QIODevice::ReadOnly));
    const QByteArray baLog = oLog.readAll();
    QVERIFY2(baLog.contains("Demo Card # 02/Memory: not a number"), baLog.constData());
    QVERIFY(baLog.contains("Demo Card # 03/Type is missing"));
    QVERIFY(baLog.contains("Demo Card # 04/the entry holds no values"));
}

void TestSimDemo::syncGroupStoredAsUnsignedWord()
{
    // The program stores numbers as unsigned 32-bit words: -1 arrives as 4294967295.
    vWriteEntries({{1, EON, 512, 0x20, 0, 0, 0}, {2, EON, 512, 0, 0, 0, 0}, {3, EON, 512, 0, 0, 0, 0}});
    {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(sGroup(3) + QStringLiteral("/DemoSyncGroup"), 4294967295u);
        poSettings->sync();
    }
    SimLibrary oLib;
    QCOMPARE(alScan(oLib), QVector<int32_t>({10001, 10002, 10003}));
    const drv_handle hSync = oLib.hOpen("sync0");
    QVERIFY(hSync != 0);
    QCOMPARE(oLib.lRead(hSync, 48990), 2);
    oLib.vClose(hSync);
}

void TestSimDemo::deviceMapping_data()
{
    QTest::addColumn<int>("iEnabled");
    QTest::addColumn<QStringList>("asLocalMap"); // DevMap Local: vdaq0, vdaq1, ... in order
    QTest::addColumn<QVector<int32_t>>("alSerials");
    QTest::addColumn<QVector<int32_t>>("alStates");

    // Three installed cards (1, 2, 3) and one demo card, which the mapping does not cover.
    QTest::newRow("swap first and last") << 1 << QStringList{"vdaq2", "vdaq1", "vdaq0"}
                                         << QVector<int32_t>{3, 2, 1, 10001} << QVector<int32_t>{1, 0, 1, 0};
    QTest::newRow("one entry, the rest in order")
        << 1 << QStringList{"vdaq2"} << QVector<int32_t>{3, 1, 2, 10001} << QVector<int32_t>{1, 1, 1, 0};
    QTest::newRow("identity") << 1 << QStringList{"vdaq0", "vdaq1", "vdaq2"} << QVector<int32_t>{1, 2, 3, 10001}
                              << QVector<int32_t>{0, 0, 0, 0};
    QTest::newRow("switched off") << 0 << QStringList{"vdaq2", "vdaq1", "vdaq0"} << QVector<int32_t>{1, 2, 3, 10001}
                                  << QVector<int32_t>{0, 0, 0, 0};
    QTest::newRow("names a card that is gone")
        << 1 << QStringList{"vdaq7"} << QVector<int32_t>{1, 2, 3, 10001} << QVector<int32_t>{0, 0, 0, 0};
    QTest::newRow("names the demo card") << 1 << QStringList{"vdaq3"} << QVector<int32_t>{1, 2, 3, 10001}
                                         << QVector<int32_t>{0, 0, 0, 0};
    QTest::newRow("same card twice") << 1 << QStringList{"vdaq1", "vdaq1"} << QVector<int32_t>{1, 2, 3, 10001}
                                     << QVector<int32_t>{0, 0, 0, 0};
}

void TestSimDemo::deviceMapping()
{
    QFETCH(int, iEnabled);
    QFETCH(QStringList, asLocalMap);
    QFETCH(QVector<int32_t>, alSerials);
    QFETCH(QVector<int32_t>, alStates);
    QVERIFY(!TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 1}, {"type": "0x094451", "serial": 2},
                                 {"type": "0x094451", "serial": 3}]})",
                                    QStringLiteral("installed.json"))
                 .isEmpty());
    vWriteEntries({{1, EON, 512, 0, 0, -1, 0}});
    {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(QStringLiteral("Device Mapping"), iEnabled);
        for (int i = 0; i < asLocalMap.size(); ++i)
            poSettings->setValue(QStringLiteral("DevMap Local/vdaq%1").arg(i), asLocalMap.at(i));
        poSettings->sync();
    }
    SimLibrary oLib;
    QCOMPARE(alScan(oLib), alSerials);
    QVector<int32_t> alRead;
    for (int i = 0; i < alSerials.size(); ++i) {
        const drv_handle hCard = oLib.hOpen(baName(i).constData());
        alRead.append(oLib.lRead(hCard, 200124));
        oLib.vClose(hCard);
    }
    QCOMPARE(alRead, alStates);
}

QTEST_GUILESS_MAIN(TestSimDemo)
#include "test_sim_demo.moc"
