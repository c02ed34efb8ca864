// The driver library itself: its exports, the registers of the null handle,
// the version values a scenario presents, error information and its log.
#include "SimLibrary.h"
#include "SimScenario.h"
#include "TestPaths.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArrayList aLogLines(const QString& sPath)
{
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::ReadOnly))
        return {};
    return oFile.readAll().split('\n');
}

bool bLogHas(const QByteArrayList& aLines, const QByteArray& baText)
{
    for (const QByteArray& baLine : aLines) {
        if (baLine.contains(baText))
            return true;
    }
    return false;
}

QSettings* poStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
}

} // namespace

class TestSimLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exportsAllFunctions();
    void driverVersion_data();
    void driverVersion();
    void brokenScenarioKeepsLibraryUsable();
    void openWithoutDevice_data();
    void openWithoutDevice();
    void nullHandleRegisters();
    void errorTextIsTerminatedAndShort();
    void logFileLines_data();
    void logFileLines();
    void logFolderFromStore();
};

void TestSimLibrary::init()
{
    qunsetenv("VDAQ_SIM_SCENARIO");
    qunsetenv("VDAQ_LOG_LEVEL");
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
    QFile::remove(TestPaths::tempDir() + QStringLiteral("/driver.log"));
    QScopedPointer<QSettings> poSettings(poStore());
    poSettings->clear();
    poSettings->sync();
}

void TestSimLibrary::exportsAllFunctions()
{
    SimLibrary oLib(false);
    QVERIFY2(oLib.bLoaded(), qPrintable(oLib.sError()));
}

void TestSimLibrary::driverVersion_data()
{
    QTest::addColumn<QByteArray>("baScenario");
    QTest::addColumn<int32_t>("lVersion");
    QTest::addColumn<int32_t>("lType");

    QTest::newRow("no scenario: 7.2 build 24000")
        << QByteArray() << int32_t((7 << 24) | (2 << 16) | 24000) << SimDriverInfo::DEFAULT_TYPE;
    QTest::newRow("dotted build 8985") << QByteArray(R"({"driver": {"version": "3.19.8985", "type": 2}})")
                                       << int32_t((3 << 24) | (19 << 16) | 8985) << 2;
    QTest::newRow("dotted build 8986") << QByteArray(R"({"driver": {"version": "3.19.8986"}})")
                                       << int32_t((3 << 24) | (19 << 16) | 8986) << SimDriverInfo::DEFAULT_TYPE;
    QTest::newRow("packed number") << QByteArray(R"({"driver": {"version": 51636378}})") << int32_t(51636378)
                                   << SimDriverInfo::DEFAULT_TYPE;
    QTest::newRow("packed hex text") << QByteArray(R"({"driver": {"version": "0x0313231A"}})") << int32_t(0x0313231A)
                                     << SimDriverInfo::DEFAULT_TYPE;
    QTest::newRow("no answer: 0") << QByteArray(R"({"driver": {"version": 0}})") << 0 << SimDriverInfo::DEFAULT_TYPE;
}

void TestSimLibrary::driverVersion()
{
    QFETCH(QByteArray, baScenario);
    QFETCH(int32_t, lVersion);
    QFETCH(int32_t, lType);
    if (!baScenario.isEmpty())
        QVERIFY(!TestPaths::useScenario(baScenario, QStringLiteral("version.json")).isEmpty());
    SimLibrary oLib;
    QVERIFY2(oLib.bLoaded(), qPrintable(oLib.sError()));
    uint32_t dwResult = 1;
    QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_VERSION, &dwResult), lVersion);
    QCOMPARE(dwResult, 0u);
    QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_TYPE, &dwResult), lType);
    QCOMPARE(dwResult, 0u);
}

