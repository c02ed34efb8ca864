// The speed test dialog and its worker for real: the standard and FIFO
// modes on scenario cards of the simulated driver, the hard disk mode in
// this test's own folder (every disk engine, buffered runs, folders that
// cannot take the file, a volume that fills up), the records as the log
// shows them, the charts, Save as HTML and as text, and the final reports.
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CSpeedTest.h"
#include "control/driver/VdaqLibrary.h"
#include "ModalDriver.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Runs the speed test dialog against a simulated driver that reads a JSON scenario written at
// startup, with one card per enum entry in the same order as the scenario's card list. Before
// every slot, init resets the three setup structs and the status buffer that each dialog shares
// with the test. Each slot then either goes through sRun or builds a dialog itself and waits for
// it to go idle. The checks read the dialog's plain log, its HTML, its progress bar and the status
// buffer. Disk slots first call vOnlyDisk, which switches the card modes off and points the disk
// setup at a fresh temporary folder.
enum Card { DIGITIZER, GENERATOR, CONT_BUF, READ_ERROR, CLOCK, STALLED, CARD_COUNT };

// Series 3 cards stream 512 MiB per FIFO measurement.
const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x034451", "serial": 400, "memoryMB": 64},
    {"type": "0x036451", "serial": 401, "memoryMB": 64},
    {"type": "0x034451", "serial": 402, "memoryMB": 64, "contBufMB": 1},
    {"type": "0x034451", "serial": 403, "memoryMB": 64, "transferError": {"code": 801, "direction": "read"}},
    {"type": "0x034451", "serial": 404, "memoryMB": 64, "clockNotLocked": true},
    {"type": "0x034451", "serial": 405, "memoryMB": 64, "transferTimeout": {"afterBytes": 1048576, "direction": "read"}}
  ]
})";

// Reads the dialog's inherited log widget and progress bar, so the slots can check exactly what
// the user would see.
class SpeedTestDialog : public CSpeedTest
{
public:
    using CSpeedTest::CSpeedTest;
    QString log() const { return m_poLog->toPlainText(); }
    // Unlike the plain text, the HTML carries the charts as embedded images, which the disk and
    // save slots count.
    QString html() const { return m_poLog->toHtml(); }
    int progress() const { return m_poProgress->value(); }
};

} // namespace

// The member setups and status buffer are handed to every dialog by pointer, so a slot configures
// a run by editing them before sRun.
class TestSpeedTestJob : public QObject
{
    Q_OBJECT

    CardInfo m_aoCards[CARD_COUNT];
    // The dialog writes its final state here, either "finished" or the error that ended the run;
    // init zeroes it before each slot.
    char m_szStatus[CSpeedTest::STATUS_LEN];
    SpeedStandardSetup m_oStd;
    SpeedFifoSetup m_oFifo;
    SpeedHdSetup m_oHd;

