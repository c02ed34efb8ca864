// Start-up of the window on the driver library: bind failures and their
// boxes, the log banner and logging switch, the driver version check, the
// driver log level, and a store that cannot be written.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/core/ProgramSettings.h"
#include "control/core/StartOptions.h"
#include "control/driver/VdaqLibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

class TestStartup : public QObject
{
    Q_OBJECT

    static QString stub(const char* szName)
    {
        return TestPaths::binDir() + QStringLiteral("/stubs/lib%1.so").arg(QLatin1String(szName));
    }
    static QString stubLog() { return TestPaths::tempDir() + QStringLiteral("/stub-log.txt"); }
    static QString storeDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Veltrona GmbH");
    }

    struct Started
    {
        std::unique_ptr<CVdaqControl> poWindow;
        bool bAbort = false;
        QList<ModalDriver::Seen> oBoxes;
    };

    static Started startWindow()
    {
        ModalDriver::clear();
        ModalDriver::expect(QStringLiteral("OK"));
        Started o;
        // Let a queued answer that found no box run out.
        o.poWindow = MainWindowHarness::poStartWindow(&o.bAbort, 50);
        o.oBoxes = ModalDriver::seen();
        return o;
    }

private slots:
    void init()
    {
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(stub("vdaq_stub_full")));
        qputenv("VDAQ_STUB_LOG", QFile::encodeName(stubLog()));
        qunsetenv("VDAQ_STUB_DRIVER_VERSION");
        qunsetenv("VDAQ_LOG_LEVEL");
        QFile::remove(stubLog());
        QDir(storeDir()).removeRecursively();
        QFile::remove(storeDir());
        g_lDriverLogLevel = 1;
    }

    void bindFailureEndsTheProgram_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("text");
        QTest::newRow("library missing") << TestPaths::tempDir() + "/none/libvdaq_linux.so"
                                         << "\"libvdaq_linux.so\" could not be loaded";
        QTest::newRow("function missing") << stub("vdaq_stub_missing")
                                          << "\"libvdaq_linux.so\" initialization error.\nPlease check the "
                                             "Veltrona web site for an updated version of the driver.";
    }

    void bindFailureEndsTheProgram()
    {
        QFETCH(QString, library);
        QFETCH(QString, text);
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(library));
        const Started o = startWindow();
        QVERIFY(o.bAbort);
        QCOMPARE(o.oBoxes.size(), 1);
        QCOMPARE(o.oBoxes[0].sTitle, QStringLiteral("Driver Library Error"));
        QCOMPARE(o.oBoxes[0].sText, text);
        QVERIFY(!bVdaqLibraryBound());
    }

    void driverVersionCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("abort");
        QTest::newRow("build 8985 is too old") << "0x03132319" << true;
        QTest::newRow("build 8986 runs") << "0x0313231A" << false;
        QTest::newRow("no version answer runs") << "0" << false;
    }

    void driverVersionCheck()
    {
        QFETCH(QString, version);
        QFETCH(bool, abort);
        qputenv("VDAQ_STUB_DRIVER_VERSION", version.toLatin1());
        const Started o = startWindow();
        QCOMPARE(o.bAbort, abort);
        if (abort) {
            QCOMPARE(o.oBoxes.size(), 1);
            QCOMPARE(o.oBoxes[0].sTitle, QStringLiteral("Control Center - driver version mismatch"));
            QCOMPARE(o.oBoxes[0].sText,
                     QStringLiteral("The installed hardware driver version is too old to run this version of the "
                                    "control center. Please update the driver to the latest version.\n\nThe control "
                                    "center needs at least driver build 8986 to run properly."));
        } else {
            QVERIFY(o.oBoxes.isEmpty());
        }
    }

    // The simulated driver presents the driver version of its scenario file.
    void driverVersionFromTheSimulatedDriver_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("abort");
        QTest::newRow("build 8985") << "3.19.8985" << true;
        QTest::newRow("build 8986") << "3.19.8986" << false;
        QTest::newRow("no version") << "0" << false;
    }

    void driverVersionFromTheSimulatedDriver()
    {
        QFETCH(QString, version);
        QFETCH(bool, abort);
        const QString sScenario = TestPaths::useScenario(QStringLiteral("{\"driver\": {\"version\": %1}}")
                                                             .arg(version == "0" ? version : '"' + version + '"')
                                                             .toUtf8(),
                                                         QStringLiteral("driver-version.json"));
        QVERIFY(!sScenario.isEmpty());
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        const Started o = startWindow();
        qunsetenv("VDAQ_SIM_SCENARIO");
        QCOMPARE(o.bAbort, abort);
        QCOMPARE(o.oBoxes.size(), abort ? 1 : 0);
        if (abort)
            QCOMPARE(o.oBoxes[0].sTitle, QStringLiteral("Control Center - driver version mismatch"));
    }

    void bannerAndLoggingSwitch_data()
    {
        QTest::addColumn<QVariant>("preference");
        QTest::addColumn<QString>("logLevelVariable");
        QTest::newRow("absent preference disables logging") << QVariant() << "0";
        QTest::newRow("logging of program calls on") << QVariant(false) << "";
        QTest::newRow("logging of program calls off") << QVariant(true) << "0";
    }

    void bannerAndLoggingSwitch()
    {
        QFETCH(QVariant, preference);
        QFETCH(QString, logLevelVariable);
        {
            QSettings oPrefs(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
            oPrefs.clear();
            if (preference.isValid())
                oPrefs.setValue(ProgramSettings::KEY_DISABLE_CC_LOGGING, preference);
        }
        const Started o = startWindow();
        QVERIFY(!o.bAbort);
        QCOMPARE(qEnvironmentVariable("VDAQ_LOG_LEVEL"), logLevelVariable);
        QFile oLog(stubLog());
        QVERIFY(oLog.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(oLog.readAll()),
                 QStringLiteral("Veltrona Control Center 2.44.24441\n") + QString(32, QLatin1Char('*')) + "\n");
    }

    void driverLogLevelComesFromTheStore()
    {
        {
            QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
            oStore.setValue("Debug/LogLevel", 3);
        }
        const Started o = startWindow();
        QCOMPARE(g_lDriverLogLevel, 3);
        QVERIFY(o.poWindow->windowTitle().contains(QLatin1String("(Loglevel 3)")));
        QVERIFY(o.poWindow->windowTitle().contains(QLatin1String("(Lib V7.02)")));
    }

    // A level that is no number reads as the default: no box, the window is
    // built, and the value stays until the user stores another.
    void brokenLogLevelReadsAsItsDefault()
    {
        {
            QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
            oStore.setValue("Debug/LogLevel", "abc");
        }
        const Started o = startWindow();
        QVERIFY(o.oBoxes.isEmpty());
        QCOMPARE(g_lDriverLogLevel, 1);
        QVERIFY(o.poWindow->windowTitle().contains(QLatin1String("(Loglevel 1)")));
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        QCOMPARE(oStore.value("Debug/LogLevel").toString(), QStringLiteral("abc"));
        QFile oTrace(QString::fromLocal8Bit(qgetenv("VDAQ_TRACE_FILE")));
        QVERIFY(oTrace.open(QIODevice::ReadOnly));
        QVERIFY(oTrace.readAll().contains("Debug/LogLevel = \"abc\" is no number"));
    }

    void missingLogLevelIsStoredWithItsDefault()
    {
        const Started o = startWindow();
        QCOMPARE(g_lDriverLogLevel, 1);
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        QCOMPARE(oStore.value("Debug/LogLevel").toInt(), 1);
    }

    void unwritableStoreWarnsAndKeepsRunning()
    {
        QDir().mkpath(QFileInfo(storeDir()).path());
        QFile oBlocker(storeDir());
        QVERIFY(oBlocker.open(QIODevice::WriteOnly));
        oBlocker.close();
        const Started o = startWindow();
        QVERIFY(!o.bAbort);
        QCOMPARE(o.oBoxes.size(), 1);
        QCOMPARE(o.oBoxes[0].sTitle, QStringLiteral("Setup"));
        QCOMPARE(o.oBoxes[0].sText, QStringLiteral("Read of current setup failed"));
        QFile::remove(storeDir());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
