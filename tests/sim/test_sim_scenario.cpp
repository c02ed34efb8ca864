// Installed cards from the scenario file: every register the card inventory
// reads, open failures with the null-handle description of the failed card,
// star-hubs, mapping state, configuration blocks and the continuous buffer.
#include "SimLibrary.h"
#include "SimScenario.h"
#include "TestPaths.h"

#include <QFile>
#include <QSettings>
#include <QtTest>
#include <cstring>

namespace {

// The registers of the card record and which cards have them.
enum Scope
{
    ALL,
    PCIE,
    PXI,
    NEW_GEN,
    OLD_GEN,
    ANALOG,
    ANALOG_IN,
    ANALOG_OUT,
    DIGITAL,
    POWER,
    EXTENSION
};

struct RecordRegister
{
    int32_t lReg;
    Scope eScope;
    bool b64;
};

constexpr RecordRegister RECORD_REGISTERS[] = {
    {1175, ALL, false},
    {2000, ALL, false},
    {2030, ALL, false},
    {2110, ALL, true},
    {2100, ALL, true},
    {2120, ALL, false},
    {2121, ALL, false},
    {2001, ALL, false},
    {200124, ALL, false},
    {1210, ALL, false},
    {2040, ALL, false},
    {2041, ALL, false},
    {2042, ALL, false},
    {2043, ALL, false},
    {2010, ALL, false},
    {2020, ALL, false},
    {1150, ALL, false},
    {1151, ALL, false},
    {1100, ALL, false},
    {1110, ALL, false},
    {2012, ALL, false},
    {2013, ALL, false},
    {20205, ALL, false},
    {20206, ALL, false},
    {40520, ALL, false},
    {40521, ALL, false},
    {40522, ALL, false},
    {40523, ALL, false},
    {40524, ALL, false},
    {47001, ALL, false},
    {210000, ALL, false},
    {2017, ALL, false},
    {2018, ALL, false},
    {2019, ALL, false},
    {2011, ALL, false},
    {400000, ALL, false},
    {400001, ALL, false},
    {400002, ALL, false},
    {400005, ALL, false},
    {400008, ALL, true},
    {2050, PCIE, false},
    {2051, PCIE, false},
    {2052, PCIE, false},
    {2053, PCIE, false},
    {2054, PCIE, false},
    {2055, PXI, false},
    {2014, NEW_GEN, false},
    {2015, NEW_GEN, false},
    {3130, NEW_GEN, false},
    {210001, NEW_GEN, false},
    {210002, NEW_GEN, false},
    {210010, ALL, false},
    // The older series report clock, configuration and module from their
    // boot EEPROM's firmware record.
    {210020, ALL, false},
    {210030, ALL, false},
    {295140, OLD_GEN, false},
    {1125, ANALOG, false},
    {2025, ANALOG, true},
    {3120, ANALOG_IN, false},
    {3102, ANALOG_OUT, false},
    {2026, ANALOG, true},
    {3103, DIGITAL, false},
    {42420, DIGITAL, false},
    {42421, DIGITAL, false},
    {210032, NEW_GEN, false},
    {295141, OLD_GEN, false},
    {295143, OLD_GEN, false},
    {210060, POWER, false},
    {210062, POWER, false},
    {210050, EXTENSION, false},
    {210052, EXTENSION, false},
    {400003, ALL, false},
    {400004, ALL, false},
    {400006, ALL, false},
    {400007, ALL, false},
};

bool bInScope(Scope eScope, int32_t lSeries, int32_t lFunction, uint32_t dwFeatures)
{
    switch (eScope) {
    case ALL:
        return true;
    case PCIE:
        return lSeries == 4 || lSeries >= 6;
    case PXI:
        return lSeries == 8;
    case NEW_GEN:
        return lSeries >= 7;
    case OLD_GEN:
        return lSeries <= 6;
    case ANALOG:
        return lFunction == 1 || lFunction == 2;
    case ANALOG_IN:
        return lFunction == 1;
    case ANALOG_OUT:
        return lFunction == 2;
    case DIGITAL:
        return lFunction == 4 || lFunction == 16;
    case POWER:
        return lSeries >= 9;
    case EXTENSION:
        return lSeries >= 7 && (dwFeatures & 0xC0000);
    }
    return false;
}

int32_t g_lStopAt = -1;
QVector<int32_t> g_alProgress;
int32_t lProgress(int32_t lStep, const char*)
{
    g_alProgress.append(lStep);
    return lStep == g_lStopAt ? 1 : 0;
}

} // namespace

