// The built program in automatic mode, as a test harness starts it:
// "vdaqcontrol -t:m -n:<serial>" on scenario cards of the simulated driver.
// Exit codes and the full code on standard output, the card choice, a card
// that cannot be opened, the shared status block and the program that stays
// open.
#include "ProgramRun.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The first card is the default card of the automatic mode.
const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x094451", "serial": 200, "memoryMB": 8},
    {"type": "0x094451", "serial": 201, "memoryMB": 8, "memoryErrors": [
        "0x100", {"address": "0x300002", "bit": 1}, {"address": "0x500000", "count": 3, "stride": 8}]},
    {"type": "0x094451", "serial": 202, "memoryMB": 8, "memoryErrors": [{"address": 0, "count": 40000}]},
    {"type": "0x094451", "serial": 203, "memoryMB": 8, "transferError": {"code": 801, "direction": "read"}},
    {"type": "0x094451", "serial": 204, "memoryMB": 8, "openError": {"code": 11, "text": "Card is held by a test"}},
    {"type": "0x094451", "serial": 205, "memoryMB": 8, "registers": {"1200": "0x020C13CF"},
     "memoryErrors": [{"address": "0x10", "writes": [2]}, {"address": "0x20", "writes": [2]}]},
    {"type": "0x094451", "serial": 206, "memoryMB": 8, "transferTimeout": {"afterBytes": 7340032, "direction": "write"}}
  ]
})";

constexpr const char* STATUS_BLOCK = "/Kalvox-CC-Map";
constexpr int STATUS_LEN = 256;
constexpr int RUN_TIMEOUT_MS = 30000;

} // namespace

class TestMemTestProgram : public QObject
{
    Q_OBJECT

    QString m_sScenario;
    QString m_sNoCards;

    void vStart(QProcess& oProcess, const QStringList& asArgs, const QString& sScenario,
                const QProcessEnvironment& oExtra = QProcessEnvironment())
    {
        QProcessEnvironment oEnv = ProgramRun::headless(sScenario);
        oEnv.insert(oExtra);
        QVERIFY2(ProgramRun::bStart(oProcess, QStringLiteral("vdaqcontrol"), asArgs, oEnv),
                 qPrintable(oProcess.errorString()));
    }

private slots:
    void initTestCase()
    {
        m_sScenario = TestPaths::useScenario(SCENARIO, QStringLiteral("memtest.json"));
        m_sNoCards = TestPaths::useScenario(R"({"cards": []})", QStringLiteral("empty.json"));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("clean card") << QStringList{"-t:m", "-n:200"} << 1 << QByteArray();
        QTest::newRow("five errors") << QStringList{"-t:m", "-n:201"} << (-5 & 0xFF) << QByteArray("-5");
        QTest::newRow("40000 errors") << QStringList{"/TM", "/N202"} << (-32001 & 0xFF) << QByteArray("-32001");
        QTest::newRow("size option: first MiB")
            << QStringList{"-t:m", "-n:201", "-s:1024"} << (-1 & 0xFF) << QByteArray("-1");
        QTest::newRow("failing transfer") << QStringList{"-t:m", "-n:203"} << 2 << QByteArray();
        QTest::newRow("unknown serial: the default card") << QStringList{"-t:m", "-n:999"} << 1 << QByteArray();
        // Block method; the weak cells fail on the second write only.
        QTest::newRow("card that stops taking data, in loops")
            << QStringList{"-t:m", "-n:206", "-l:3"} << 2 << QByteArray();
        QTest::newRow("three loops, errors in the second")
            << QStringList{"-t:m", "-n:205", "-l:3"} << (-2 & 0xFF) << QByteArray("-2");
    }

