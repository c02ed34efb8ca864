// The speed test dialog and its worker for real: the standard and FIFO
// modes on scenario cards of the simulated driver, the hard disk mode in
// this test's own folder (every disk engine, buffered runs, folders that
// cannot take the file, a volume that fills up), the records as the log
// shows them, the charts, Save as HTML and as text, and the final reports.
// Cancel in every phase of the disk work (a slow disk played by the step
// hook), refused submissions, whatever is planted at the test file's path,
// and Cancel while the first FIFO write buffer fills.
#include "ModalDriver.h"
#include "PlantedPath.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CSpeedTest.h"
#include "control/driver/VdaqLibrary.h"
#include "control/jobs/CJobThread.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <array>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Indexes m_aoCards and follows the order of the cards in SCENARIO; initTestCase gives card i the
// serial 400 + i, so a card added here needs its scenario entry at the same position. CARD_COUNT
// sizes both arrays.
enum Card
{
    DIGITIZER,
    GENERATOR,
    CONT_BUF,
    READ_ERROR,
    CLOCK,
    // Its reads time out after 1 MiB; the FIFO stall row of cardFailures uses it.
    STALLED,
    // A generator at the scenario's lowest transfer rate, slow enough that Cancel can land while
    // its first FIFO buffer is still filling.
    SLOW_GENERATOR,
    CARD_COUNT
};

// Series 3 cards stream 512 MiB per FIFO measurement.
const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x034451", "serial": 400, "memoryMB": 64},
    {"type": "0x036451", "serial": 401, "memoryMB": 64},
    {"type": "0x034451", "serial": 402, "memoryMB": 64, "contBufMB": 1},
    {"type": "0x034451", "serial": 403, "memoryMB": 64, "transferError": {"code": 801, "direction": "read"}},
    {"type": "0x034451", "serial": 404, "memoryMB": 64, "clockNotLocked": true},
    {"type": "0x034451", "serial": 405, "memoryMB": 64, "transferTimeout": {"afterBytes": 1048576, "direction": "read"}},
    {"type": "0x036451", "serial": 406, "memoryMB": 64, "transferRate": 1}
  ]
})";

// Reads members of CSpeedTest that only a subclass reaches: the log as plain text and as HTML, and
// the progress bar's value at the end of a run.
class SpeedTestDialog : public CSpeedTest
{
public:
    using CSpeedTest::CSpeedTest;
    QString log() const { return m_poLog->toPlainText(); }
    QString html() const { return m_poLog->toHtml(); }
    int progress() const { return m_poProgress->value(); }
};

} // namespace

// Each test builds one dialog over the setups held here. init resets them before every test
// function and data row, so a test starts with only the standard mode on, using 64 and 128 KiB
// blocks.
class TestSpeedTestJob : public QObject
{
    Q_OBJECT

    CardInfo m_aoCards[CARD_COUNT];
    // The dialog writes its final word here ("finished", "aborted" or the error); init zeroes it
    // so no earlier run's word is left.
    char m_szStatus[CSpeedTest::STATUS_LEN];
    // The setup structs are handed to the dialog by pointer, so what a test sets in them before
    // the run is what the run uses.
    SpeedStandardSetup m_oStd;
    SpeedFifoSetup m_oFifo;
    SpeedHdSetup m_oHd;