class TestSimScenario : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void recordRegisters_data();
    void recordRegisters();
    void explicitAndAbsentRegisters();
    void openErrors_data();
    void openErrors();
    void starhubs();
    void mappingState();
    void configBlocks();
    void continuousBuffer();
    void firmwareVariants_data();
    void firmwareVariants();
    void badVariantKeys_data();
    void badVariantKeys();
    void shippedScenariosLoadCleanly();
};

void TestSimScenario::init()
{
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                     QStringLiteral("vdaq-driver"));
    oStore.clear();
}

void TestSimScenario::recordRegisters_data()
{
    QTest::addColumn<uint32_t>("dwType");
    QTest::addColumn<uint32_t>("dwFeatures");
    QTest::addColumn<int32_t>("lFunction");
    QTest::addColumn<int32_t>("lXioLines");
    QTest::newRow("series 3 Ark") << 0x033122u << 0u << 1 << 0;
    QTest::newRow("series 4 Ark-Exp") << 0x043122u << 0u << 1 << 0;
    QTest::newRow("series 5 Bex") << 0x054031u << 0u << 1 << 2;
    QTest::newRow("series 6 Bex-Exp generator") << 0x066031u << 0u << 2 << 2;
    QTest::newRow("series 7 Cyr with SMA option") << 0x074451u << 0x40000u << 1 << 11;
    QTest::newRow("series 8 Dax digital") << 0x087731u << 0u << 16 << 3;
    QTest::newRow("series 9 Eon with FX2 option") << 0x094451u << 0x80000u << 1 << 20;
    QTest::newRow("series 10 Fyn") << 0x0A4451u << 0u << 1 << 4;
}

