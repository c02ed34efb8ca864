// The calibration dialog and its worker on scenario cards of the simulated
// driver: the caption by capability, a run with the driver's progress texts,
// cancel at the driver's next step, a signal at the inputs (304) and other
// driver codes; register 50010 is cleared after a successful run.
#include "DriverLogLevel.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CCalibThread.h"
#include "control/diagnostics/CCalibration.h"
#include "control/driver/VdaqLibrary.h"
#include "control/driver/vdaq_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x094451", "serial": 9201, "calibration": {"stepMs": 5}},
    {"type": "0x094451", "serial": 9202, "calibration": {"signalPresent": true, "stepMs": 5}},
    {"type": "0x094451", "serial": 9203, "calibration": {"error": 801, "stepMs": 5}},
    {"type": "0x094451", "serial": 9204, "calibration": {"stepMs": 300}}
  ]
})";

enum
{
    GOOD,
    SIGNAL,
    FAILS,
    SLOW,
    CARD_COUNT
};

class CalibrationDialog : public CCalibration
{
public:
    explicit CalibrationDialog(CardInfo* pstCard) : CCalibration(pstCard) {}
    QStringList logLines() const { return m_poLog->toPlainText().split(QLatin1Char('\n')); }
    QString logFont() const { return m_poLog->fontFamily(); }
    QString storedFont() const { return m_strLogFont; }
    QString caption() const { return m_poText->text(); }
    int progress() const { return m_poProgress->value(); }
    QPushButton* button(const char* szName) const { return findChild<QPushButton*>(QLatin1String(szName)); }
};

const QStringList EON_STEPS{"Preparing calibration of 4 channels", "Offset calibration of channel 0",
                            "Offset calibration of channel 1",     "Offset calibration of channel 2",
                            "Offset calibration of channel 3",     "Gain calibration of channel 0",
                            "Gain calibration of channel 1",       "Gain calibration of channel 2",
                            "Gain calibration of channel 3",       "Storing calibration values"};

} // namespace

class TestCalibrationJob : public QObject
{
    Q_OBJECT