void TestSimLibrary::brokenScenarioKeepsLibraryUsable()
{
    // A broken version value is reported and the rest of the file still counts.
    QVERIFY(!TestPaths::useScenario(R"({"driver": {"version": "3.x", "type": 5}, "cards": [{"type": "junk"}]})",
                                    QStringLiteral("broken.json"))
                 .isEmpty());
    {
        SimLibrary oLib;
        QVERIFY(oLib.bLoaded());
        QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_VERSION), int32_t((7 << 24) | (2 << 16) | 24000));
        QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_TYPE), 5);
        const QByteArrayList aLines = aLogLines(TestPaths::tempDir() + QStringLiteral("/driver.log"));
        QVERIFY(bLogHas(aLines, "broken.json: driver.version:"));
        QVERIFY(bLogHas(aLines, "broken.json: cards[0].type:"));
    }
    // Not JSON at all: defaults, one line naming the file and the offset.
    QVERIFY(!TestPaths::useScenario("{\"driver\": [1,", QStringLiteral("garbage.json")).isEmpty());
    SimLibrary oLib;
    QVERIFY(oLib.bLoaded());
    QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_VERSION), int32_t((7 << 24) | (2 << 16) | 24000));
    QVERIFY(bLogHas(aLogLines(TestPaths::tempDir() + QStringLiteral("/driver.log")), "garbage.json: offset"));
    const drv_handle hDevice = oLib.hOpen("/dev/vdaq0");
    QCOMPARE(hDevice, 0u);
    QCOMPARE(oLib.dwLastError(0), uint32_t(VDAQ_ERR_NO_DEVICE));
}

void TestSimLibrary::openWithoutDevice_data()
{
    QTest::addColumn<QByteArray>("baName");
    QTest::addColumn<uint32_t>("dwCode");
    QTest::newRow("first local device") << QByteArray("/dev/vdaq0") << uint32_t(VDAQ_ERR_NO_DEVICE);
    QTest::newRow("high local index") << QByteArray("/dev/vdaq4711") << uint32_t(VDAQ_ERR_NO_DEVICE);
    QTest::newRow("sync device") << QByteArray("sync0") << uint32_t(VDAQ_ERR_NO_DEVICE);
    QTest::newRow("unknown name") << QByteArray("/dev/other0") << uint32_t(VDAQ_ERR_NO_DEVICE);
    QTest::newRow("index with junk") << QByteArray("/dev/vdaq1x") << uint32_t(VDAQ_ERR_NO_DEVICE);
}

void TestSimLibrary::openWithoutDevice()
{
    QFETCH(QByteArray, baName);
    QFETCH(uint32_t, dwCode);
    SimLibrary oLib(false);
    QCOMPARE(oLib.hOpen(baName.constData()), 0u);
    QByteArray baText;
    QCOMPARE(oLib.dwLastError(0, &baText), dwCode);
    QVERIFY(!baText.isEmpty());
    // The null-handle description of a failed card is empty: there was none.
    QCOMPARE(oLib.lRead(0, VDAQ_REG_SERIAL_NUMBER), 0);
}

void TestSimLibrary::nullHandleRegisters()
{
    SimLibrary oLib;
    uint32_t dwResult = 0;
    QCOMPARE(oLib.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 3), 0u);
    QCOMPARE(oLib.lRead(0, VDAQ_REG_DRIVER_LOG_LEVEL), 3);
    QCOMPARE(oLib.dwSetParam_i32(0, 200122, 0), 0u);                // scan preparation
    QCOMPARE(oLib.dwSetParam_i32(0, 299998, 0), 0u);                // log settings reload
    QCOMPARE(oLib.dwSetParam_i64(0, 400007, 0x02000000BEEFLL), 0u); // wake-on-LAN stays local
    // Kernel memory settings are not available without real hardware: the
    // caller's preset stays.
    int32_t lContMem = 0x7FFFFFFF;
    QVERIFY(oLib.dwGetParam_i32(0, 299000, &lContMem) != 0);
    QCOMPARE(lContMem, 0x7FFFFFFF);
    // A register the library does not have: an error naming it.
    oLib.lRead(0, 123456, &dwResult);
    QVERIFY(dwResult != 0);
    QByteArray baText;
    uint32_t dwReg = 0;
    QCOMPARE(oLib.dwLastError(0, &baText, &dwReg), dwResult);
    QCOMPARE(dwReg, 123456u);
    QVERIFY2(baText.contains("123456"), baText.constData());
}