void TestSimScenario::recordRegisters()
{
    QFETCH(uint32_t, dwType);
    QFETCH(uint32_t, dwFeatures);
    QFETCH(int32_t, lFunction);
    QFETCH(int32_t, lXioLines);
    TestPaths::useScenario(QStringLiteral(R"({"cards": [{"type": %1, "serial": 4711, "memoryMB": 2048, "features": %2,
                                   "customCode": 3, "customText": "Special trigger"}]})")
                               .arg(dwType)
                               .arg(dwFeatures)
                               .toUtf8());
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hCard != 0);
    const int32_t lSeries = int32_t(dwType >> 16);
    for (const RecordRegister& oReg : RECORD_REGISTERS) {
        uint32_t dwResult = 0;
        if (oReg.b64)
            oLib.llRead(hCard, oReg.lReg, &dwResult);
        else
            oLib.lRead(hCard, oReg.lReg, &dwResult);
        const bool bExpected = bInScope(oReg.eScope, lSeries, lFunction, dwFeatures);
        QVERIFY2((dwResult == 0) == bExpected,
                 qPrintable(QStringLiteral("register %1: result %2").arg(oReg.lReg).arg(dwResult)));
        if (!bExpected) {
            QByteArray baText;
            QCOMPARE(oLib.dwLastError(hCard, &baText), dwResult);
            QVERIFY2(baText.contains(QByteArray::number(oReg.lReg)), baText.constData());
        }
    }
    QCOMPARE(uint32_t(oLib.lRead(hCard, 2000)), dwType);
    QCOMPARE(oLib.lRead(hCard, 2030), 4711);
    QCOMPARE(oLib.llRead(hCard, 2110), int64_t(2048) << 20);
    QCOMPARE(oLib.lRead(hCard, 1175), 0);
    QCOMPARE(oLib.lRead(hCard, 1210) >> 24, lSeries <= 6 ? 5 : 7); // kernel driver of the card's family
    QCOMPARE(oLib.lRead(hCard, 2001), lFunction);
    for (int32_t i = 0; i < 20; ++i) {
        uint32_t dwResult = 1;
        const int32_t lWord = oLib.lRead(hCard, 600300 + i, &dwResult);
        QCOMPARE(dwResult, 0u);
        QCOMPARE(lWord != 0, i < lXioLines);
    }

    if (lFunction == 1) {
        // Each path answers for the path index written before.
        const int32_t lPaths = oLib.lRead(hCard, 3120);
        QVERIFY(lPaths > 0);
        QSet<int32_t> oFeatureWords;
        for (int32_t p = 0; p < lPaths; ++p) {
            QCOMPARE(oLib.dwSetParam_i32(hCard, 3121, p), 0u);
            const int32_t lRanges = oLib.lRead(hCard, 3000);
            QVERIFY(lRanges > 0 && lRanges <= 10);
            oFeatureWords.insert(oLib.lRead(hCard, 3101));
            for (int32_t r = 0; r < lRanges; ++r) {
                QVERIFY(oLib.lRead(hCard, 4000 + r) < oLib.lRead(hCard, 4100 + r));
                QVERIFY(oLib.lRead(hCard, 4200 + r) <= oLib.lRead(hCard, 4300 + r));
            }
        }
        QCOMPARE(oFeatureWords.size(), lPaths);
        uint32_t dwResult = 0;
        oLib.dwSetParam_i32(hCard, 3121, lPaths);
        oLib.lRead(hCard, 3000, &dwResult);
        QVERIFY2(dwResult != 0, "a path index beyond the paths is an error");
    }
    if (lSeries >= 7) {
        const uint32_t dwActive = uint32_t(oLib.lRead(hCard, 210002));
        QVERIFY(dwActive >> 24);
        QCOMPARE((dwActive >> 8) & 0xFF, 3u);
        QCOMPARE(oLib.dwSetParam_i32(hCard, 210101, int32_t((dwActive >> 8) & 0xFF)), 0u);
        char acText[100];
        QCOMPARE(oLib.dwGetParam_ptr(hCard, 210102, acText, sizeof acText), 0u);
        QCOMPARE(QByteArray(acText), QByteArray("Special trigger"));
    }
    // Information registers are read-only.
    QVERIFY(oLib.dwSetParam_i32(hCard, 2030, 1) != 0);
    oLib.vClose(hCard);
}

void TestSimScenario::explicitAndAbsentRegisters()
{
    TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "registers": {"2010": "0x00020003", "47001": 196608},
                                "absent": [2012, 1151]}]})");
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QCOMPARE(oLib.lRead(hCard, 2010), 0x00020003);
    QCOMPARE(oLib.lRead(hCard, 47001), 196608);
    uint32_t dwResult = 0;
    oLib.lRead(hCard, 1151, &dwResult);
    QVERIFY(dwResult != 0);
    QByteArray baText;
    uint32_t dwReg = 0;
    QCOMPARE(oLib.dwLastError(hCard, &baText, &dwReg), dwResult);
    QCOMPARE(dwReg, 1151u);
    QVERIFY2(baText.contains("1151") && baText.contains("cards[0]"), baText.constData());
    oLib.vClose(hCard);
}