    CardInfo m_aoCards[CARD_COUNT];

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("calibration.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        for (int i = 0; i < CARD_COUNT; ++i) {
            std::snprintf(m_aoCards[i].pszDeviceName, sizeof m_aoCards[i].pszDeviceName, "/dev/vdaq%d", i);
            m_aoCards[i].lCardType = 0x094451;
            m_aoCards[i].lSerialNumber = 9201 + i;
            m_aoCards[i].aoPath[0].lFeatures = 0x3000;
        }
    }

    void init() { g_oStartOptions = StartOptions(); }

    void caption_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("caption");
        const QString sSignals = QStringLiteral("Please disconnect all signals from the inputs and press the start "
                                                "button to start the automatic offset calibration");
        const QString sBoth =
            QStringLiteral("Please press the start button to start the automatic offset and gain calibration");
        const QString sOffset =
            QStringLiteral("Please press the start button to start the automatic offset calibration");
        const QString sBase = QStringLiteral("Press start to start the function");
        QTest::newRow("signals off wins") << 0x7000 << sSignals;
        QTest::newRow("signals off alone") << 0x4000 << sSignals;
        QTest::newRow("offset and gain") << 0x3000 << sBoth;
        QTest::newRow("offset") << 0x1000 << sOffset;
        QTest::newRow("gain alone keeps the form's") << 0x2000 << sBase;
        QTest::newRow("none") << 0 << sBase;
        QTest::newRow("other bits") << 0x8FFF << sBase;
    }

    void caption()
    {
        QFETCH(int, bits);
        QFETCH(QString, caption);
        CardInfo oCard = m_aoCards[GOOD];
        oCard.aoPath[0].lFeatures = bits;
        CalibrationDialog oDialog(&oCard);
        QCOMPARE(oDialog.caption(), caption);
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Calibration ") + CardNameFormatter::sCardName(0x094451, 9201));
        // It waits for Start; Loop never.
        QVERIFY(!oDialog.bRunning());
        QVERIFY(!oDialog.button("m_poButtonLoop")->isEnabled());
    }

    void run_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("progress");
        QTest::newRow("success") << int(GOOD) << EON_STEPS << "Calibration finished successfully." << 100;
        QTest::newRow("signal at the inputs")
            << int(SIGNAL) << QStringList(EON_STEPS.mid(0, 2))
            << "Calibration could not finish. Please check whether all signals have been disconnected!" << 0;
        QTest::newRow("driver error") << int(FAILS) << QStringList(EON_STEPS.mid(0, 1))
                                      << "Calibration could not finish. Error code 801" << 0;
    }

    void run()
    {
        QFETCH(int, card);
        QFETCH(QStringList, steps);
        QFETCH(QString, end);
        QFETCH(int, progress);
        CalibrationDialog oDialog(&m_aoCards[card]);
        QTest::mouseClick(oDialog.button("m_poButtonStart"), Qt::LeftButton);
        QVERIFY(oDialog.bRunning());
        QVERIFY(!oDialog.button("m_poButtonLoop")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 20000));
        QCOMPARE(oDialog.logLines(), QStringList{"Starting Calibration ..."} + steps + QStringList{end});
        QCOMPARE(oDialog.progress(), progress);
        // The verdict is the dialog's heading too, not only the log's last line.
        QCOMPARE(oDialog.caption(), end);
        QCOMPARE(oDialog.logFont(), oDialog.storedFont());
        QVERIFY(!oDialog.button("m_poButtonLoop")->isEnabled());
        // The driver marks a finished calibration; the program clears the mark.
        const drv_handle h = g_oVdaq.hOpen(m_aoCards[card].pszDeviceName);
        int32_t lDone = -1;
        QCOMPARE(g_oVdaq.dwGetParam_i32(h, CCalibThread::REG_CALIB_DONE, &lDone), 0u);
        QCOMPARE(lDone, 0);
        g_oVdaq.vClose(h);
    }

    void cancelStopsAtTheNextStep()
    {
        CalibrationDialog oDialog(&m_aoCards[SLOW]);
        QTest::mouseClick(oDialog.button("m_poButtonStart"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return oDialog.logLines().size() >= 3; }, 10000));
        // VDAQ_CALIBRATION_SCREENSHOT=<file prefix>: the dialog during a run and after it, as PNG.
        const QString sShot = QString::fromLocal8Bit(qgetenv("VDAQ_CALIBRATION_SCREENSHOT"));
        if (!sShot.isEmpty()) {
            oDialog.show();
            QVERIFY(QTest::qWaitFor([&] { return oDialog.logLines().size() >= 6; }, 10000));
            QVERIFY(oDialog.grab().save(sShot + QStringLiteral("-running.png")));
            QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
            QVERIFY(oDialog.grab().save(sShot + QStringLiteral("-done.png")));
            return;
        }
        QElapsedTimer oTimer;
        oTimer.start();
        QTest::mouseClick(oDialog.button("m_poButtonCancel"), Qt::LeftButton);
        // The driver's step in progress ends first (300 ms), then it asks and stops.
        QVERIFY(oTimer.elapsed() < 1000);
        QVERIFY(!oDialog.bRunning());
        QTRY_COMPARE(oDialog.logLines().last(), QStringLiteral("Calibration cancelled."));
        // The start line, the steps seen, the one that got the stop answer, the end; never the storing step.
        QVERIFY(oDialog.logLines().size() >= 5 && oDialog.logLines().size() <= 6);
        QVERIFY(!oDialog.logLines().contains(EON_STEPS.last()));
        QCOMPARE(oDialog.progress(), 0);
        // And it runs again.
        QTest::mouseClick(oDialog.button("m_poButtonStart"), Qt::LeftButton);
        QVERIFY(oDialog.bRunning());
        QTest::mouseClick(oDialog.button("m_poButtonCancel"), Qt::LeftButton);
        QTRY_COMPARE(oDialog.logLines().last(), QStringLiteral("Calibration cancelled."));
    }

    // The driver's log level (register 299999) is the support tab's level
    // while a worker lives and back at the level found before the dialog once
    // it is gone, however often Start replaced the worker.
    void driverLogLevelIsRestoredAfterTheDialog()
    {
        DriverLogLevel::vCheckRestored([this](int32_t lTabLevel) {
            CalibrationDialog oDialog(&m_aoCards[GOOD]);
            for (int iRun = 0; iRun < 3; ++iRun) {
                QTest::mouseClick(oDialog.button("m_poButtonStart"), Qt::LeftButton);
                QVERIFY(oDialog.bRunning());
                QCOMPARE(DriverLogLevel::lRead(), lTabLevel);
                QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 20000));
                QCOMPARE(DriverLogLevel::lRead(), lTabLevel);
            }
        });
    }

    void resultTexts_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("progress");
        QTest::newRow("0") << 0u << "<b>Calibration finished successfully.</b>" << 100;
        QTest::newRow("32") << 32u << "<b>Calibration cancelled.</b>" << 0;
        QTest::newRow("304") << 304u
                             << "<b>Calibration could not finish. Please check whether all signals have been "
                                "disconnected!</b>"
                             << 0;
        QTest::newRow("other") << 4294967295u << "<b>Calibration could not finish. Error code 4294967295</b>" << 0;
    }

    void resultTexts()
    {
        QFETCH(uint, result);
        QFETCH(QString, text);
        QFETCH(int, progress);
        int lProgress = -1;
        QCOMPARE(CCalibration::sResultText(result, &lProgress), text);
        QCOMPARE(lProgress, progress);
    }
};

QTEST_MAIN(TestCalibrationJob)
#include "test_calibration_job.moc"
