// The memory test dialog and its worker on scenario cards of the simulated
// driver: the log of a run, exact error counts with both transfer methods,
// every final result with its text, progress and status word, the loop
// summary, the size option of the automatic mode, and cancel during a run.
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CMemTest.h"
#include "control/diagnostics/CMemTestThread.h"
#include "control/driver/VdaqLibrary.h"

#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Device index of each card in the scenario.
enum Card
{
    CLEAN_FIFO,
    CLEAN_BLOCK,
    ERRORS_FIFO,
    ERRORS_BLOCK,
    SOME_LOOPS,
    STALL_LAST_HALF,
    STALL_FIFO_WAIT,
    STALL_BLOCK,
    CLOCK,
    TRANSFER_ERROR,
    DEMO,
    LARGE,
    CONT_BUF,
    CARD_COUNT
};

// Cards of 8 MiB; the block method where register 1200 answers a driver
// older than 2.12.5072.
const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x094451", "serial": 100, "memoryMB": 8},
    {"type": "0x094451", "serial": 101, "memoryMB": 8, "registers": {"1200": "0x020C13CF"}},
    {"type": "0x094451", "serial": 102, "memoryMB": 8, "memoryErrors": [
        "0x100", {"address": "0x300002", "bit": 1}, {"address": "0x500000", "count": 3, "stride": 8}]},
    {"type": "0x094451", "serial": 103, "memoryMB": 8, "registers": {"1200": "0x020C13CF"}, "memoryErrors": [
        "0x100", {"address": "0x300002", "bit": 1}, {"address": "0x500000", "count": 3, "stride": 8}]},
    {"type": "0x094451", "serial": 104, "memoryMB": 8, "memoryErrors": [
        {"address": "0x10", "writes": [2, 4]}, {"address": "0x200000", "writes": [2]},
        {"address": "0x400000", "writes": [4]}, {"address": "0x7FFFFC", "writes": [4]}]},
    {"type": "0x094451", "serial": 105, "memoryMB": 8, "transferTimeout": {"afterBytes": 7340032, "direction": "write"}},
    {"type": "0x094451", "serial": 106, "memoryMB": 8, "transferTimeout": {"afterBytes": 2097152, "direction": "write"}},
    {"type": "0x094451", "serial": 107, "memoryMB": 8, "registers": {"1200": "0x020C13CF"},
     "transferTimeout": {"afterBytes": 2097152, "direction": "read"}},
    {"type": "0x094451", "serial": 108, "memoryMB": 8, "clockNotLocked": true},
    {"type": "0x094451", "serial": 109, "memoryMB": 8, "transferError": {"code": 801, "direction": "read"}},
    {"type": "0x094451", "serial": 110, "memoryMB": 8, "demo": true},
    {"type": "0x094451", "serial": 111, "memoryMB": 1024},
    {"type": "0x094451", "serial": 112, "memoryMB": 8, "contBufMB": 2, "memoryErrors": ["0x600000"]}
  ]
})";

// Address space of this process in bytes.
uint64_t qwVmSize()
{
    QFile oStatus(QStringLiteral("/proc/self/status"));
    if (!oStatus.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& baLine : oStatus.readAll().split('\n')) {
        if (baLine.startsWith("VmSize:"))
            return baLine.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    }
    return 0;
}

const QString CLEAN_END = QStringLiteral("\nMemory Test finished successfully\nNo errors found");
const QString ERRORS_END = QStringLiteral("\nMemory Test reported errors!\nPlease check memory size and module\n");

// The dialog with access to what a test checks.
class MemTestDialog : public CMemTest
{
public:
    MemTestDialog(CardInfo* pstCard, char* pszStatus) : CMemTest(pstCard, pszStatus) {}
    QString log() const { return m_poLog->toPlainText(); }
    int progress() const { return m_poProgress->value(); }
};

} // namespace

class TestMemTestJob : public QObject
{
    Q_OBJECT

    CardInfo m_aoCards[CARD_COUNT];
    char m_szStatus[CMemTest::STATUS_LEN];