void TestSimScenario::openErrors_data()
{
    QTest::addColumn<QByteArray>("baCard");
    QTest::addColumn<uint32_t>("dwCode");
    QTest::addColumn<QByteArray>("baText");
    QTest::addColumn<int32_t>("lDemo");
    QTest::addColumn<uint32_t>("dwLanbay");

    QTest::newRow("used by other application")
        << QByteArray(R"({"type": "0x074451", "serial": 301, "features": 1, "openError": 11})") << 11u
        << QByteArray("in use") << 0 << 0u;
    QTest::newRow("power cycle") << QByteArray(R"({"type": "0x094451", "serial": 302, "openError": 66})") << 66u
                                 << QByteArray("power cycle") << 0 << 0u;
    QTest::newRow("other code with text")
        << QByteArray(R"({"type": "0x033122", "serial": 303, "openError": {"code": 263, "text": "PLL not locked"}})")
        << 263u << QByteArray("PLL not locked") << 0 << 0u;
    QTest::newRow("demo card of a LAN box used elsewhere")
        << QByteArray(R"({"type": "0x094451", "serial": 304, "demo": true, "openError": 11,
                         "lanbay": {"model": "QX2.4451-02", "serial": 777}})")
        << 11u << QByteArray("in use") << 1 << 0x02445102u;
}

void TestSimScenario::openErrors()
{
    QFETCH(QByteArray, baCard);
    QFETCH(uint32_t, dwCode);
    QFETCH(QByteArray, baText);
    QFETCH(int32_t, lDemo);
    QFETCH(uint32_t, dwLanbay);
    TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 300}, )" + baCard +
                           R"(, {"type": "0x094451", "serial": 305}]})");
    SimLibrary oLib;
    const drv_handle hGood = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hGood != 0);
    QCOMPARE(oLib.hOpen("/dev/vdaq1"), 0u);
    QByteArray baError;
    QCOMPARE(oLib.dwLastError(0, &baError), dwCode);
    QVERIFY2(baError.contains(baText), baError.constData());
    // The null handle now describes the card that failed.
    const int32_t lSerial = 300 + int32_t(dwCode == 11 ? (lDemo ? 4 : 1) : dwCode == 66 ? 2 : 3);
    QCOMPARE(oLib.lRead(0, VDAQ_REG_SERIAL_NUMBER), lSerial);
    QVERIFY(oLib.lRead(0, VDAQ_REG_CARD_TYPE) != 0);
    QCOMPARE(oLib.lRead(0, VDAQ_REG_DEMO_FLAG), lDemo);
    QCOMPARE(uint32_t(oLib.lRead(0, 400000)), dwLanbay);
    if (dwLanbay) {
        QVERIFY(oLib.lRead(0, VDAQ_REG_FEATURES) & 0x8000);
        QCOMPARE(oLib.lRead(0, 400001), 777);
    }
    // The card behind the failed one still opens: a scan goes on.
    const drv_handle hNext = oLib.hOpen("/dev/vdaq2");
    QVERIFY(hNext != 0);
    QCOMPARE(oLib.lRead(hNext, VDAQ_REG_SERIAL_NUMBER), 305);
    oLib.vClose(hNext);
    oLib.vClose(hGood);
}

