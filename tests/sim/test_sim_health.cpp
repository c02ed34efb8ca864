// The simulated driver's health sensors and calibration, through its C
// interface: masks by series and from the scenario, plausible values that
// warm up under a running transfer and cool down after it, the LAN box's
// sensors on box cards only, a sensor that drops out and returns, and a
// calibration that reports its steps, stops when asked and knows a signal
// at the inputs.
#include "SimLibrary.h"
#include "SimScenario.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/SensorTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <cstdlib>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x074451", "serial": 7001, "memoryMB": 8},
    {"type": "0x094451", "serial": 9001, "memoryMB": 8},
    {"type": "0x0A4451", "serial": 10001, "memoryMB": 8},
    {"type": "0x043122", "serial": 4001, "memoryMB": 8},
    {"type": "0x094451", "serial": 9002, "memoryMB": 8, "lanbay": {"model": "QX6.4451-04", "serial": 5},
     "sensors": {"maskA": "0x11", "maskB": 0, "values": {"500000": -1000},
                 "failReads": {"register": 500025, "reads": [2, 3], "code": 67}},
     "calibration": {"signalPresent": true, "stepMs": 5}},
    {"type": "0x094451", "serial": 9003, "memoryMB": 8, "calibration": {"error": 801, "stepMs": 5}},
    {"type": "0x094451", "serial": 9004, "memoryMB": 8, "calibration": {"stepMs": 5},
     "paths": [{"features": "0x1000", "ranges": [[-200, 200]], "offsets": [[-100, 100]]}]},
    {"type": "0x094451", "serial": 9005, "memoryMB": 8, "demo": true},
    {"type": "0x077522", "serial": 7501, "memoryMB": 8},
    {"type": "0x094451", "serial": 9006, "memoryMB": 8, "absent": [510000]},
    {"type": "0x094451", "serial": 9007, "sensors": {"maskA": "x"}}
  ]
})";

enum
{
    CYR,
    EON,
    FYN,
    ARK,
    EON_BOX,
    EON_FAILS,
    EON_OFFSET_ONLY,
    DEMO,
    DIGITAL,
    NO_MASK,
    BROKEN
};

constexpr int32_t REG_MASK_A = 510000;
constexpr int32_t REG_MASK_B = 510001;
constexpr int32_t REG_FPGA_TEMP = 500025;
constexpr int32_t REG_I_12V = 500004;
constexpr int32_t REG_CALIB_DONE = 50010;
constexpr int32_t REG_CALIB_DATE = 2026;

// What the progress callback saw; the answer it gives after n calls.
struct CallbackLog
{
    QStringList asTexts;
    QList<int32_t> alProgress;
    int lStopAfter = -1;
};
CallbackLog g_oLog;

int32_t record(int32_t lProgress, const char* szText)
{
    g_oLog.alProgress << lProgress;
    g_oLog.asTexts << QString::fromLatin1(szText ? szText : "");
    return g_oLog.lStopAfter >= 0 && g_oLog.asTexts.size() >= g_oLog.lStopAfter ? 1 : 0;
}

} // namespace