    // Runs the test on a card until the dialog is idle again.
    QString sRun(Card eCard, int* plProgress = nullptr)
    {
        MemTestDialog oTest(&m_aoCards[eCard], m_szStatus);
        if (!QTest::qWaitFor([&] { return !oTest.bRunning(); }, 60000))
            return QStringLiteral("still running");
        if (plProgress)
            *plProgress = oTest.progress();
        return oTest.log();
    }

    static QStringList asErrorLines(const QString& sLog)
    {
        return sLog.split('\n').filter(QRegularExpression(QStringLiteral("^   \\d+ read errors$")));
    }

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("memtest.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        for (int i = 0; i < CARD_COUNT; ++i) {
            CardInfo& o = m_aoCards[i];
            std::snprintf(o.pszDeviceName, sizeof o.pszDeviceName, "/dev/vdaq%d", i);
            o.lCardType = 0x094451;
            o.lSerialNumber = 100 + i;
            o.llMemSize = (i == LARGE ? 1024 : 8) << 20;
            o.lDemo = i == DEMO ? 1 : 0;
        }
    }

    void init()
    {
        g_oStartOptions = StartOptions();
        // Garbage from an earlier user: the final report must terminate its word.
        std::memset(m_szStatus, 'x', sizeof m_szStatus - 1);
        m_szStatus[sizeof m_szStatus - 1] = '\0';
    }

    void cleanRunLogsEveryPhase()
    {
        int lProgress = 0;
        const QString sLog = sRun(CLEAN_FIFO, &lProgress);
        const QString sName = QStringLiteral("Eon.4451-x4 sn 00100");
        const QStringList asLines = sLog.split('\n');
        QCOMPARE(asLines.value(0), QStringLiteral("Memory Test of %1 started...").arg(sName));
        QCOMPARE(asLines.value(1), QStringLiteral("Testing 8 MByte of memory"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Random Start Pattern: 0x[0-9a-f]+$"))
                     .match(asLines.value(2))
                     .hasMatch(),
                 qPrintable(sLog));
        QCOMPARE(asLines.value(3), QStringLiteral("Writing test data to card..."));
        QCOMPARE(asLines.value(4), QStringLiteral("Reading test data from card..."));
        QCOMPARE(sLog.count(QStringLiteral("Reading test data from card...")), 1);
        QVERIFY2(sLog.endsWith(CLEAN_END), qPrintable(sLog));
        QCOMPARE(lProgress, 100);
        QCOMPARE(QByteArray(m_szStatus), QByteArray("finished"));
    }

    // Exact counts: 0x100 and 0x300002 are one word each, the row of three
    // at 0x500000 three more, in both transfer methods.
    void finalResults_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("lastErrorLine");
        QTest::newRow("clean, block method") << int(CLEAN_BLOCK) << CLEAN_END << 100 << "finished"
                                             << "";
        QTest::newRow("errors, FIFO method") << int(ERRORS_FIFO) << ERRORS_END << 100 << "finished"
                                             << "   5 read errors";
        QTest::newRow("errors, block method") << int(ERRORS_BLOCK) << ERRORS_END << 100 << "finished"
                                              << "   5 read errors";
        QTest::newRow("errors, driver's buffer") << int(CONT_BUF) << ERRORS_END << 100 << "finished"
                                                 << "   1 read errors";
        QTest::newRow("card takes all but the last half")
            << int(STALL_LAST_HALF) << "\nMemory Test: DMA transfer had timeout\n"
            << 0 << "DMA transfer had timeout"
            << "";
        QTest::newRow("FIFO wait times out") << int(STALL_FIFO_WAIT) << "\nMemory Test: DMA transfer had timeout\n"
                                             << 0 << "DMA transfer had timeout"
                                             << "";
        QTest::newRow("block wait times out") << int(STALL_BLOCK) << "\nMemory Test: DMA transfer had timeout\n"
                                              << 0 << "DMA transfer had timeout"
                                              << "";
        QTest::newRow("clock section") << int(CLOCK) << "\nMemory Test: clock section not locked\n"
                                       << 0 << "clock section not locked"
                                       << "";
        // On a line of its own, not glued to the last phase line.
        QTest::newRow("driver error") << int(TRANSFER_ERROR) << "data from card...\nError code 801" << 0
                                      << "Error code 801"
                                      << "";
        QTest::newRow("demo card") << int(DEMO) << "of memory\nError code 4" << 0 << "Error code 4"
                                   << "";
    }

    void finalResults()
    {
        QFETCH(int, card);
        QFETCH(QString, end);
        QFETCH(int, progress);
        QFETCH(QString, status);
        QFETCH(QString, lastErrorLine);
        int lProgress = -1;
        const QString sLog = sRun(static_cast<Card>(card), &lProgress);
        QVERIFY2(sLog.endsWith(end), qPrintable(sLog));
        QCOMPARE(lProgress, progress);
        QCOMPARE(QString::fromLatin1(m_szStatus), status);
        const QStringList asErrors = asErrorLines(sLog);
        QCOMPARE(asErrors.isEmpty() ? QString() : asErrors.last(), lastErrorLine);
    }

    // The error map in the log, with both transfer methods. What the
    // scenario's weak cells make of the 32-bit words: bytes 0x100 (bit 0),
    // 0x300002 (bit 1, word 0x300000 bit 17) and 0x500000, 0x500008,
    // 0x500010 (bit 0).
    void errorMapInTheLog_data()
    {
        QTest::addColumn<int>("card");
        QTest::newRow("FIFO method") << int(ERRORS_FIFO);
        QTest::newRow("block method") << int(ERRORS_BLOCK);
    }

    void errorMapInTheLog()
    {
        QFETCH(int, card);
        const QString sLog = sRun(static_cast<Card>(card));
        const QStringList asExpected{
            QStringLiteral("Error map of loop 1: 5 failing words"),
            QStringLiteral("   First failing address: 0x00000100, last: 0x00500010"),
            QStringLiteral("   Failing ranges: 0x00000100, 0x00300000, 0x00500000, 0x00500008, 0x00500010"),
            QStringLiteral("   Failing data bits: bits 0, 17 (0x00020001)")};
        for (const QString& sLine : asExpected)
            QVERIFY2(sLog.split('\n').contains(sLine), qPrintable(sLine + QStringLiteral(" not in:\n") + sLog));
        QVERIFY2(sLog.endsWith(ERRORS_END), qPrintable(sLog));
    }

    void noStatusBufferIsFine()
    {
        CardInfo oCard = m_aoCards[CLEAN_FIFO];
        CMemTest oTest(&oCard, nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !oTest.bRunning(); }, 60000));
    }

    // Weak cells that fail on the second and fourth writes: loops 2 and 4
    // find 2 and 3 errors.
    void loopSummaryWithErrorsInSomeLoops()
    {
        g_oStartOptions.bAutoMode = true;
        g_oStartOptions.lLoops = 5;
        g_oStartOptions.lExitDelayMs = -1; // the test ends the run, not the program
        const QString sLog = sRun(SOME_LOOPS);
        const QStringList asSummaries = sLog.split('\n').filter(QRegularExpression(QStringLiteral("^Loops: ")));
        const QStringList asExpected{
            "Loops: 1   Errors: 0",
            "Loops: 2   Errors: 1   Error/Loop: 2.00",
            "Loops: 3   Errors: 1   Error/Loop: 2.00",
            "Loops: 4   Errors: 2   Error/Loop: 2.50",
            "Loops: 5   Errors: 2   Error/Loop: 2.50",
        };
        QCOMPARE(asSummaries, asExpected);
        // Running counts per loop, one line for each MiB with errors.
        QCOMPARE(asErrorLines(sLog), QStringList({"   1 read errors", "   2 read errors", "   1 read errors",
                                                  "   2 read errors", "   3 read errors"}));
        QVERIFY2(sLog.endsWith(ERRORS_END), qPrintable(sLog));
        QCOMPARE(g_oStartOptions.lLoops, 0);
        QCOMPARE(g_oStartOptions.lExitCode, -5);
    }

    void sizeOptionOfTheAutomaticMode_data()
    {
        QTest::addColumn<int>("sizeKiB");
        QTest::addColumn<QString>("testing");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("first MiB only") << 1024 << "Testing 1 MByte of memory" << -1;
        QTest::newRow("first 4 MiB: the row at 5 MiB is not reached") << 4096 << "Testing 4 MByte of memory" << -2;
        QTest::newRow("all 8 MiB") << 8192 << "Testing 8 MByte of memory" << -5;
    }

    void sizeOptionOfTheAutomaticMode()
    {
        QFETCH(int, sizeKiB);
        QFETCH(QString, testing);
        QFETCH(int, exitCode);
        g_oStartOptions.bAutoMode = true;
        g_oStartOptions.lLoops = 1;
        g_oStartOptions.lSizeA = sizeKiB;
        g_oStartOptions.lExitDelayMs = -1;
        const QString sLog = sRun(ERRORS_FIFO);
        QVERIFY2(sLog.contains(testing), qPrintable(sLog));
        QCOMPARE(g_oStartOptions.lExitCode, exitCode);
    }

    // The own 2 MiB buffer cannot be had: the address space is limited to
    // what the process uses after a first run (whose worker stack and heap
    // the second worker reuses). The limit lasts for the process, so the
    // case runs in a child process.
    void bufferNotObtained()
    {
        if (!qEnvironmentVariableIsSet("VDAQ_MEMTEST_LIMIT_CHILD")) {
            QProcess oChild;
            QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
            oEnv.insert(QStringLiteral("VDAQ_MEMTEST_LIMIT_CHILD"), QStringLiteral("1"));
            oChild.setProcessEnvironment(oEnv);
            oChild.setProcessChannelMode(QProcess::MergedChannels);
            oChild.start(QCoreApplication::applicationFilePath(), {QStringLiteral("bufferNotObtained")});
            QVERIFY(oChild.waitForFinished(60000));
            const QByteArray baOutput = oChild.readAll();
            if (baOutput.contains("SKIP   : TestMemTestJob::bufferNotObtained()"))
                QSKIP("the address space cannot be limited here");
            QVERIFY2(oChild.exitStatus() == QProcess::NormalExit && oChild.exitCode() == 0, baOutput.constData());
            return;
        }
        QVERIFY(sRun(CLEAN_FIFO).endsWith(CLEAN_END));
        const uint64_t qwUsed = qwVmSize();
        if (qwUsed == 0 || qwUsed > (uint64_t{1} << 40))
            QSKIP("the address space cannot be limited here"); // sanitizer shadow memory
        rlimit oOld{};
        QCOMPARE(getrlimit(RLIMIT_AS, &oOld), 0);
        rlimit oLimit = oOld;
        oLimit.rlim_cur = qwUsed + (1u << 20);
        QCOMPARE(setrlimit(RLIMIT_AS, &oLimit), 0);
        int lProgress = -1;
        const QString sLog = sRun(CLEAN_FIFO, &lProgress);
        setrlimit(RLIMIT_AS, &oOld);
        QVERIFY2(sLog.endsWith(QStringLiteral("\nError code 517")), qPrintable(sLog));
        QCOMPARE(QByteArray(m_szStatus), QByteArray("Error code 517"));
        QCOMPARE(lProgress, 0);
    }

    void cancelDuringARunEndsIt()
    {
        MemTestDialog oTest(&m_aoCards[LARGE], m_szStatus);
        QVERIFY(QTest::qWaitFor([&] { return oTest.progress() >= 2; }, 30000));
        oTest.slCancel();
        QVERIFY(!oTest.bRunning());
        QVERIFY(!oTest.poThread());
        // The worker's last report still arrives.
        QTRY_COMPARE(QByteArray(m_szStatus), QByteArray("aborted"));
        QVERIFY2(oTest.log().endsWith("\nMemory Test aborted\n"), qPrintable(oTest.log()));
        QCOMPARE(oTest.progress(), 0);
    }
};

QTEST_MAIN(TestMemTestJob)
#include "test_memtest_job.moc"