void TestSimScenario::starhubs()
{
    // Card 0 carries a star-hub with cards 0-2 on shuffled connectors; card 3
    // carries one whose synchronisation fails; card 4 one without members given.
    TestPaths::useScenario(R"({"cards": [
        {"type": "0x094451", "serial": 1, "features": "0x20",
         "starhub": {"members": [0, 1, 2], "connectors": [2, 0, 5]}},
        {"type": "0x094451", "serial": 2},
        {"type": "0x094451", "serial": 3},
        {"type": "0x074451", "serial": 4, "features": "0x40",
         "starhub": {"members": [3], "openError": {"code": 77, "text": "Star-hub clock not locked"}}},
        {"type": "0x074451", "serial": 5, "features": "0x40"}]})");
    SimLibrary oLib;
    const drv_handle hSync0 = oLib.hOpen("sync0");
    QVERIFY(hSync0 != 0);
    QCOMPARE(oLib.lRead(hSync0, 48990), 3);
    const int32_t alMembers[] = {0, 1, 2};
    const int32_t alConnectors[] = {2, 0, 5};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(oLib.lRead(hSync0, 49000 + i), alMembers[i]);
        QCOMPARE(oLib.lRead(hSync0, 49100 + i), alConnectors[i]);
    }
    oLib.vClose(hSync0);

    QCOMPARE(oLib.hOpen("sync1"), 0u);
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(0, &baText), 77u);
    QCOMPARE(baText, QByteArray("Star-hub clock not locked"));

    const drv_handle hSync2 = oLib.hOpen("sync2");
    QCOMPARE(oLib.lRead(hSync2, 48990), 1);
    QCOMPARE(oLib.lRead(hSync2, 49000), 4);
    oLib.vClose(hSync2);
    QCOMPARE(oLib.hOpen("sync3"), 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
}

void TestSimScenario::mappingState()
{
    TestPaths::useScenario(
        R"({"cards": [{"type": "0x094451", "mappingState": 1}, {"type": "0x094451", "mappingState": 2},
                               {"type": "0x094451", "mappingState": 3}, {"type": "0x094451"}]})");
    SimLibrary oLib;
    QVector<int32_t> alStates;
    for (int i = 0; i < 4; ++i) {
        const QByteArray baName = "/dev/vdaq" + QByteArray::number(i);
        const drv_handle hCard = oLib.hOpen(baName.constData());
        if (!hCard)
            break;
        alStates.append(oLib.lRead(hCard, 200124));
        oLib.vClose(hCard);
    }
    // The card with the invalid state 3 is left out with a message.
    QCOMPARE(alStates, QVector<int32_t>({1, 2, 0}));
}

void TestSimScenario::configBlocks()
{
    TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "configBlocks": {"5": "hex:0102a0ff", "6": "plain text"},
                                "failConfigWrites": [9]}]})");
    SimLibrary oLib;
    drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QByteArray baBlock(6, '\0');
    QCOMPARE(oLib.dwReadConfig(hCard, 5, baBlock.data(), 6, nullptr), 0u);
    QCOMPARE(baBlock, QByteArray::fromHex("0102a0ffffff")); // past the content: erased flash
    QCOMPARE(oLib.dwReadConfig(hCard, 6, baBlock.data(), 5, nullptr), 0u);
    QCOMPARE(baBlock.left(5), QByteArray("plain"));

    QByteArray baNew("new configuration");
    g_alProgress.clear();
    g_lStopAt = -1;
    QCOMPARE(oLib.dwWriteConfig(hCard, 7, baNew.data(), uint32_t(baNew.size()), lProgress), 0u);
    QCOMPARE(g_alProgress.first(), 0);
    QCOMPARE(g_alProgress.last(), 100);

    // The caller stops a write: nothing is stored.
    g_lStopAt = 50;
    QByteArray baOther("other");
    QCOMPARE(oLib.dwWriteConfig(hCard, 7, baOther.data(), uint32_t(baOther.size()), lProgress), 32u);
    QCOMPARE(oLib.dwWriteConfig(hCard, 9, baOther.data(), uint32_t(baOther.size()), nullptr), 0x300u);
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(hCard, &baText), 0x300u);
    QVERIFY(baText.contains("block 9"));
    oLib.vClose(hCard);

    // A rescan keeps what was written: the card did not change.
    oLib.dwSetParam_i32(0, 200122, 0);
    hCard = oLib.hOpen("/dev/vdaq0");
    QByteArray baRead(baNew.size(), '\0');
    QCOMPARE(oLib.dwReadConfig(hCard, 7, baRead.data(), uint32_t(baRead.size()), nullptr), 0u);
    QCOMPARE(baRead, baNew);
    oLib.vClose(hCard);
}