    // Runs until the dialog is idle; returns the log.
    QString sRun(CardInfo* pstCard, int* plProgress = nullptr, QString* psHtml = nullptr,
                 DiskStreamer::Engine eEngine = DiskStreamer::Engine::Auto, bool bDirect = true)
    {
        // Unlike the dialogs in cancelDuringTheDiskTest and saveReport, this one only runs after
        // the explicit slStart below, so the engine choice is in place first.
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, pstCard, m_szStatus, CSpeedTest::Versions(), nullptr,
                              Qt::WindowFlags(), false);
        oTest.vSetDiskEngine(eEngine, bDirect);
        oTest.slStart();
        // On a two-minute timeout the returned text matches none of the expected log lines, so the
        // calling slot fails on its first check.
        if (!QTest::qWaitFor([&] { return !oTest.bRunning(); }, 120000))
            return QStringLiteral("still running");
        QCoreApplication::processEvents(); // the last chart
        // Progress and HTML are read only after the pending events are processed, so they include
        // the final chart and the 100 percent step.
        if (plProgress)
            *plProgress = oTest.progress();
        if (psHtml)
            *psHtml = oTest.html();
        return oTest.log();
    }

    // Resetting the whole disk struct clears settings a previous slot left, such as bWriteOnly,
    // and replaces init's bRun = false with the struct's default. Block sizes of 64 and 128 KiB
    // give exactly two result paragraphs, and the 16 MiB default matches the "Used file size: 16
    // MB" line.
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

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/speedtest.json");
        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(SCENARIO);
        oFile.close();
        // Both the scenario path and the log path are placed in the environment before the library
        // is bound a few lines below.
        qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sPath));
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        // The bind call returns 0 on success; the 0u keeps the comparison unsigned.
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        // Only the generator is an output card, matching its 0x036451 type in the scenario; every
        // other card is a digitizer.
        const int32_t alFunction[CARD_COUNT] = {FUNCTION_ANALOG_IN, FUNCTION_ANALOG_OUT, FUNCTION_ANALOG_IN,
                                                FUNCTION_ANALOG_IN, FUNCTION_ANALOG_IN, FUNCTION_ANALOG_IN};
        for (int i = 0; i < CARD_COUNT; ++i) {
            CardInfo& o = m_aoCards[i];
            // Index i gives /dev/vdaq<i> and serial 400 + i, so CONT_BUF (index 2) is serial 402,
            // the scenario card with contBufMB 1.
            std::snprintf(o.pszDeviceName, sizeof o.pszDeviceName, "/dev/vdaq%d", i);
            o.lCardType = i == GENERATOR ? 0x036451 : 0x034451;
            o.lSerialNumber = 400 + i;
            // 64 << 20 is 67108864 bytes, the 64 MiB that each scenario card declares as memoryMB.
            o.llMemSize = 64 << 20;
            o.lFunctionType = alFunction[i];
            o.lChannels = 2;
        }
    }

    // Runs before every slot and every data row. Standard mode stays on with its default settings,
    // while FIFO and disk are switched off. ModalDriver::clear drops the dialogs recorded by an
    // earlier slot.
    void init()
    {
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

    // Each enabled direction logs one Average/Max/Min line per block size, so two of them for 64
    // and 128 KiB; a disabled direction logs none.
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
        // The line must start at the beginning of a log line and carry three decimal rates, for
        // example "- Write: Average/Max/Min: 812.5/900.1/700.3 MiB/s".
        QCOMPARE(sLog.count(QRegularExpression("^- Write: Average/Max/Min: [\\d.]+/[\\d.]+/[\\d.]+ MiB/s",
                                               QRegularExpression::MultilineOption)),
                 write ? 2 : 0);
        QCOMPARE(sLog.count(QRegularExpression("^- Read: Average/Max/Min: ", QRegularExpression::MultilineOption)),
                 read ? 2 : 0);
        QVERIFY(sLog.contains("Block: 64 kiB"));
        QVERIFY(sLog.contains("Block: 128 kiB"));
        // 1 MiB of continuous memory holds both blocks.
        QCOMPARE(sLog.count("Continuous memory used"), card == CONT_BUF ? 2 : 0);
        QVERIFY(sLog.trimmed().endsWith("finished"));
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

    void fifoMode()
    {
        QFETCH(int, card);
        QFETCH(QString, direction);
        m_oStd.bRun = false;
        m_oFifo.bRun = true;
        // The FIFO direction follows the card, so the digitizer reads and the generator writes,
        // and the pattern expects the matching word.
        m_oFifo.bRead = card == DIGITIZER;
        m_oFifo.bWrite = card == GENERATOR;
        const QString sLog = sRun(&m_aoCards[card]);
        QVERIFY2(sLog.contains("FIFO mode streaming to/from memory for "), qPrintable(sLog));
        QVERIFY(sLog.contains("For performance reasons buffer size = 4 * Notifysize."));
        // The escaped parentheses match the literal MB/s figure, and the $ anchor rejects any text
        // after it; one such line is expected for each notify size.
        const QRegularExpression oLine("^Notifysize: (64|128) kiB   " + direction + " [\\d.]+ MiB/s \\([\\d.]+ MB/s\\)$",
                                       QRegularExpression::MultilineOption);
        QCOMPARE(sLog.count(oLine), 2);
        QVERIFY(sLog.trimmed().endsWith("finished"));
    }

    void cardFailures_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::newRow("transfer error") << int(READ_ERROR) << false << "Error code 801" << "Error code 801";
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
        // The read-error and clock cards fail in standard mode, while the stalled card fails only
        // in FIFO mode, where its read-direction timeout after 1 MiB triggers.
        m_oStd.bRun = !fifo;
        m_oFifo.bRun = fifo;
        m_oFifo.bRead = true;
        const QString sLog = sRun(&m_aoCards[card]);
        // The error has to be both the last log line and the status text, proving the run stopped
        // at the failure instead of continuing.
        QVERIFY2(sLog.trimmed().endsWith(end), qPrintable(sLog));
        QCOMPARE(QString::fromLatin1(m_szStatus), status);
        // The failed step shows its block, but no rates.
        QVERIFY(!sLog.contains("Average/Max/Min"));
    }

    void hardDiskWithoutCard_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("operations");
        // Each row forces an engine: Auto expects io_uring, Aio expects the io_uring refusal
        // noted, and Sync expects both refused with one operation at a time.
        QTest::newRow("io_uring") << int(DiskStreamer::Engine::Auto) << true << "Operations: 4 in flight through io_uring";
        QTest::newRow("Linux AIO") << int(DiskStreamer::Engine::Aio) << true
                                   << "Operations: 4 in flight through Linux AIO (io_uring refused)";
        QTest::newRow("one at a time") << int(DiskStreamer::Engine::Sync) << true
                                       << "Operations: 1 at a time (io_uring and Linux AIO refused)";
        // The buffered row expects the same io_uring engine line and differs only in the O_DIRECT
        // line checked below.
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
        // This second dialog is built only to read its title, which a null card turns into the
        // hard-disk title; its status pointer is null as well.
        SpeedTestDialog oTitle(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions(), nullptr,
                               Qt::WindowFlags(), false);
        QCOMPARE(oTitle.windowTitle(), QStringLiteral("Speed Test Hard Disk"));
        QString sHtml;
        const QString sLog = sRun(nullptr, nullptr, &sHtml, static_cast<DiskStreamer::Engine>(engine), direct);
        QVERIFY2(sLog.contains("Speed Test started..."), qPrintable(sLog));
        QVERIFY(sLog.contains("Plain HDD read and write speed"));
        QVERIFY(sLog.contains("Path: " + oDir.path()));
        QVERIFY(sLog.contains("Used file size: 16 MB"));
        QVERIFY(sLog.contains(operations));
        QVERIFY(sLog.contains(direct ? "Direct I/O (O_DIRECT): yes" : "the test runs buffered"));
        QVERIFY(sLog.contains("Block sizes: 64 kiB to 128 kiB, test file 16 MiB"));
        // The read result ends the paragraph of its write result.
        QCOMPARE(sLog.count(QRegularExpression("Block: (64|128) kiB\\nWrite - Average [\\d.]+ MiB/s \\([\\d.]+ MB/s\\)"
                                               "\\nRead - Average [\\d.]+ MiB/s")),
                 2);
        // The HTML holds two base64 PNG charts.
        QCOMPARE(sHtml.count("<img src=\"data:image/png;base64,"), 2);
        QVERIFY(sLog.trimmed().endsWith("finished"));
        // The test file must be deleted once the run finishes.
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    void hardDiskWriteOnly()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        // With write only, no Read lines appear, yet the progress bar still reaches 100.
        m_oHd.bWriteOnly = true;
        int lProgress = 0;
        const QString sLog = sRun(nullptr, &lProgress);
        QCOMPARE(sLog.count("Write - Average"), 2);
        QCOMPARE(sLog.count("Read - Average"), 0);
        QCOMPARE(lProgress, 100);
    }

    void hardDiskFolderProblems_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<uint>("fileMiB");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("end");
        QTest::newRow("folder missing") << "missing" << 16u << "does not exist." << "Could not open file";
        // Nobody, not even root, creates files there.
        QTest::newRow("folder nobody writes") << "/proc" << 16u << "Could not create /proc/test.bin" << "Could not open file";
        // An empty folder means the temporary folder itself. 0x7FFFFFFF MiB is 2147483647 MiB,
        // about 2 PiB, which no test volume holds, so the space check fails before any write.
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
        // Absolute folders such as /proc are used as they are. An empty folder means the temporary
        // folder itself. Any other name becomes a subfolder that is never created, which gives the
        // "does not exist." row.
        vOnlyDisk(folder.startsWith('/') ? folder : folder.isEmpty() ? oDir.path() : oDir.filePath(folder), fileMiB);
        const QString sLog = sRun(nullptr);
        QVERIFY2(sLog.contains(line), qPrintable(sLog));
        QVERIFY(sLog.trimmed().endsWith(end));
        QCOMPARE(QString::fromLatin1(m_szStatus), end);
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    // A volume that fills up while the file is written: the file size
    // limit of this process plays it.
    void hardDiskFullDuringTheWrite()
    {
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path(), 16);
        rlimit oOld{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oOld), 0);
        rlimit oSmall = oOld;
        // 8 << 20 is an 8 MiB limit, half of the 16 MiB test file. With SIGXFSZ ignored, passing
        // the limit makes the write fail with "File too large" instead of killing the test
        // process.
        oSmall.rlim_cur = 8 << 20;
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &oSmall), 0);
        const QString sLog = sRun(nullptr);
        // The old limit is restored before any check, because a failing QVERIFY returns at once
        // and would leave later slots under the 8 MiB limit.
        setrlimit(RLIMIT_FSIZE, &oOld);
        // Both texts are accepted, since the limit can stop either the space reservation or a
        // later write, depending on which reaches 8 MiB first.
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
        // A 256 MiB file written in 4 KiB blocks keeps a pass long enough to cancel it partway
        // through.
        vOnlyDisk(oDir.path(), 256);
        m_oHd.dwMinKiB = m_oHd.dwMaxKiB = 4;
        // This dialog gets no slStart call and keeps the default trailing arguments, yet the wait
        // below still expects the run to create test.bin.
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions());
        // The wait ends once the file exists, meaning writing has begun, or once the run ends; the
        // next check rejects the second case.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(oDir.filePath("test.bin")) || !oTest.bRunning(); }, 30000));
        QVERIFY(oTest.bRunning());
        oTest.slCancel();
        // The dialog must already be idle when slCancel returns, with the test file gone.
        QVERIFY(!oTest.bRunning());
        QVERIFY(!QFile::exists(oDir.filePath("test.bin")));
    }

    void saveReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("html");
        // The upper-case ".HTML" suffix must still produce an HTML report.
        QTest::newRow("HTML keeps the charts") << "report.HTML" << true;
        QTest::newRow("text") << "report.txt" << false;
    }

    void saveReport()
    {
        QFETCH(QString, name);
        QFETCH(bool, html);
        QTemporaryDir oDir(TestPaths::tempDir() + QStringLiteral("/disk-XXXXXX"));
        vOnlyDisk(oDir.path());
        SpeedTestDialog oTest(&m_oStd, &m_oFifo, &m_oHd, nullptr, nullptr, CSpeedTest::Versions());
        QVERIFY(QTest::qWaitFor([&] { return !oTest.bRunning(); }, 120000));
        QCoreApplication::processEvents();
        const QString sPath = oDir.filePath(name);
        // The file dialog that slSave opens is answered with sPath, and the dialog's title is
        // recorded for the check below.
        ModalDriver::expectFile(sPath);
        oTest.slSave();
        QCOMPARE(ModalDriver::seen().value(0).sTitle, QStringLiteral("Select file name"));
        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::ReadOnly));
        const QByteArray baSaved = oFile.readAll();
        QVERIFY(baSaved.contains("Write - Average"));
        // Only the HTML report embeds the two PNG charts, while the text report carries the same
        // result lines without any images.
        QCOMPARE(baSaved.count("<img src=\"data:image/png;base64,iVBOR"), html ? 2 : 0);
        QCOMPARE(baSaved.contains("<html>") || baSaved.contains("<!DOCTYPE"), html);
    }
};

// QTEST_MAIN creates the application object that the widget dialogs need and runs every private
// slot in order.
QTEST_MAIN(TestSpeedTestJob)
#include "test_speedtest_job.moc"