    void exitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, printed);
        QProcess oProcess;
        vStart(oProcess, args, m_sScenario);
        QVERIFY(oProcess.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProcess.exitCode(), exitStatus);
        QCOMPARE(ProgramRun::baLastLine(oProcess.readAllStandardOutput()), printed);
    }

    void noCardAtAllEndsWithFour()
    {
        QProcess oProcess;
        vStart(oProcess, {"-t:m", "-n:200"}, m_sNoCards);
        QVERIFY(oProcess.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProcess.exitCode(), 4);
    }

    // A harness on a headless station: nothing the program would show may
    // wait for a click. Each box goes to standard error (and the trace log)
    // and the run ends with its code within seconds.
    void unattendedRunsNeverWait_data()
    {
        QTest::addColumn<QString>("sCase");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("sStderr");
        // The scan warns about the card that fails with 263; the sound card is tested.
        QTest::newRow("Driver Open warning of another card")
            << "open263" << QStringList{"-t:m", "-n:300", "-w:0"} << 1 << "Driver Open";
        // The requested card cannot be opened: the run fails.
        QTest::newRow("requested card cannot be opened")
            << "open263" << QStringList{"-t:m", "-n:301", "-w:0"} << 2 << "could not be opened";
        QTest::newRow("card held by another program")
            << "memtest" << QStringList{"-t:m", "-n:204", "-w:0"} << 2 << "Card is held by a test";
        // The program ends as it does interactively once the box is closed.
        QTest::newRow("Driver Library Error") << "nolibrary" << QStringList{"-t:m", "-n:300"} << 0
                                              << "Driver Library Error: \"libvdaq_linux.so\" could not be loaded";
        QTest::newRow("driver version mismatch")
            << "olddriver" << QStringList{"-t:m", "-n:300"} << 0 << "Control Center - driver version mismatch";
        QTest::newRow("Read of current setup failed")
            << "readonlystore" << QStringList{"-t:m", "-n:300"} << 2 << "Setup: Read of current setup failed";
    }

    void unattendedRunsNeverWait()
    {
        QFETCH(QString, sCase);
        QFETCH(QStringList, args);
        QFETCH(int, exitStatus);
        QFETCH(QString, sStderr);
        const QByteArray baCards = R"({"cards": [
            {"type": "0x095911", "serial": 300, "memoryMB": 4},
            {"type": "0x094451", "serial": 301, "memoryMB": 4, "openError": {"code": 263, "text": "Card not answering"}}]})";
        QString sScenario =
            sCase == "memtest" ? m_sScenario : TestPaths::useScenario(baCards, QStringLiteral("unattended.json"));
        if (sCase == "olddriver")
            sScenario = TestPaths::useScenario(R"({"driver": {"version": "3.19.8985"}, "cards": [
                {"type": "0x095911", "serial": 300, "memoryMB": 4}]})",
                                               QStringLiteral("old.json"));
        QProcess oProcess;
        QProcessEnvironment oEnv;
        if (sCase == "nolibrary")
            oEnv.insert(QStringLiteral("VDAQ_DRIVER_LIBRARY"), TestPaths::tempDir() + QStringLiteral("/none.so"));
        const QString sConfig = TestPaths::tempDir() + QStringLiteral("/config-") + sCase;
        QDir().mkpath(sConfig + QStringLiteral("/Veltrona GmbH"));
        oEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfig);
        if (sCase == "readonlystore") {
            // A store that cannot be written, also not by root: a folder in
            // the place of the file.
            QVERIFY(QDir().mkpath(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf")));
        }
        vStart(oProcess, args, sScenario, oEnv);
        const bool bEnded = oProcess.waitForFinished(RUN_TIMEOUT_MS);
        if (!bEnded) {
            oProcess.kill();
            oProcess.waitForFinished(5000);
            QFAIL("the run waited instead of ending");
        }
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        const QString sError = QString::fromLocal8Bit(oProcess.readAllStandardError());
        QVERIFY2(sError.contains(sStderr), qPrintable(sError));
        QCOMPARE(oProcess.exitCode(), exitStatus);
    }

    // The start clears the driver's mapping flag for its scans; a run that
    // ends without the window ever closing still writes the user's flag back.
    void mappingFlagSurvivesAnAutomaticEnding()
    {
        const QString sConfig = TestPaths::tempDir() + QStringLiteral("/config-mapping");
        QDir().mkpath(sConfig + QStringLiteral("/Veltrona GmbH"));
        QFile oStore(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf"));
        QVERIFY(oStore.open(QIODevice::WriteOnly));
        oStore.write("[General]\nDevice%20Mapping=1\n");
        oStore.close();
        QProcessEnvironment oEnv;
        oEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfig);
        QProcess oProcess;
        vStart(oProcess, {"-t:m", "-n:200"}, m_sNoCards, oEnv);
        QVERIFY(oProcess.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(oProcess.exitCode(), 4);
        QSettings oSettings(oStore.fileName(), QSettings::IniFormat);
        QCOMPARE(oSettings.value(QStringLiteral("Device Mapping")).toString(), QStringLiteral("1"));
    }

    void statusBlockOfTheHarness_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("finished") << QStringList{"-t:m", "-n:200"} << QByteArray("finished") << false;
        QTest::newRow("with errors") << QStringList{"-t:m", "-n:201"} << QByteArray("finished") << false;
        QTest::newRow("driver error") << QStringList{"-t:m", "-n:203"} << QByteArray("Error code 801") << false;
        QTest::newRow("-w:-1 keeps the program open")
            << QStringList{"-t:m", "-n:200", "-w:-1"} << QByteArray("finished") << true;
    }

    void statusBlockOfTheHarness()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, status);
        QFETCH(bool, staysOpen);
        ::shm_unlink(STATUS_BLOCK);
        const int lFd = ::shm_open(STATUS_BLOCK, O_CREAT | O_RDWR, 0600);
        QVERIFY(lFd >= 0);
        QCOMPARE(::ftruncate(lFd, STATUS_LEN), 0);
        void* pv = ::mmap(nullptr, STATUS_LEN, PROT_READ | PROT_WRITE, MAP_SHARED, lFd, 0);
        ::close(lFd);
        QVERIFY(pv != MAP_FAILED);
        const char* pszStatus = static_cast<const char*>(pv);

        QProcess oProcess;
        vStart(oProcess, args, m_sScenario);
        if (staysOpen) {
            QTRY_COMPARE_WITH_TIMEOUT(QByteArray(pszStatus), status, RUN_TIMEOUT_MS);
            QVERIFY(!oProcess.waitForFinished(1500));
            oProcess.kill();
            QVERIFY(oProcess.waitForFinished(5000));
        } else {
            QVERIFY(oProcess.waitForFinished(RUN_TIMEOUT_MS));
            QCOMPARE(QByteArray(pszStatus), status);
        }
        ::munmap(pv, STATUS_LEN);
        ::shm_unlink(STATUS_BLOCK);
    }
};

QTEST_GUILESS_MAIN(TestMemTestProgram)
#include "test_memtest_program.moc"