void TestSimScenario::continuousBuffer()
{
    TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "contBufMB": 4}, {"type": "0x094451"}]})");
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    void* pvBuffer = nullptr;
    uint64_t qwLen = 0;
    QCOMPARE(oLib.dwGetContBuf_i64(hCard, 1000, &pvBuffer, &qwLen), 0u);
    QCOMPARE(qwLen, uint64_t(4) << 20);
    QVERIFY(pvBuffer);
    QCOMPARE(reinterpret_cast<quintptr>(pvBuffer) % 4096, quintptr(0));
    static_cast<char*>(pvBuffer)[qwLen - 1] = 1; // the whole length is usable
    oLib.vClose(hCard);

    const drv_handle hPlain = oLib.hOpen("/dev/vdaq1");
    QCOMPARE(oLib.dwGetContBuf_i64(hPlain, 1000, &pvBuffer, &qwLen), 0u);
    QCOMPARE(qwLen, uint64_t(0));
    oLib.vClose(hPlain);
}

void TestSimScenario::firmwareVariants_data()
{
    QTest::addColumn<QByteArray>("baCard");
    QTest::addColumn<QStringList>("asTexts");
    QTest::addColumn<int32_t>("lDemo");
    QTest::newRow("default: standard and one customer variant")
        << QByteArray(R"({"type": "0x094451"})") << QStringList{"Standard firmware", "Customer firmware 1"} << 0;
    QTest::newRow("default up to the code the card runs")
        << QByteArray(R"({"type": "0x074451", "customCode": 3, "customText": "Special trigger"})")
        << QStringList{"Standard firmware", "Customer firmware 1", "Customer firmware 2", "Special trigger"} << 0;
    QTest::newRow("described by the scenario")
        << QByteArray(R"({"type": "0x0A4451", "fwVariants": ["Standard", "Long segments", "Fast re-arm"]})")
        << QStringList{"Standard", "Long segments", "Fast re-arm"} << 0;
    QTest::newRow("demo card claiming a slot")
        << QByteArray(R"({"type": "0x094451", "demo": 7, "fwVariants": ["Standard"]})") << QStringList{"Standard"} << 7;
    QTest::newRow("demo card without a slot")
        << QByteArray(R"({"type": "0x094451", "demo": true, "fwVariants": ["Standard"]})") << QStringList{"Standard"}
        << 1;
}

// The driver describes a card's firmware variants: 210100 counts them,
// writing j to 210101 makes 210102 give the text of customer code j.
void TestSimScenario::firmwareVariants()
{
    QFETCH(QByteArray, baCard);
    QFETCH(QStringList, asTexts);
    QFETCH(int32_t, lDemo);
    TestPaths::useScenario(R"({"cards": [)" + baCard + "]}");
    SimLibrary oLib;
    const drv_handle hCard = oLib.hOpen("/dev/vdaq0");
    QVERIFY(hCard != 0);
    QCOMPARE(oLib.lRead(hCard, VDAQ_REG_DEMO_FLAG), lDemo);
    QCOMPARE(oLib.llRead(hCard, 210100), int64_t(asTexts.size()));
    for (int j = asTexts.size() - 1; j >= 0; --j) {
        QCOMPARE(oLib.dwSetParam_i64(hCard, 210101, j), 0u);
        char acText[101];
        std::memset(acText, 'x', sizeof acText);
        QCOMPARE(oLib.dwGetParam_ptr(hCard, 210102, acText, 100), 0u);
        QCOMPARE(QString::fromLatin1(acText), asTexts.at(j));
    }
    QVERIFY2(oLib.dwSetParam_i64(hCard, 210100, 5) != 0, "the count is read-only");
    oLib.vClose(hCard);
}