void TestSimLibrary::errorTextIsTerminatedAndShort()
{
    SimLibrary oLib;
    const QByteArray baLong = "/dev/" + QByteArray(500, 'y');
    QCOMPARE(oLib.hOpen(baLong.constData()), 0u);
    char acText[VDAQ_ERRORTEXT_LEN + 64];
    memset(acText, 'x', sizeof acText);
    oLib.dwGetErrorInfo_i32(0, nullptr, nullptr, acText);
    const size_t uLen = qstrnlen(acText, sizeof acText);
    QVERIFY(uLen > 0);
    QVERIFY(uLen < VDAQ_ERRORTEXT_LEN);
    QCOMPARE(acText[VDAQ_ERRORTEXT_LEN], 'x'); // nothing written past the buffer size
    // Null pointers for register and value are allowed.
    QCOMPARE(oLib.dwGetErrorInfo_i32(0, nullptr, nullptr, nullptr), uint32_t(VDAQ_ERR_NO_DEVICE));
    // An invalid handle is an error of its own, with text.
    QVERIFY(oLib.lRead(77, VDAQ_REG_CARD_TYPE) == -12345);
    QByteArray baText;
    QVERIFY(oLib.dwLastError(77, &baText) != 0);
    QVERIFY(baText.contains("77"));
}

void TestSimLibrary::logFileLines_data()
{
    QTest::addColumn<QByteArray>("baEnvLevel");
    QTest::addColumn<int>("iStoreLevel"); // -1: no value in the store
    QTest::addColumn<bool>("bRuntimeZero");
    QTest::addColumn<bool>("bCallsLogged");

    QTest::newRow("default level logs calls") << QByteArray() << -1 << false << true;
    QTest::newRow("program excluded at load") << QByteArray("0") << 3 << false << false;
    QTest::newRow("other env value logs") << QByteArray("2") << -1 << false << true;
    QTest::newRow("store level 0") << QByteArray() << 0 << false << false;
    QTest::newRow("register set to 0") << QByteArray() << 3 << true << false;
}

void TestSimLibrary::logFileLines()
{
    QFETCH(QByteArray, baEnvLevel);
    QFETCH(int, iStoreLevel);
    QFETCH(bool, bRuntimeZero);
    QFETCH(bool, bCallsLogged);
    if (!baEnvLevel.isNull())
        qputenv("VDAQ_LOG_LEVEL", baEnvLevel);
    if (iStoreLevel >= 0) {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(QStringLiteral("Debug/LogLevel"), iStoreLevel);
        poSettings->sync();
    }
    const QString sLog = TestPaths::tempDir() + QStringLiteral("/driver.log");
    SimLibrary oLib;
    QVERIFY(oLib.bLoaded());
    if (bRuntimeZero)
        oLib.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 0);
    char acBanner[] = "Veltrona Control Center 2.44.24441";
    QCOMPARE(oLib.dwDefTransfer_i64(0, VDAQ_BUFTYPE_LOGLINE, 0, 0, acBanner, 0, 0), 0u);
    oLib.lRead(0, VDAQ_REG_DRIVER_VERSION);
    oLib.hOpen("/dev/vdaq9");

    const QByteArrayList aLines = aLogLines(sLog);
    QVERIFY2(bLogHas(aLines, "simulated driver"), "the library's start line is always written");
    QVERIFY(bLogHas(aLines, "Veltrona Control Center 2.44.24441"));
    QCOMPARE(bLogHas(aLines, "vdaq_dwGetParam_i32(0, 1200) -> 0"), bCallsLogged);
    QCOMPARE(bLogHas(aLines, "vdaq_hOpen(\"/dev/vdaq9\") -> 0"), bCallsLogged);
    QVERIFY2(!bLogHas(aLines, "vdaq_dwDefTransfer_i64"), "the banner line is not logged as a call as well");
}

void TestSimLibrary::logFolderFromStore()
{
    qunsetenv("VDAQ_SIM_LOG");
    QTemporaryDir oFolder(TestPaths::tempDir() + QStringLiteral("/logs-XXXXXX"));
    QVERIFY(oFolder.isValid());
    {
        QScopedPointer<QSettings> poSettings(poStore());
        poSettings->setValue(QStringLiteral("Debug/LogPath"), oFolder.path() + QLatin1Char('/'));
        poSettings->sync();
    }
    SimLibrary oLib;
    char acLine[] = "banner into the chosen folder";
    oLib.dwDefTransfer_i64(0, VDAQ_BUFTYPE_LOGLINE, 0, 0, acLine, 0, 0);
    QVERIFY(bLogHas(aLogLines(oFolder.filePath(QStringLiteral("vdaqdrv_debug.txt"))), acLine));
}

QTEST_GUILESS_MAIN(TestSimLibrary)
#include "test_sim_library.moc"