    // Runs until the dialog is idle; returns the log.
    QString sRun(CardInfo* pstCard, int* plProgress = nullptr, QString* psHtml = nullptr,
                 DiskStreamer::Engine eEngine = DiskStreamer::Engine::Auto, bool bDirect = true)
    {
        // With false as the last argument the run waits for slStart. The tests that leave it out
        // never call slStart and still see a run, so the default starts one on construction.
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, pstCard, m_szStatus, CSpeedTest::Versions(), nullptr,
                              Qt::WindowFlags(), false);
        // The engine and the direct flag only matter in disk mode; Auto with direct I/O is the
        // default each sRun call passes.
        oTest.vSetDiskEngine(eEngine, bDirect);
        oTest.slStart();
        // Waits up to two minutes. On a time-out the returned text fails the caller's contains
        // checks, and QVERIFY2 shows it.
        if (!QTest::qWaitFor([&] { return !oTest.bRunning(); }, 120000))
            return QStringLiteral("still running");
        QCoreApplication::processEvents(); // the last chart
        // The optional outputs are read before oTest goes out of scope at the return.
        if (plProgress)
            *plProgress = oTest.progress();
        if (psHtml)
            *psHtml = oTest.html();
        return oTest.log();
    }

    // Turns the standard and FIFO modes off and starts from a fresh disk setup. The block range of
    // 64 to 128 KiB gives two block sizes, so the disk tests expect each result line twice.
    void vOnlyDisk(const QString& sDir, uint32_t dwFileMiB = 16)
    {
        m_oStd.bRun = false;
        m_oFifo.bRun = false;
        m_oHd = SpeedHdSetup();
        m_oHd.strDir = sDir;
        m_oHd.dwFileSizeMiB = dwFileMiB;
        m_oHd.dwMinKiB = 64;
        m_oHd.dwMaxKiB = 128;
    }

    // Aborts the running worker as Cancel does and waits for it, with a
    // bound; then Cancel itself finds nothing left to wait for.
    static bool bCancelled(SpeedTestDialog& oTest)
    {
        // Without a worker thread there is nothing to abort; false makes the caller's QVERIFY2
        // fail.
        if (!oTest.poThread())
            return false;
        // The slow step hook polls this abort flag every 10 ms, so the worker can leave that step
        // soon after the request.
        oTest.poThread()->vRequestAbort();
        const bool bEnded = QTest::qWaitFor([&] { return oTest.poThread()->isFinished(); }, 60000);
        // slCancel is called only once the thread has finished, so it never blocks on a worker
        // that is still stuck.
        if (bEnded) {
            oTest.slCancel();
            QCoreApplication::processEvents(); // the final report
        }
        return bEnded;
    }

    // Reads the log that the simulated driver writes to the path named in VDAQ_SIM_LOG. If the
    // file cannot be opened it returns an empty array, so a log start of 0 still works.
    static QByteArray baDriverLog()
    {
        QFile oFile(TestPaths::tempDir() + QStringLiteral("/driver.log"));
        return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Writes SCENARIO under the given name for the simulated driver; an empty path means it
        // could not be set up.
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("speedtest.json"));
        QVERIFY(!sPath.isEmpty());
        // Points the simulated driver's log at the same path that baDriverLog reads; the FIFO
        // cancel test searches this log for driver calls.
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        // Binds the simulated library by path; the test requires a return of 0.
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        // Indexed by Card: the two generators are outputs and the rest inputs, which is also what
        // fifoMode uses to pick write or read.
        const int32_t alFunction[CARD_COUNT] = {FUNCTION_ANALOG_IN, FUNCTION_ANALOG_OUT, FUNCTION_ANALOG_IN,
                                                FUNCTION_ANALOG_IN, FUNCTION_ANALOG_IN,  FUNCTION_ANALOG_IN,
                                                FUNCTION_ANALOG_OUT};
        for (int i = 0; i < CARD_COUNT; ++i) {
            CardInfo& o = m_aoCards[i];
            std::snprintf(o.pszDeviceName, sizeof o.pszDeviceName, "/dev/vdaq%d", i);
            // Derives the type, serial and memory so they match the card's scenario entry. 64 <<
            // 20 is 67108864 bytes, the scenario's 64 MB.
            o.lCardType = alFunction[i] == FUNCTION_ANALOG_OUT ? 0x036451 : 0x034451;
            o.lSerialNumber = 400 + i;
            o.llMemSize = 64 << 20;
            o.lFunctionType = alFunction[i];
            o.lChannels = 2;
        }
    }

    // Runs before every test function and every data row, so no setting, status text or modal
    // expectation carries over from the previous test.
    void init()
    {
        // The global start options are reset too, since the dialog may read them.
        g_oStartOptions = StartOptions();
        std::memset(m_szStatus, 0, sizeof m_szStatus);
        m_oStd = SpeedStandardSetup();
        m_oStd.dwMinKiB = 64;
        m_oStd.dwMaxKiB = 128;
        m_oFifo = SpeedFifoSetup();
        m_oFifo.bRun = false;
        m_oFifo.dwMinKiB = 64;
        m_oFifo.dwMaxKiB = 128;
        m_oHd = SpeedHdSetup();
        m_oHd.bRun = false;
        // Drops queued modal answers and the record of dialogs seen; saveReport relies on this
        // when it takes the first dialog seen as its file dialog.
        ModalDriver::clear();
    }

    void standardMode_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("read");
        QTest::newRow("both directions") << int(DIGITIZER) << true << true;
        QTest::newRow("writing only") << int(DIGITIZER) << true << false;
        QTest::newRow("continuous memory") << int(CONT_BUF) << false << true;
    }

    // Each enabled direction gives one Average/Max/Min line per block size, so the expected count
    // is 2 for a direction that is on and 0 for one that is off.
    void standardMode()
    {
        QFETCH(int, card);
        QFETCH(bool, write);
        QFETCH(bool, read);
        m_oStd.bWrite = write;
        m_oStd.bRead = read;
        int lProgress = 0;
        const QString sLog = sRun(&m_aoCards[card], &lProgress);
        QVERIFY2(sLog.contains("Speed Test of "), qPrintable(sLog));
        QVERIFY(sLog.contains("Repetative memory transfers to/from card for "));
        // MultilineOption lets ^ match at the start of every log line, so only lines that begin
        // with the rate text are counted.
        QCOMPARE(sLog.count(QRegularExpression("^- Write: Average/Max/Min: [\\d.]+/[\\d.]+/[\\d.]+ MiB/s",
                                               QRegularExpression::MultilineOption)),
                 write ? 2 : 0);
        QCOMPARE(sLog.count(QRegularExpression("^- Read: Average/Max/Min: ", QRegularExpression::MultilineOption)),
                 read ? 2 : 0);
        QVERIFY(sLog.contains("Block: 64 kiB"));
        QVERIFY(sLog.contains("Block: 128 kiB"));
        // 1 MiB of continuous memory holds both blocks.
        QCOMPARE(sLog.count("Continuous memory used"), card == CONT_BUF ? 2 : 0);
        // A run that did not end cleanly would end its log with the error instead.
        QVERIFY(sLog.trimmed().endsWith("finished"));
        // The progress bar must reach 100 and the status must read "finished" after a full run.
        QCOMPARE(lProgress, 100);
        QCOMPARE(QByteArray(m_szStatus), QByteArray("finished"));
    }

    void fifoMode_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("direction");
        QTest::newRow("digitizer reads") << int(DIGITIZER) << "Read";
        QTest::newRow("generator writes") << int(GENERATOR) << "Write";
    }

    // The digitizer streams in the read direction and the generator in the write direction. The
    // direction word must show in each result line.
    void fifoMode()
    {
        QFETCH(int, card);
        QFETCH(QString, direction);
        m_oStd.bRun = false;
        m_oFifo.bRun = true;
        m_oFifo.bRead = card == DIGITIZER;
        m_oFifo.bWrite = card == GENERATOR;
        const QString sLog = sRun(&m_aoCards[card]);
        QVERIFY2(sLog.contains("FIFO mode streaming to/from memory for "), qPrintable(sLog));
        QVERIFY(sLog.contains("For performance reasons buffer size = 4 * Notifysize."));
        // A matching line looks like "Notifysize: 64 kiB   Read 512.0 MiB/s (536.9 MB/s)", with
        // exactly three spaces before the direction. There is one such line for each of the two
        // notify sizes.
        const QRegularExpression oLine("^Notifysize: (64|128) kiB   " + direction +
                                           " [\\d.]+ MiB/s \\([\\d.]+ MB/s\\)$",
                                       QRegularExpression::MultilineOption);
        QCOMPARE(sLog.count(oLine), 2);
        QVERIFY(sLog.trimmed().endsWith("finished"));
    }

    // In each row the driver's error ends the log and is also the status text, so the end and
    // status columns hold the same words.
    void cardFailures_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::newRow("transfer error") << int(READ_ERROR) << false << "Error code 801"
                                        << "Error code 801";
        QTest::newRow("clock not locked") << int(CLOCK) << false << "clock section not locked"
                                          << "clock section not locked";
        QTest::newRow("FIFO stalls") << int(STALLED) << true << "DMA transfer had timeout"
                                     << "DMA transfer had timeout";
    }

    void cardFailures()
    {
        QFETCH(int, card);
        QFETCH(bool, fifo);
        QFETCH(QString, end);
        QFETCH(QString, status);
        // The transfer error and clock rows run the standard mode, and the stall row runs FIFO
        // reads. bRead only matters in FIFO mode.
        m_oStd.bRun = !fifo;
        m_oFifo.bRun = fifo;
        m_oFifo.bRead = true;
        const QString sLog = sRun(&m_aoCards[card]);
        QVERIFY2(sLog.trimmed().endsWith(end), qPrintable(sLog));
        QCOMPARE(QString::fromLatin1(m_szStatus), status);
        // The failed step shows its block, but no rates.
        QVERIFY(!sLog.contains("Average/Max/Min"));
    }

    // Forcing Aio or Sync makes the report name the engines it skipped, in parentheses. The
    // buffered row keeps Auto but turns direct I/O off, and still expects io_uring.
    void hardDiskWithoutCard_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("operations");
        QTest::newRow("io_uring") << int(DiskStreamer::Engine::Auto) << true
                                  << "Operations: 4 in flight through io_uring";
        QTest::newRow("Linux AIO") << int(DiskStreamer::Engine::Aio) << true
                                   << "Operations: 4 in flight through Linux AIO (io_uring refused)";
        QTest::newRow("one at a time") << int(DiskStreamer::Engine::Sync) << true
                                       << "Operations: 1 at a time (io_uring and Linux AIO refused)";
        QTest::newRow("buffered") << int(DiskStreamer::Engine::Auto) << false
                                  << "Operations: 4 in flight through io_uring";
    }

    void hardDiskWithoutCard()
    {
        QFETCH(int, engine);
        QFETCH(bool, direct);
        QFETCH(QString, operations);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        // A second dialog with no card and no status buffer. It is never started, so it only shows
        // the hard disk title and never touches the folder that sRun's run uses.
        SpeedTestDialog oTitle(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions(), nullptr,
                               Qt::WindowFlags(), false);
        QCOMPARE(oTitle.windowTitle(), QStringLiteral("Speed Test Hard Disk"));
        QString sHtml;
        // The engine travels as an int in the data column and is cast back here.
        const QString sLog = sRun(nullptr, nullptr, &sHtml, static_cast<DiskStreamer::Engine>(engine), direct);
        QVERIFY2(sLog.contains("Speed Test started..."), qPrintable(sLog));
        QVERIFY(sLog.contains("Plain HDD read and write speed"));
        QVERIFY(sLog.contains("Path: " + oDir.path()));
        QVERIFY(sLog.contains("Used file size: 16 MB"));
        QVERIFY(sLog.contains(operations));
        QVERIFY(sLog.contains(direct ? "Direct I/O (O_DIRECT): yes" : "the test runs buffered"));
        // "Used file size" and the test file here both come from the 16 MiB that vOnlyDisk sets.
        QVERIFY(sLog.contains("Block sizes: 64 kiB to 128 kiB, test file 16 MiB"));
        // The read result ends the paragraph of its write result.
        QCOMPARE(sLog.count(QRegularExpression("Block: (64|128) kiB\\nWrite - Average [\\d.]+ MiB/s \\([\\d.]+ MB/s\\)"
                                               "\\nRead - Average [\\d.]+ MiB/s")),
                 2);
        // The HTML log must embed exactly two PNG charts as data URIs.
        QCOMPARE(sHtml.count("<img src=\"data:image/png;base64,"), 2);
        QVERIFY(sLog.trimmed().endsWith("finished"));
        // The run must remove its test file, even after a clean finish.
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    void hardDiskWriteOnly()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        // With write only, the read lines vanish, but the progress bar still ends at 100.
        m_oHd.bWriteOnly = true;
        int lProgress = 0;
        const QString sLog = sRun(nullptr, &lProgress);
        QCOMPARE(sLog.count("Write - Average"), 2);
        QCOMPARE(sLog.count("Read - Average"), 0);
        QCOMPARE(lProgress, 100);
    }

    // An absolute folder is used as given, an empty one means the temporary folder itself, and any
    // other name becomes a subfolder that is never created. The last row asks for 0x7FFFFFFF MiB,
    // which the row expects the volume to refuse as too little space.
    void hardDiskFolderProblems_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<uint>("fileMiB");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("end");
        QTest::newRow("folder missing") << "missing" << 16u << "does not exist."
                                        << "Could not open file";
        // Nobody, not even root, creates files there.
        QTest::newRow("folder nobody writes") << "/proc" << 16u << "Could not create /proc/test.bin"
                                              << "Could not open file";
        QTest::newRow("volume too small") << "" << 0x7FFFFFFFu << "Not enough space left on device for the test file"
                                          << "Could not write file";
    }

    void hardDiskFolderProblems()
    {
        QFETCH(QString, folder);
        QFETCH(uint, fileMiB);
        QFETCH(QString, line);
        QFETCH(QString, end);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        // For example, "missing" turns into oDir/missing, which does not exist, while "/proc" is
        // kept as it is.
        vOnlyDisk(folder.startsWith('/') ? folder : folder.isEmpty() ? oDir.path() : oDir.filePath(folder), fileMiB);
        const QString sLog = sRun(nullptr);
        QVERIFY2(sLog.contains(line), qPrintable(sLog));
        QVERIFY(sLog.trimmed().endsWith(end));
        QCOMPARE(QString::fromLatin1(m_szStatus), end);
        // The file is checked in oDir even for the /proc row, where the run cannot create it
        // anyway.
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // A volume that fills up while the file is written: the file size
    // limit of this process plays it.
    void hardDiskFullDuringTheWrite()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path(), 16);
        // The old limit is kept so that it can be restored right after the run.
        rlimit oOld{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oOld), 0);
        rlimit oSmall = oOld;
        // An 8 MiB soft limit, half of the 16 MiB test file, so the write fails partway through.
        oSmall.rlim_cur = 8 << 20;
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of the signal ending the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &oSmall), 0);
        const QString sLog = sRun(nullptr);
        // The limit is restored before any check, because a failing check returns from the
        // function and would otherwise leave the limit in place for later tests.
        setrlimit(RLIMIT_FSIZE, &oOld);
        // The failure may come while the space is reserved or while the file is written, so either
        // message passes.
        QVERIFY2(sLog.contains("test.bin failed: File too large") || sLog.contains("Could not reserve"),
                 qPrintable(sLog));
        QVERIFY(sLog.trimmed().endsWith("Could not write file"));
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // Cancel in the middle of a pass: the worker stops at the next block
    // and the test file does not stay behind.
    void cancelDuringTheDiskTest()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        // 256 MiB written in 4 KiB blocks keeps a pass running long enough for Cancel to land in
        // the middle of it.
        vOnlyDisk(oDir.path(), 256);
        m_oHd.dwMinKiB = m_oHd.dwMaxKiB = 4;
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions());
        // Waits for the test file to appear. If the run ends first, the next check fails, because
        // the run was over before Cancel.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(oDir.filePath("test.bin")) || !oTest.bRunning(); }, 30000));
        QVERIFY(oTest.bRunning());
        // slCancel returns only after the worker has ended; the two checks that follow test
        // exactly that.
        oTest.slCancel();
        QVERIFY(!oTest.bRunning());
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // A slow disk in each phase: the step in progress ends (the hook plays
    // it until the abort is requested), then nothing more of that phase or
    // of a later one runs, and the file is gone. 64 MiB: two pieces to
    // reserve and to flush.
    void cancelInEveryDiskPhase_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("engine");
        QTest::newRow("reserving the space") << int(DiskStreamer::Step::Reserve) << int(DiskStreamer::Engine::Auto);
        QTest::newRow("writing, io_uring") << int(DiskStreamer::Step::Write) << int(DiskStreamer::Engine::Auto);
        QTest::newRow("writing, Linux AIO") << int(DiskStreamer::Step::Write) << int(DiskStreamer::Engine::Aio);
        QTest::newRow("writing, one at a time") << int(DiskStreamer::Step::Write) << int(DiskStreamer::Engine::Sync);
        QTest::newRow("flushing") << int(DiskStreamer::Step::Flush) << int(DiskStreamer::Engine::Auto);
        QTest::newRow("reading, io_uring") << int(DiskStreamer::Step::Read) << int(DiskStreamer::Engine::Auto);
    }

    void cancelInEveryDiskPhase()
    {
        QFETCH(int, phase);
        QFETCH(int, engine);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path(), 64);
        m_oHd.dwMinKiB = m_oHd.dwMaxKiB = 64;
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, m_szStatus, CSpeedTest::Versions(), nullptr,
                              Qt::WindowFlags(), false);
        oTest.vSetDiskEngine(static_cast<DiskStreamer::Engine>(engine), true);
        // The hook runs on the worker thread and captures by value. The counters and flag are
        // shared and atomic so the test thread can read what the worker writes. There are four
        // slots, one for each Step in aeOrder.
        auto pacnSteps = std::make_shared<std::array<std::atomic<int>, 4>>();
        auto pbReached = std::make_shared<std::atomic<bool>>(false);
        // A raw pointer to the dialog, so the hook can reach the worker's abort flag.
        SpeedTestDialog* poTest = &oTest;
        oTest.vSetDiskStepHook([=](DiskStreamer::Step eStep) {
            // The post-increment compares the old count, so only the first call of the chosen step
            // is slowed. Any later call of that step would push its count past the 1 required
            // below.
            if ((*pacnSteps)[static_cast<int>(eStep)]++ == 0 && static_cast<int>(eStep) == phase) {
                *pbReached = true;
                // The slow step lasts until Cancel (at most a minute).
                for (int i = 0; i < 6000 && !poTest->poThread()->bAbort(); ++i)
                    usleep(10000);
            }
            // Returning 0 lets the step go ahead; diskSubmissionRefused returns EAGAIN here to
            // refuse one instead.
            return 0;
        });
        oTest.slStart();
        // Waits until the slow step is reached or the run ends. A run that ends first fails the
        // next check, which shows its log.
        QVERIFY(QTest::qWaitFor([&] { return pbReached->load() || !oTest.bRunning(); }, 60000));
        QVERIFY2(pbReached->load(), qPrintable(oTest.log()));
        // The test file must already exist while any phase, even the reservation, is in progress.
        QVERIFY(QFile::exists(oDir.filePath("test.bin")));
        QVERIFY2(bCancelled(oTest), "the worker did not end after Cancel");
        QVERIFY(!oTest.bRunning());
        // The chosen phase ran once, which is the slowed call itself.
        QCOMPARE((*pacnSteps)[phase].load(), 1);
        // The phases in the order a pass runs them. For the Write phase, Flush and Read must show
        // zero calls, and Reserve is not checked.
        const DiskStreamer::Step aeOrder[] = {DiskStreamer::Step::Reserve, DiskStreamer::Step::Write,
                                              DiskStreamer::Step::Flush, DiskStreamer::Step::Read};
        bool bLater = false;
        for (DiskStreamer::Step e : aeOrder) {
            if (bLater)
                QVERIFY2((*pacnSteps)[static_cast<int>(e)].load() == 0, "a later phase ran");
            // bLater is set only after e has been checked, so the chosen phase itself is never
            // required to be zero.
            bLater = bLater || static_cast<int>(e) == phase;
        }
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
        QVERIFY2(oTest.log().contains("Test aborted."), qPrintable(oTest.log()));
        // An abort leaves "aborted" in the status buffer.
        QCOMPARE(QByteArray(m_szStatus), QByteArray("aborted"));
    }

    // The kernel refuses a submission: the pass ends with its error at once
    // (nothing is counted in flight that never went), on every engine.
    void diskSubmissionRefused_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("end");
        const QString sWrite = "Writing %1 failed: Resource temporarily unavailable";
        const QString sRead = "Reading %1 failed: Resource temporarily unavailable";
        QTest::newRow("write, io_uring") << int(DiskStreamer::Step::Write) << int(DiskStreamer::Engine::Auto) << sWrite
                                         << "Could not write file";
        QTest::newRow("read, io_uring") << int(DiskStreamer::Step::Read) << int(DiskStreamer::Engine::Auto) << sRead
                                        << "Could not read file";
        QTest::newRow("read, Linux AIO") << int(DiskStreamer::Step::Read) << int(DiskStreamer::Engine::Aio) << sRead
                                         << "Could not read file";
        QTest::newRow("read, one at a time")
            << int(DiskStreamer::Step::Read) << int(DiskStreamer::Engine::Sync) << sRead << "Could not read file";
    }

    void diskSubmissionRefused()
    {
        QFETCH(int, phase);
        QFETCH(int, engine);
        QFETCH(QString, line);
        QFETCH(QString, end);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path(), 16);
        m_oHd.dwMinKiB = m_oHd.dwMaxKiB = 64;
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, m_szStatus, CSpeedTest::Versions(), nullptr,
                              Qt::WindowFlags(), false);
        oTest.vSetDiskEngine(static_cast<DiskStreamer::Engine>(engine), true);
        // The third submission of the pass is refused, with operations in flight.
        auto pcnSteps = std::make_shared<std::atomic<int>>(0);
        oTest.vSetDiskStepHook([=](DiskStreamer::Step eStep) {
            return static_cast<int>(eStep) == phase && ++*pcnSteps == 3 ? EAGAIN : 0;
        });
        oTest.slStart();
        // A pass that counted the refused operation as in flight would wait for it and hit this
        // limit.
        QVERIFY2(QTest::qWaitFor([&] { return !oTest.bRunning(); }, 60000), "the pass never ended");
        QCoreApplication::processEvents();
        // %1 is the full path of the test file, so the message must name it.
        QVERIFY2(oTest.log().contains(line.arg(oDir.filePath("test.bin"))), qPrintable(oTest.log()));
        QVERIFY(oTest.log().trimmed().endsWith(end));
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // Whatever is at the test file's path and is no file of an earlier run
    // stays as it is, and so does what it points to; the run says why it
    // ends.
    void somethingPlantedAtTheTestFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file") << "file";
        QTest::newRow("link to nothing yet") << "dangling";
        QTest::newRow("folder") << "folder";
    }

    void somethingPlantedAtTheTestFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        // The victim lives in a separate temporary folder, so cleaning the disk folder cannot
        // remove it, and any change to it comes through the link.
        QTemporaryDir oElsewhere(TestPaths::tempDir() + QStringLiteral("/victim-XXXXXX"));
        const QString sVictim = oElsewhere.filePath("victim");
        const QString sTest = oDir.filePath("test.bin");
        // Only the "file" row creates the target. In "dangling" the link points at a path that
        // does not exist yet.
        if (kind == "file") {
            QFile oVictim(sVictim);
            QVERIFY(oVictim.open(QIODevice::WriteOnly));
            oVictim.write("keep me");
        }
        // The folder row puts a directory where test.bin goes; the other rows put a symbolic link
        // there.
        if (kind == "folder")
            QVERIFY(QDir().mkdir(sTest));
        else
            QVERIFY(QFile::link(sVictim, sTest));
        vOnlyDisk(oDir.path(), 16);
        const QString sLog = sRun(nullptr);
        QVERIFY2(sLog.contains("Could not create " + sTest + ": something other than a regular file is there"),
                 qPrintable(sLog));
        QVERIFY(sLog.trimmed().endsWith("Could not open file"));
        // The planted entry must still be exactly what was planted: a link for the link rows and a
        // directory for the folder row.
        QCOMPARE(QFileInfo(sTest).isSymLink(), kind != "folder");
        QCOMPARE(QFileInfo(sTest).isDir(), kind == "folder");
        if (kind == "file") {
            QFile oVictim(sVictim);
            QVERIFY(oVictim.open(QIODevice::ReadOnly));
            QCOMPARE(oVictim.readAll(), QByteArray("keep me"));
        } else {
            // The dangling link's target must still not exist, so nothing was written through the
            // link.
            QVERIFY(!QFile::exists(sVictim));
        }
    }

    // A file of an earlier run is replaced.
    void leftoverTestFileIsReplaced()
    {
        // A regular file left at the path is treated as an earlier run's file. The run must
        // replace it, finish, and remove it.
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        QFile oOld(oDir.filePath("test.bin"));
        QVERIFY(oOld.open(QIODevice::WriteOnly));
        oOld.write("an earlier run");
        oOld.close();
        vOnlyDisk(oDir.path(), 16);
        const QString sLog = sRun(nullptr);
        QVERIFY2(sLog.trimmed().endsWith("finished"), qPrintable(sLog));
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // Cancel while the card's memory takes the first write buffer: the DMA
    // already runs on the buffer, so the card and the transfer are stopped
    // before the buffer is freed. The slow card (1 MB/s) frees a notification
    // of 512 KiB in half a second (within the time-out) and takes the 2 MiB
    // of its memory in two.
    void cancelWhileTheFirstFifoBufferFills()
    {
        m_oStd.bRun = false;
        m_oFifo.bRun = true;
        m_oFifo.bWrite = true;
        // One notify size of 512 KiB, so there is a single FIFO measurement.
        m_oFifo.dwMinKiB = m_oFifo.dwMaxKiB = 512;
        // The size of the driver log before this run. baRunLog drops earlier entries so that calls
        // from previous tests cannot match.
        const int lLogStart = baDriverLog().size();
        auto baRunLog = [&] { return baDriverLog().mid(lLogStart); };
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, &m_aoCards[SLOW_GENERATOR], m_szStatus, CSpeedTest::Versions(),
                              nullptr, Qt::WindowFlags(), false);
        oTest.slStart();
        // Marks the driver call that this test treats as the start of DMA. The other two patterns
        // are looked up only in the log that follows it.
        const QByteArray baDmaStart = ", 100, 65536) -> 0";
        QVERIFY(QTest::qWaitFor([&] { return baRunLog().contains(baDmaStart) || !oTest.bRunning(); }, 60000));
        // The run must still be going and the ", 100, 12) -> " call must not be logged yet, so
        // Cancel lands before it. On failure the last 2000 bytes of the log are shown.
        QVERIFY2(oTest.bRunning() && !baRunLog().contains(", 100, 12) -> "), baRunLog().right(2000));
        QVERIFY2(bCancelled(oTest), "the worker did not end after Cancel");
        const QByteArray baLog = baRunLog();
        // The log is cut at the last start marker, so only the calls after it are checked.
        const QByteArray baAfterStart = baLog.mid(baLog.lastIndexOf(baDmaStart));
        // After Cancel, the ", 100, 262208) -> " call must show up after the start and the ", 100,
        // 12) -> " call must not.
        QVERIFY2(baAfterStart.contains(", 100, 262208) -> "), baAfterStart.right(2000));
        QVERIFY(!baAfterStart.contains(", 100, 12) -> "));
        QVERIFY2(oTest.log().contains("Test aborted."), qPrintable(oTest.log()));
    }

    void saveReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("html");
        // The row with ".HTML" in capital letters still expects an HTML report with its charts.
        QTest::newRow("HTML keeps the charts") << "report.HTML" << true;
        QTest::newRow("text") << "report.txt" << false;
    }

    void saveReport()
    {
        QFETCH(QString, name);
        QFETCH(bool, html);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        // Constructed without the last argument, so the disk run starts by itself. It must end,
        // and its final chart must be drawn, before saving.
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions());
        QVERIFY(QTest::qWaitFor([&] { return !oTest.bRunning(); }, 120000));
        QCoreApplication::processEvents();
        const QString sPath = oDir.filePath(name);
        // Queues the path as the answer to the next file dialog.
        ModalDriver::expectFile(sPath);
        oTest.slSave();
        // The first dialog seen is the file dialog, since init cleared the record.
        QCOMPARE(ModalDriver::seen().value(0).sTitle, QStringLiteral("Select file name"));
        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::ReadOnly));
        const QByteArray baSaved = oFile.readAll();
        QVERIFY(baSaved.contains("Write - Average"));
        QCOMPARE(baSaved.count("<img src=\"data:image/png;base64,iVBOR"), html ? 2 : 0);
        // HTML is recognized by either marker, and a text report must contain neither.
        QCOMPARE(baSaved.contains("<html>") || baSaved.contains("<!DOCTYPE"), html);
    }

    // Planted at the chosen path by another user: the report is refused
    // with a warning that names the path, nothing it points to touched.
    void saveToAPlantedPathIsRefused()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions());
        QVERIFY(QTest::qWaitFor([&] { return !oTest.bRunning(); }, 120000));
        QCoreApplication::processEvents();
        // For each kind of planted entry the queued answers are the path, then "Yes" when the file
        // dialog asks to replace, then "OK" to close the warning. A dangling link raises no
        // replace question.
        const struct
        {
            PlantedPath::Kind ePlant;
            bool bReplaceQuestion; // the file dialog's own question
        } aoCases[] = {
            {PlantedPath::LINK_TO_FILE, true}, {PlantedPath::DANGLING_LINK, false}, {PlantedPath::FIFO, true}};
        for (const auto& oCase : aoCases) {
            // Cleared on each pass, so seen().last() is this pass's warning and no unused answer
            // is left over for the next pass.
            ModalDriver::clear();
            PlantedPath oPlanted(QStringLiteral("speed-report"), QStringLiteral("report.html"));
            QVERIFY(oPlanted.bPlant(oCase.ePlant));
            ModalDriver::expectFile(oPlanted.sPath());
            if (oCase.bReplaceQuestion)
                ModalDriver::expect(QStringLiteral("Yes"));
            ModalDriver::expect(QStringLiteral("OK"));
            oTest.slSave();
            // The last modal seen is the warning that refuses the save.
            const ModalDriver::Seen oWarning = ModalDriver::seen().last();
            QCOMPARE(oWarning.sTitle, QStringLiteral("Save log"));
            QVERIFY2(oWarning.sText.contains(oPlanted.sPath() + QStringLiteral(" is ") +
                                             PlantedPath::sKindWords(oCase.ePlant)),
                     qPrintable(oWarning.sText));
            QCOMPARE(oPlanted.sUntouched(), QString());
        }
    }
};

// QTEST_MAIN builds the application and runs the private slots in order: initTestCase once, then
// init before each test.
QTEST_MAIN(TestSpeedTestJob)
#include "test_speedtest_job.moc"
