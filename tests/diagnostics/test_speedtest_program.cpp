// The built program in automatic mode: "vdaqcontrol -t:sp|sf|sh" on scenario
// cards of the simulated driver. Exit codes (minus the rate, 2 for failures
// and for command lines the test cannot use, 4 without a card), the line
// that names the reason, and the disk test without a card. Ctrl+C and
// SIGTERM during the disk test end the program like Quit, and a write to a
// closed pipe ends neither program.
#include "ProgramRun.h"
#include "TestPaths.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/DriverSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x034451", "serial": 500, "memoryMB": 64, "transferRate": 4000},
    {"type": "0x036451", "serial": 501, "memoryMB": 64},
    {"type": "0x034451", "serial": 502, "memoryMB": 64, "transferError": {"code": 801, "direction": "read"}}
  ]
})";

constexpr int RUN_TIMEOUT_MS = 60000;

} // namespace

class TestSpeedTestProgram : public QObject
{
    Q_OBJECT

    QString m_sScenario;
    QString m_sNoCards;

    static ProgramRun::Result oRun(const QStringList& asArgs, const QString& sScenario)
    {
        return ProgramRun::run(QStringLiteral("vdaqcontrol"), asArgs, ProgramRun::headless(sScenario), RUN_TIMEOUT_MS);
    }

private slots:
    void initTestCase()
    {
        m_sScenario = TestPaths::useScenario(SCENARIO, QStringLiteral("speed.json"));
        m_sNoCards = TestPaths::useScenario(R"({"cards": []})", QStringLiteral("empty.json"));
        // The disk test's folder and file come from the store.
        QVERIFY(DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(TestPaths::tempDir()).constData(), true));
        QVERIFY(DrvRegWriteDword("Speedtest", "HdTestfilesize", 16, true));
    }

    // Minus the rate in MiB/s: the full code is the last line of the output.
    void ratesAsExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("standard, both directions") << QStringList{"-t:sp", "-n:500", "-s:1024"};
        QTest::newRow("standard, three loops") << QStringList{"/TSP", "/N500", "/S1024", "/L3", "/D:W"};
        QTest::newRow("FIFO, card to PC") << QStringList{"-t:sf", "-n:500", "-s:1024", "-d:r"};
        QTest::newRow("FIFO, the generator's direction") << QStringList{"-t:sf", "-n:501", "-s:1024"};
    }

    void ratesAsExitCodes()
    {
        QFETCH(QStringList, args);
        const ProgramRun::Result o = oRun(args, m_sScenario);
        bool bNumber = false;
        const int lCode = ProgramRun::baLastLine(o.baOut).toInt(&bNumber);
        QVERIFY2(bNumber && lCode < 0, o.baOut + o.baErr);
        QCOMPARE(o.lExitCode, lCode & 0xFF);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("failing transfer")
            << QStringList{"-t:sp", "-n:502", "-s:64"} << "cards" << 2 << QByteArray("Error code 801");
        QTest::newRow("FIFO direction the card lacks")
            << QStringList{"-t:sf", "-n:500", "-d:w"} << "cards" << 2 << QByteArray("cannot stream in the direction");
        QTest::newRow("negative size") << QStringList{"-t:sp", "-n:500", "-s:-5"} << "cards" << 2
                                       << QByteArray("Size -5 kiB from the command line cannot be tested.");
        QTest::newRow("disk block no multiple of 4 kiB")
            << QStringList{"-t:sh", "-s:6"} << "cards" << 2 << QByteArray("no multiple of 4 kiB");
        QTest::newRow("card test without a card") << QStringList{"-t:sp", "-n:500"} << "none" << 4 << QByteArray();
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(QByteArray, line);
        const ProgramRun::Result o = oRun(args, scenario == "none" ? m_sNoCards : m_sScenario);
        QCOMPARE(o.lExitCode, status);
        QVERIFY2(o.baErr.contains(line), o.baErr);
    }

    // Ctrl+C or a harness's SIGTERM while the disk test writes a 1 GiB file
    // in 4 KiB blocks: the job is cancelled, the file removed, the settings
    // written, the trace says why, and the code is that of an aborted test.
    void signalEndsTheDiskTestLikeQuit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
        QTest::newRow("Ctrl+C") << int(SIGINT) << QByteArray("SIGINT");
    }

    void signalEndsTheDiskTestLikeQuit()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        QTemporaryDir oScratch(TestPaths::tempDir() + QStringLiteral("/signal-XXXXXX"));
        QVERIFY(DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(oScratch.path()).constData(), true));
        QVERIFY(DrvRegWriteDword("Speedtest", "HdTestfilesize", 1024, true));
        {
            QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
            oSettings.remove(ProgramSettings::KEY_GEOMETRY);
        }
        const QString sTrace = QString::fromLocal8Bit(qgetenv("VDAQ_TRACE_FILE"));
        QFile::remove(sTrace);
        const QString sFile = oScratch.filePath(QStringLiteral("test.bin"));

        QProcess oProcess;
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), m_sNoCards);
        oProcess.setProcessEnvironment(oEnv);
        oProcess.setWorkingDirectory(TestPaths::tempDir());
        oProcess.start(TestPaths::program(QStringLiteral("vdaqcontrol")), {"-t:sh", "-s:4"});
        QVERIFY(oProcess.waitForStarted());
        const bool bWriting = QTest::qWaitFor(
            [&] { return QFileInfo(sFile).size() > 0 || oProcess.state() == QProcess::NotRunning; }, RUN_TIMEOUT_MS);
        QVERIFY(DrvRegWriteString("Speedtest", "HdDir", QFile::encodeName(TestPaths::tempDir()).constData(), true));
        QVERIFY(DrvRegWriteDword("Speedtest", "HdTestfilesize", 16, true));
        if (!bWriting || oProcess.state() == QProcess::NotRunning) {
            oProcess.kill();
            oProcess.waitForFinished();
            QFAIL(qPrintable("the test file never appeared: " + oProcess.readAllStandardError()));
        }
        QVERIFY(ProgramRun::bSignal(oProcess, signal));
        if (!ProgramRun::bEndsWithin(oProcess, RUN_TIMEOUT_MS))
            QFAIL("the program did not end on the signal");
        QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProcess.exitCode(), 3);
        QVERIFY(!QFile::exists(sFile));
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        QVERIFY(oSettings.contains(ProgramSettings::KEY_GEOMETRY));
        QFile oTrace(sTrace);
        QVERIFY(oTrace.open(QIODevice::ReadOnly));
        const QByteArray baTrace = oTrace.readAll();
        QVERIFY2(baTrace.contains(name + " received: the program ends like Quit, the running job was cancelled"),
                 baTrace.right(2000));
    }

    // The version probe prints into a pipe nobody reads any more: the write
    // fails, the program still ends with its code.
    void closedPipeEndsNoProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("status");
        QTest::newRow("vdaqcontrol") << "vdaqcontrol" << (36462457 & 0xFF);
        QTest::newRow("LanbayMonitor") << "LanbayMonitor" << 0;
    }

    void closedPipeEndsNoProgram()
    {
        QFETCH(QString, program);
        QFETCH(int, status);
        const QByteArray baProgram = QFile::encodeName(TestPaths::program(program));
        int aiPipe[2];
        QCOMPARE(::pipe(aiPipe), 0);
        ::close(aiPipe[0]);
        const pid_t iChild = ::fork();
        if (iChild == 0) {
            ::dup2(aiPipe[1], STDOUT_FILENO);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(baProgram.constData(), baProgram.constData(), "-v", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(aiPipe[1]);
        QVERIFY(iChild > 0);
        int iStatus = 0;
        const bool bEnded =
            QTest::qWaitFor([&] { return ::waitpid(iChild, &iStatus, WNOHANG) == iChild; }, RUN_TIMEOUT_MS);
        if (!bEnded) {
            ::kill(iChild, SIGKILL);
            ::waitpid(iChild, &iStatus, 0);
            QFAIL("the program did not end");
        }
        QVERIFY2(!WIFSIGNALED(iStatus), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(iStatus))));
        QCOMPARE(WEXITSTATUS(iStatus), status);
    }

    void diskWithoutCard_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("cards present") << "cards";
        QTest::newRow("no card at all") << "none";
    }

    void diskWithoutCard()
    {
        QFETCH(QString, scenario);
        const ProgramRun::Result o = oRun({"-t:sh", "-s:1024"}, scenario == "none" ? m_sNoCards : m_sScenario);
        QVERIFY2(o.lExitCode == 0, o.baErr);
        QVERIFY(!QFile::exists(TestPaths::tempDir() + QStringLiteral("/test.bin")));
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestProgram)
#include "test_speedtest_program.moc"