class TestSimHealth : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimLibrary> m_poLib;
    QByteArray m_baStderr;

    drv_handle open(int lCard) { return m_poLib->hOpen(QByteArray("/dev/vdaq") + QByteArray::number(lCard)); }

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("health.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        m_poLib = std::make_unique<SimLibrary>();
        QVERIFY2(m_poLib->bLoaded(), qPrintable(m_poLib->sError()));
    }

    void brokenKeysAreNamedAndSkipped_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("problem");
        QTest::newRow("mask not a number") << QByteArray(R"("sensors": {"maskA": "x"})") << "cards[0].sensors";
        QTest::newRow("value of no sensor")
            << QByteArray(R"("sensors": {"values": {"2000": 5}})") << "cards[0].sensors";
        QTest::newRow("fail reads without code")
            << QByteArray(R"("sensors": {"failReads": {"register": 500025, "reads": [1]}})") << "cards[0].sensors";
        QTest::newRow("read 0") << QByteArray(
                                       R"("sensors": {"failReads": {"register": 500025, "reads": [0], "code": 5}})")
                                << "cards[0].sensors";
        QTest::newRow("signal not a flag")
            << QByteArray(R"("calibration": {"signalPresent": 1})") << "cards[0].calibration";
        QTest::newRow("step too long") << QByteArray(R"("calibration": {"stepMs": 600000})") << "cards[0].calibration";
        QTest::newRow("error 0") << QByteArray(R"("calibration": {"error": 0})") << "cards[0].calibration";
    }

    void brokenKeysAreNamedAndSkipped()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, problem);
        SimScenario oScenario;
        QStringList asErrors;
        QVERIFY(SimScenarioParser::bParse(R"({"cards": [{"type": "0x094451", )" + card + R"(}, {"type": "0x074451"}]})",
                                          QStringLiteral("s.json"), oScenario, asErrors));
        QCOMPARE(asErrors.size(), 1);
        QVERIFY2(asErrors.first().startsWith(QStringLiteral("s.json: ") + problem + QStringLiteral(": ")),
                 qPrintable(asErrors.first()));
        QCOMPARE(oScenario.aoCards.size(), 1);
        // A broken card of the file is not there, the one after it is.
        QVERIFY(!open(BROKEN));
    }

    // The masks and the registers agree: every sensor the monitor lists for
    // a card's masks answers; and each series carries its own kind.
    void masksBySeries_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QStringList>("has");
        QTest::addColumn<QStringList>("hasNot");
        QTest::newRow("Cyr") << int(CYR) << QStringList{"ADC / DAC Temperature", "+CP", "-CP", "OPneg", "MemVtt"}
                             << QStringList{"Mod0", "ModA Temperature", "Base Fan0", "Clock Temperature"};
        QTest::newRow("Eon") << int(EON)
                             << QStringList{"ModA Ch0-Amp0 Temperature",
                                            "ModB Supervisor Temperature",
                                            "Mod16",
                                            "ModB Ch3-",
                                            "MemVaux B",
                                            "Base Fan1",
                                            "Core (remote)"}
                             << QStringList{"+CP", "ADC / DAC Temperature", "Clock Temperature"};
        QTest::newRow("Fyn") << int(FYN) << QStringList{"Power Temperature", "Clock Temperature", "Base Fan0"}
                             << QStringList{"Mod0", "ModA Temperature", "+CP"};
    }

    void masksBySeries()
    {
        QFETCH(int, card);
        QFETCH(QStringList, has);
        QFETCH(QStringList, hasNot);
        const drv_handle h = open(card);
        QVERIFY(h);
        uint32_t dwResult = 1;
        const uint64_t qwA = static_cast<uint64_t>(m_poLib->llRead(h, REG_MASK_A, &dwResult));
        QCOMPARE(dwResult, 0u);
        const uint64_t qwB = static_cast<uint64_t>(m_poLib->llRead(h, REG_MASK_B, &dwResult));
        QCOMPARE(dwResult, 0u);
        CardInfo oCard;
        oCard.lCardType = m_poLib->lRead(h, 2000);
        const QVector<SensorEntry> aoSensors = SensorTable::aoSensors(oCard, qwA, qwB);
        QStringList asNames;
        for (const SensorEntry& o : aoSensors) {
            asNames << o.sName;
            m_poLib->lRead(h, o.lRegister, &dwResult);
            QVERIFY2(dwResult == 0, qPrintable(o.sName));
        }
        for (const QString& s : has)
            QVERIFY2(asNames.contains(s), qPrintable(s));
        for (const QString& s : hasNot)
            QVERIFY2(!asNames.contains(s), qPrintable(s));
        m_poLib->vClose(h);
    }

    void masksOfOlderSeriesAndScenario()
    {
        for (int lCard : {int(ARK), int(EON_BOX)}) {
            const drv_handle h = open(lCard);
            QCOMPARE(m_poLib->llRead(h, REG_MASK_A), lCard == ARK ? int64_t{0} : int64_t{0x11});
            QCOMPARE(m_poLib->llRead(h, REG_MASK_B), int64_t{0});
            m_poLib->vClose(h);
        }
        const drv_handle h = open(NO_MASK);
        uint32_t dwResult = 0;
        m_poLib->llRead(h, REG_MASK_A, &dwResult);
        QCOMPARE(dwResult, 0x402u);
        m_poLib->vClose(h);
    }

    void valuesArePlausible()
    {
        const drv_handle h = open(EON);
        QVERIFY(h);
        const struct
        {
            int32_t lReg;
            int32_t lMin;
            int32_t lMax;
        } aoRanges[] = {{500025, 30, 75},    {500000, 11500, 12500}, {500006, 3200, 3400}, {500008, 950, 1050},
                        {500004, 500, 4000}, {500005, 6000, 48000},  {500092, 2000, 7000}, {500085, -5200, -4800}};
        for (const auto& o : aoRanges) {
            uint32_t dwResult = 1;
            const int32_t lValue = m_poLib->lRead(h, o.lReg, &dwResult);
            QCOMPARE(dwResult, 0u);
            QVERIFY2(lValue >= o.lMin && lValue <= o.lMax,
                     qPrintable(QStringLiteral("%1: %2").arg(o.lReg).arg(lValue)));
        }
        // The power is the input voltage times the input current.
        const int64_t llPower = m_poLib->lRead(h, 500005);
        const int64_t llExpected = int64_t(m_poLib->lRead(h, 500003)) * m_poLib->lRead(h, REG_I_12V) / 1000;
        QVERIFY2(std::abs(llPower - llExpected) < llExpected / 20, qPrintable(QString::number(llPower)));
        // A register outside the card's masks is not there.
        uint32_t dwResult = 0;
        m_poLib->lRead(h, 500013, &dwResult); // +CP: Cyr and Dax only
        QCOMPARE(dwResult, 0x402u);
        m_poLib->vClose(h);
    }

    void lanbaySensorsOnBoxCardsOnly()
    {
        for (int lCard : {int(EON), int(EON_BOX)}) {
            const drv_handle h = open(lCard);
            uint32_t dwResult = 1;
            const int32_t lTemp = m_poLib->lRead(h, 400015, &dwResult);
            QCOMPARE(dwResult == 0, lCard == EON_BOX);
            if (lCard == EON_BOX) {
                QVERIFY(lTemp > 20 && lTemp < 50);
                QVERIFY(m_poLib->lRead(h, 400013) > 1000);
                QVERIFY(m_poLib->lRead(h, 400014) > 1000);
            }
            m_poLib->vClose(h);
        }
    }

    void fixedValueAndDropOut()
    {
        const drv_handle h = open(EON_BOX);
        QCOMPARE(m_poLib->lRead(h, 500000), -1000);
        uint32_t dwResult = 1;
        QList<uint32_t> adwResults;
        for (int i = 0; i < 5; ++i) {
            m_poLib->lRead(h, REG_FPGA_TEMP, &dwResult);
            adwResults << dwResult;
        }
        QCOMPARE(adwResults, (QList<uint32_t>{0, 67, 67, 0, 0}));
        m_poLib->vClose(h);
    }

    // The memory test's FIFO start keeps data moving: the card warms up, and
    // cools down when it stops.
    void runningTransferWarmsTheCard()
    {
        const drv_handle h = open(CYR);
        QVERIFY(h);
        const int32_t lIdle = m_poLib->lRead(h, REG_FPGA_TEMP);
        const int32_t lIdleCurrent = m_poLib->lRead(h, REG_I_12V);
        void* pvRing = std::aligned_alloc(4096, 2 << 20);
        QCOMPARE(m_poLib->dwDefTransfer_i64(h, 1000, 1, 1 << 20, pvRing, 0, 2 << 20), 0u);
        QCOMPARE(m_poLib->dwSetParam_i32(h, 100, 0x10000), 0u);
        // The card warms by the time it streams, however slowly this test
        // runs. Each reading carries a little noise, so one reading that got
        // there decides (read again, it may be a degree lower).
        int32_t lWarm = lIdle;
        int32_t lCurrent = lIdleCurrent;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    lWarm = m_poLib->lRead(h, REG_FPGA_TEMP);
                    lCurrent = m_poLib->lRead(h, REG_I_12V);
                    return lWarm >= lIdle + 5 && lCurrent > lIdleCurrent + 200;
                },
                30000),
            qPrintable(
                QStringLiteral("%1 -> %2 degrees, %3 -> %4 mA").arg(lIdle).arg(lWarm).arg(lIdleCurrent).arg(lCurrent)));
        QCOMPARE(m_poLib->dwSetParam_i32(h, 100, 0x40000), 0u);
        int32_t lCool = lWarm;
        QVERIFY2(QTest::qWaitFor([&] { return (lCool = m_poLib->lRead(h, REG_FPGA_TEMP)) <= lWarm - 4; }, 30000),
                 qPrintable(QStringLiteral("%1 -> %2").arg(lWarm).arg(lCool)));
        QCOMPARE(m_poLib->dwSetParam_i32(h, 100, 1), 0u);
        m_poLib->vClose(h);
        std::free(pvRing);
    }

    void calibration_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<uint>("result");
        QTest::addColumn<QStringList>("texts");
        const QStringList asEon{"Preparing calibration of 4 channels", "Offset calibration of channel 0",
                                "Offset calibration of channel 1",     "Offset calibration of channel 2",
                                "Offset calibration of channel 3",     "Gain calibration of channel 0",
                                "Gain calibration of channel 1",       "Gain calibration of channel 2",
                                "Gain calibration of channel 3",       "Storing calibration values"};
        QStringList asOffsetOnly = asEon;
        asOffsetOnly.erase(asOffsetOnly.begin() + 5, asOffsetOnly.begin() + 9);
        QTest::newRow("offset only") << int(EON_OFFSET_ONLY) << -1 << 0u << asOffsetOnly;
        QTest::newRow("stopped at the third step")
            << int(EON_OFFSET_ONLY) << 3 << 32u << QStringList(asOffsetOnly.mid(0, 3));
        QTest::newRow("signal at the inputs") << int(EON_BOX) << -1 << 304u << QStringList(asEon.mid(0, 2));
        QTest::newRow("driver error") << int(EON_FAILS) << -1 << 801u << QStringList(asEon.mid(0, 1));
    }

    void calibration()
    {
        QFETCH(int, card);
        QFETCH(int, stopAfter);
        QFETCH(uint, result);
        QFETCH(QStringList, texts);
        g_oLog = CallbackLog();
        g_oLog.lStopAfter = stopAfter;
        const drv_handle h = open(card);
        QVERIFY(h);
        QCOMPARE(m_poLib->dwSetParam_i32(h, REG_CALIB_DONE, 0), 0u);
        const int64_t llDateBefore = m_poLib->llRead(h, REG_CALIB_DATE);
        QCOMPARE(m_poLib->dwCalibration(h, VDAQ_CALIBRATION_CODE, 0, 327, -1, -1, 0, &record), uint32_t(result));
        QCOMPARE(g_oLog.asTexts, texts);
        QCOMPARE(g_oLog.alProgress.last(), result == 0 ? 100 : g_oLog.alProgress.last());
        QCOMPARE(m_poLib->lRead(h, REG_CALIB_DONE), result == 0 ? 1 : 0);
        QCOMPARE(m_poLib->llRead(h, REG_CALIB_DATE) > llDateBefore, result == 0);
        if (result != 0)
            QCOMPARE(m_poLib->dwLastError(h), uint32_t(result));
        m_poLib->vClose(h);
    }

    void calibrationTakesItsTime()
    {
        g_oLog = CallbackLog();
        const drv_handle h = open(EON); // default steps
        QElapsedTimer oTimer;
        oTimer.start();
        QCOMPARE(m_poLib->dwCalibration(h, VDAQ_CALIBRATION_CODE, 0, 327, -1, -1, 0, &record), 0u);
        QVERIFY(oTimer.elapsed() >= 2000);
        QCOMPARE(g_oLog.asTexts.size(), 10);
        m_poLib->vClose(h);
    }

    void calibrationRefusedWhereItCannotRun_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("result");
        QTest::newRow("wrong entry code") << int(EON_OFFSET_ONLY) << 0x1234u << 0x405u;
        QTest::newRow("demo card") << int(DEMO) << uint(VDAQ_CALIBRATION_CODE) << 0x404u;
        QTest::newRow("digital card") << int(DIGITAL) << uint(VDAQ_CALIBRATION_CODE) << 0x404u;
    }

    void calibrationRefusedWhereItCannotRun()
    {
        QFETCH(int, card);
        QFETCH(uint, code);
        QFETCH(uint, result);
        g_oLog = CallbackLog();
        const drv_handle h = open(card);
        QVERIFY(h);
        QCOMPARE(m_poLib->dwCalibration(h, code, 0, 327, -1, -1, 0, &record), uint32_t(result));
        QVERIFY(g_oLog.asTexts.isEmpty());
        m_poLib->vClose(h);
    }
};

QTEST_GUILESS_MAIN(TestSimHealth)
#include "test_sim_health.moc"