void TestSimScenario::badVariantKeys_data()
{
    QTest::addColumn<QByteArray>("baCard");
    QTest::addColumn<QString>("sProblem");
    QTest::newRow("variants not a list") << QByteArray(R"("fwVariants": "Standard")")
                                         << "cards[0].fwVariants: expected";
    QTest::newRow("empty list") << QByteArray(R"("fwVariants": [])") << "cards[0].fwVariants: expected";
    QTest::newRow("a number among the texts")
        << QByteArray(R"("fwVariants": ["Standard", 2])") << "cards[0].fwVariants: expected";
    QTest::newRow("text of 100 characters")
        << QByteArray(R"("fwVariants": [")" + QByteArray(100, 'x') + R"("])") << "cards[0].fwVariants: expected";
    QTest::newRow("demo number 0") << QByteArray(R"("demo": 0)") << "cards[0].demo: expected";
    QTest::newRow("demo number 100") << QByteArray(R"("demo": 100)") << "cards[0].demo: expected";
}

// A bad value is named with its place; the card is left out, the next loads.
void TestSimScenario::badVariantKeys()
{
    QFETCH(QByteArray, baCard);
    QFETCH(QString, sProblem);
    const QByteArray baJson =
        R"({"cards": [{"type": "0x094451", )" + baCard + R"(}, {"type": "0x094451", "serial": 2}]})";
    SimScenario oScenario;
    QStringList asErrors;
    QVERIFY(SimScenarioParser::bParse(baJson, QStringLiteral("variants.json"), oScenario, asErrors));
    QCOMPARE(asErrors.size(), 1);
    QVERIFY2(asErrors.first().startsWith(QStringLiteral("variants.json: ") + sProblem), qPrintable(asErrors.first()));
    QCOMPARE(oScenario.aoCards.size(), 1);
    QCOMPARE(oScenario.aoCards.first().lSerial, 2);
}

void TestSimScenario::shippedScenariosLoadCleanly()
{
    // The demo's files: no complaint, every series, a healthy lab; the faults
    // scenario with the promised failures.
    SimScenario oDemo;
    QStringList asErrors;
    QVERIFY(SimScenarioParser::bLoadFile(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/demo.json"), oDemo,
                                         asErrors));
    QVERIFY2(asErrors.isEmpty(), qPrintable(asErrors.join(QLatin1Char('\n'))));
    QSet<int32_t> oSeries;
    QSet<uint32_t> oOpenErrors;
    bool bStarhub = false;
    for (const SimCardSpec& oCard : oDemo.aoCards) {
        oSeries.insert(oCard.lSeries());
        oOpenErrors.insert(oCard.dwOpenError);
        bStarhub = bStarhub || oCard.oStarhub.alMembers.size() > 1;
    }
    QCOMPARE(oSeries, QSet<int32_t>({3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(oOpenErrors, QSet<uint32_t>({0}));
    QVERIFY(bStarhub);

    SimScenario oFaults;
    QVERIFY(SimScenarioParser::bLoadFile(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json"), oFaults,
                                         asErrors));
    QVERIFY2(asErrors.isEmpty(), qPrintable(asErrors.join(QLatin1Char('\n'))));
    oOpenErrors.clear();
    for (const SimCardSpec& oCard : oFaults.aoCards)
        oOpenErrors.insert(oCard.dwOpenError);
    QCOMPARE(oOpenErrors, QSet<uint32_t>({0, 11, 66, 263}));

    SimScenario oBoxes;
    QVERIFY(SimScenarioParser::bLoadFile(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/lanbox.json"), oBoxes,
                                         asErrors));
    QVERIFY2(asErrors.isEmpty(), qPrintable(asErrors.join(QLatin1Char('\n'))));
    QCOMPARE(oBoxes.aoBoxes.size(), 3);
    for (const SimBoxSpec& oBox : oBoxes.aoBoxes)
        QVERIFY(!oBox.sAddress.isEmpty() && !oBox.aoCards.isEmpty());
}

QTEST_GUILESS_MAIN(TestSimScenario)
#include "test_sim_scenario.moc"
