// The built program in automatic mode, as a test harness starts it:
// "vdaqcontrol -t:m -n:<serial>" on scenario cards of the simulated driver.
// Exit codes and the full code on standard output, the card choice, a card
// that cannot be opened, the shared status block and the program that stays
// open.
#include "TestPaths.h"

#include <QFile>
#include <QProcess>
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

// Name of the POSIX shared memory block that the program writes its status text into. The test
// creates it before starting the program and reads it as a zero-terminated string.
constexpr const char* STATUS_BLOCK = "/Kalvox-CC-Map";
// The test sets the block to this size with ftruncate. The new bytes read as zeros, so the status
// reads as an empty string until the program writes one.
constexpr int STATUS_LEN = 256;
// Upper bound for a run to end or for a status to appear, so a stuck program fails the test
// instead of hanging it.
constexpr int RUN_TIMEOUT_MS = 30000;

} // namespace

class TestMemTestProgram : public QObject
{
    Q_OBJECT

    QString m_sScenario;
    QString m_sNoCards;

    // Starts the program from the temporary directory with the given options and scenario file.
    // The display variables are removed and the offscreen platform is chosen, so the Qt program
    // can start without a display. The simulated driver reads its cards from VDAQ_SIM_SCENARIO and
    // logs to driver.log there.
    void vStart(QProcess& oProcess, const QStringList& asArgs, const QString& sScenario)
    {
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.remove(QStringLiteral("DISPLAY"));
        oEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), sScenario);
        oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), TestPaths::tempDir() + QStringLiteral("/driver.log"));
        oProcess.setProcessEnvironment(oEnv);
        oProcess.setWorkingDirectory(TestPaths::tempDir());
        oProcess.start(TestPaths::program(QStringLiteral("vdaqcontrol")), asArgs);
        QVERIFY2(oProcess.waitForStarted(), qPrintable(oProcess.errorString()));
    }

    // Returns the path even when the file cannot be opened, and then nothing is written to it.
    static QString sWrite(const QString& sName, const QByteArray& baText)
    {
        const QString sPath = TestPaths::tempDir() + QLatin1Char('/') + sName;
        QFile oFile(sPath);
        if (oFile.open(QIODevice::WriteOnly))
            oFile.write(baText);
        return sPath;
    }

    // Gives the code the program printed last, with white space trimmed off. A run that printed
    // nothing gives an empty array, which is what the rows without a printed code expect.
    static QByteArray baLastLine(QProcess& oProcess)
    {
        const QList<QByteArray> abaLines = oProcess.readAllStandardOutput().trimmed().split('\n');
        return abaLines.isEmpty() ? QByteArray() : abaLines.last().trimmed();
    }

private slots:
    void initTestCase()
    {
        m_sScenario = sWrite(QStringLiteral("memtest.json"), SCENARIO);
        m_sNoCards = sWrite(QStringLiteral("empty.json"), R"({"cards": []})");
    }

    // The exit status holds only the low byte, so an error count -n ends as -n & 0xFF: -5 gives
    // 251, and both -1 and -32001 give 255. That is why the printed line is compared as well. Card
    // 201 has 1 + 1 + 3 = 5 bad cells. With -s:1024 only the first MiB is tested, and of 0x100,
    // 0x300002 and 0x500000 only 0x100 lies below 0x100000, which gives -1.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("clean card") << QStringList{"-t:m", "-n:200"} << 1 << QByteArray();
        QTest::newRow("five errors") << QStringList{"-t:m", "-n:201"} << (-5 & 0xFF) << QByteArray("-5");
        // Uses the slash form of the options. Here 40000 bad cells are printed as -32001, not
        // -40000.
        QTest::newRow("40000 errors") << QStringList{"/TM", "/N202"} << (-32001 & 0xFF) << QByteArray("-32001");
        QTest::newRow("size option: first MiB") << QStringList{"-t:m", "-n:201", "-s:1024"} << (-1 & 0xFF)
                                                << QByteArray("-1");
        QTest::newRow("failing transfer") << QStringList{"-t:m", "-n:203"} << 2 << QByteArray();
        // No card has serial 999, so the first card, serial 200 without errors, is tested and the
        // run ends with 1.
        QTest::newRow("unknown serial: the default card") << QStringList{"-t:m", "-n:999"} << 1 << QByteArray();
        // Block method; the weak cells fail on the second write only.
        QTest::newRow("card that stops taking data, in loops") << QStringList{"-t:m", "-n:206", "-l:3"} << 2
                                                               << QByteArray();
        // Card 205 lists two weak cells, at 0x10 and 0x20, so the three loops end with -2, which
        // is 254 as exit status.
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
        QCOMPARE(baLastLine(oProcess), printed);
    }

    // An empty card list ends the run with 4 instead of falling back to a default card.
    void noCardAtAllEndsWithFour()
    {
        QProcess oProcess;
        vStart(oProcess, {"-t:m", "-n:200"}, m_sNoCards);
        QVERIFY(oProcess.waitForFinished(RUN_TIMEOUT_MS));
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProcess.exitCode(), 4);
    }

    // The job logs the open error and stays idle: nothing ends the program,
    // so the harness ends it after its own time-out.
    void cardThatCannotBeOpenedLeavesTheProgramWaiting()
    {
        QProcess oProcess;
        vStart(oProcess, {"-t:m", "-n:204", "-w:0"}, m_sScenario);
        // The program must still be running after three seconds; an exit in that time fails here.
        QVERIFY(!oProcess.waitForFinished(3000));
        QCOMPARE(oProcess.state(), QProcess::Running);
        oProcess.kill();
        QVERIFY(oProcess.waitForFinished(5000));
        QCOMPARE(oProcess.exitStatus(), QProcess::CrashExit); // killed, not crashed before
        // Standard error must not report a segmentation fault, which shows the program had not
        // died before the kill.
        QVERIFY(!oProcess.readAllStandardError().contains("Segmentation"));
    }

    // The program leaves "finished" also after memory errors, and the driver's error code after a
    // failing transfer. With -w:-1 it writes the text and then stays open.
    void statusBlockOfTheHarness_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("finished") << QStringList{"-t:m", "-n:200"} << QByteArray("finished") << false;
        QTest::newRow("with errors") << QStringList{"-t:m", "-n:201"} << QByteArray("finished") << false;
        QTest::newRow("driver error") << QStringList{"-t:m", "-n:203"} << QByteArray("Error code 801") << false;
        QTest::newRow("-w:-1 keeps the program open") << QStringList{"-t:m", "-n:200", "-w:-1"}
                                                      << QByteArray("finished") << true;
    }

    // Any block left from an earlier run is removed first, so the status starts empty. The
    // descriptor is closed right after mapping, because the mapping stays valid without it. For a
    // program that stays open, the test polls the block until the text appears, checks that the
    // program is still running 1.5 s later, and then kills it. Other programs are read once after
    // they end.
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
