// The speed test's texts and decisions without widgets: result lines, the
// final report, file sizes, the exit code of automatic runs over loops, the
// repetitions per block size, the chart's speed axis and the set-up an
// automatic run takes from the command line.
#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CSpeedTestThread.h"
#include "control/diagnostics/SpeedChart.h"
#include "control/diagnostics/SpeedLoopRates.h"
#include "control/diagnostics/SpeedTestFormat.h"
#include "control/diagnostics/SpeedTestRules.h"

#include <QtTest>
#include <cmath>
#include <tuple>

using namespace SpeedTestFormat;

// A speed test's records: loop, rate, failed.
using Records = QVector<std::tuple<int, double, bool>>;
Q_DECLARE_METATYPE(Records)

class TestSpeedTestFormat : public QObject
{
    Q_OBJECT

    static SpeedTestResult oStandard(uint32_t dwBytes, double dAvg, double dMin, double dMax)
    {
        SpeedTestResult o;
        o.lType = SpeedTest::TYPE_STANDARD_OWN;
        o.dwBlockBytes = dwBytes;
        for (int i = 0; i < 2; ++i) {
            o.dAvgTime[i] = dAvg * (i + 1);
            o.dMinTime[i] = dMin * (i + 1);
            o.dMaxTime[i] = dMax * (i + 1);
        }
        return o;
    }

private slots:
    void standardLines_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("lastRate");
        // 1 MiB in 1 ms average, 0.5 ms shortest, 2 ms longest (read: twice as long).
        const QString sWrite = "- Write: Average/Max/Min: 1000.0/2000.0/500.0 MiB/s (1048.6/2097.2/524.3 MB/s)";
        const QString sRead = "- Read: Average/Max/Min: 500.0/1000.0/250.0 MiB/s (524.3/1048.6/262.1 MB/s)";
        QTest::newRow("both") << true << true << 1 << false << "Block: 1024 kiB<br>" + sWrite + "<br>" + sRead << 500.0;
        QTest::newRow("writing only: no read line")
            << true << false << 1 << false << "Block: 1024 kiB<br>" + sWrite + "<br>" << 1000.0;
        QTest::newRow("reading only, continuous memory")
            << false << true << 2 << false << "Block: 1024 kiB\tContinuous memory used<br>" + sRead << 500.0;
        QTest::newRow("failed step: no rates") << true << true << 1 << true << "Block: 1024 kiB<br>" << 0.0;
    }

    void standardLines()
    {
        QFETCH(bool, write);
        QFETCH(bool, read);
        QFETCH(int, type);
        QFETCH(bool, failed);
        QFETCH(QString, expected);
        QFETCH(double, lastRate);
        SpeedTestResult o = oStandard(1 << 20, 0.001, 0.0005, 0.002);
        o.lType = type;
        o.bFailed = failed;
        double dRate = -1;
        QCOMPARE(sStandardResult(o, write, read, dRate), expected);
        QCOMPARE(dRate, lastRate);
    }

    void fifoLines_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read, own buffer") << false << true << 3 << "Notifysize: 64 kiB   Read 256.0 MiB/s (268.4 MB/s)";
        QTest::newRow("read, continuous memory")
            << false << true << 7 << "Notifysize: 64 kiB   Read 256.0 MiB/s (268.4 MB/s)\tContinuous memory used";
        QTest::newRow("write, continuous memory")
            << true << false << 7 << "Notifysize: 64 kiB   Write 512.0 MiB/s (536.9 MB/s)\tContinuous memory used";
    }

    void fifoLines()
    {
        QFETCH(bool, write);
        QFETCH(bool, read);
        QFETCH(int, type);
        QFETCH(QString, expected);
        SpeedTestResult o;
        o.lType = type;
        o.dwBlockBytes = 64 * 1024;
        o.dAvgTime[0] = 1.0; // 512 MiB in 1 s
        o.dAvgTime[1] = 2.0;
        double dRate = 0;
        QCOMPARE(sFifoResult(o, write, read, uint64_t{512} << 20, dRate), expected);
        QCOMPARE(dRate, read ? 256.0 : 512.0);
        o.bFailed = 1;
        QCOMPARE(sFifoResult(o, write, read, uint64_t{512} << 20, dRate), QStringLiteral("Notifysize: 64 kiB"));
    }

    void hardDiskLines()
    {
        SpeedTestResult o;
        o.dwBlockBytes = 4096 * 1024;
        o.dAvgTime[0] = 1000.0;
        o.dAvgTime[1] = 2000.0;
        QCOMPARE(sHdWrite(o), QStringLiteral("Block: 4096 kiB<br>Write - Average 1000.00 MiB/s (1048.58 MB/s)<br>"));
        QCOMPARE(sHdRead(o), QStringLiteral("Read - Average 2000.00 MiB/s (2097.15 MB/s)<br>"));
    }

    void fileSizes_data()
    {
        QTest::addColumn<qulonglong>("mib");
        QTest::addColumn<QString>("text");
        QTest::newRow("MB") << 1023ull << "1023 MB";
        QTest::newRow("GB") << 1024ull << "1.00 GB";
        QTest::newRow("GB, two decimals") << 4608ull << "4.50 GB";
        QTest::newRow("TB") << 1048576ull << "1.00 TB";
    }

    void fileSizes()
    {
        QFETCH(qulonglong, mib);
        QFETCH(QString, text);
        QCOMPARE(sFileSize(mib), text);
    }

    void finalReports_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("status");
        QTest::newRow("0") << 0u << "finished" << 100 << "finished";
        QTest::newRow("32") << 32u << "\nTest aborted.\n" << 0 << "aborted";
        QTest::newRow("263") << 263u << "DMA transfer had timeout\n" << 0 << "DMA transfer had timeout";
        QTest::newRow("268") << 268u << "clock section not locked\n" << 0 << "clock section not locked";
        QTest::newRow("10001") << 10001u << "Could not open file" << 100 << "Could not open file";
        QTest::newRow("10002") << 10002u << "Could not read file" << 100 << "Could not read file";
        QTest::newRow("10003") << 10003u << "Could not write file" << 100 << "Could not write file";
        QTest::newRow("other") << 517u << "Error code 517" << 100 << "Error code 517";
    }

    void finalReports()
    {
        QFETCH(uint, result);
        QFETCH(QString, log);
        QFETCH(int, progress);
        QFETCH(QString, status);
        const FinalReport o = oFinalReport(result);
        QCOMPARE(o.sLog, log);
        QCOMPARE(o.lProgress, progress);
        QCOMPARE(o.sStatus, status);
    }

    // The records of a run in the order they come: (loop, rate of the
    // record's last direction, failed). A loop's rate is its last record's;
    // the exit code is minus the mean over the loops, rounded, and 2 once
    // anything failed.
    void exitCodeOverLoops_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<double>("meanRate");
        QTest::newRow("one loop, one block size") << Records{{1, 1000.4, false}} << -1000 << 1000.4;
        QTest::newRow("one loop, three block sizes: the last counts")
            << Records{{1, 300.0, false}, {1, 500.0, false}, {1, 736.9, false}} << -737 << 736.9;
        // Seen on a card paced at 800 MB/s: three loops of unequal speed
        // with two block sizes each; the mean is 726.7, not 691.
        QTest::newRow("three unequal loops, two block sizes each")
            << Records{{1, 640.2, false}, {1, 736.9, false}, {2, 650.0, false},
                       {2, 735.5, false}, {3, 612.3, false}, {3, 707.7, false}}
            << -727 << 726.7;
        QTest::newRow("rounding of the mean, not of each step")
            << Records{{1, 1000.4, false}, {2, 1000.4, false}, {3, 1001.4, false}} << -1001 << 1000.7333333333;
        QTest::newRow("a failed record ends with 2")
            << Records{{1, 1000.0, false}, {2, 0.0, true}, {3, 1000.0, false}} << 2 << 1000.0;
        QTest::newRow("failed in the first record") << Records{{1, 0.0, true}} << 2 << 0.0;
    }

    void exitCodeOverLoops()
    {
        QFETCH(Records, records);
        QFETCH(int, exitCode);
        QFETCH(double, meanRate);
        SpeedLoopRates oRates;
        int32_t lCode = 0;
        for (const auto& [lLoop, dRate, bFailed] : records) {
            if (!bFailed)
                oRates.vSetLoopRate(lLoop, dRate);
            lCode = lExitCode(lCode, bFailed, oRates.dMean());
        }
        QCOMPARE(lCode, exitCode);
        QVERIFY2(std::fabs(oRates.dMean() - meanRate) < 1e-6, qPrintable(QString::number(oRates.dMean())));
    }

    void repetitions_data()
    {
        QTest::addColumn<uint>("bytes");
        QTest::addColumn<uint>("repeats");
        QTest::newRow("256 bytes") << 256u << 1048576u;
        QTest::newRow("4 KiB") << 4096u << 65536u;
        QTest::newRow("4 MiB") << (4u << 20) << 64u;
        QTest::newRow("256 MiB") << (256u << 20) << 1u;
        QTest::newRow("512 MiB still once") << (512u << 20) << 1u;
    }

    void repetitions()
    {
        QFETCH(uint, bytes);
        QFETCH(uint, repeats);
        QCOMPARE(CSpeedTestThread::dwRepeats(bytes), repeats);
    }

    void chartAxis_data()
    {
        QTest::addColumn<double>("highest");
        QTest::addColumn<uint>("top");
        QTest::newRow("slow disk") << 200.0 << 1024u;
        QTest::newRow("within 512 of a whole GiB/s") << 600.0 << 2048u;
        QTest::newRow("just above") << 1100.0 << 2048u;
        QTest::newRow("nothing") << 0.0 << 1024u;
        QTest::newRow("fast") << 6900.0 << 8192u;
    }

    void chartAxis()
    {
        QFETCH(double, highest);
        QFETCH(uint, top);
        QCOMPARE(SpeedChart::dwAxisTopMiBs(highest), top);
        const QImage o = SpeedChart::oDraw({{1, highest}}, {{1, highest / 2}}, 64, 4);
        QCOMPARE(o.width(), SpeedChart::PLOT_WIDTH + 70);
        QVERIFY(o.height() >= SpeedChart::lPlotHeight(top) + 30);
    }

    // What a chart shows, in words beside it in the log and in the image:
    // block size, lowest to highest and mean rate, amount per direction.
    void chartDescribedInWords_data()
    {
        QTest::addColumn<QVector<QPointF>>("write");
        QTest::addColumn<QVector<QPointF>>("read");
        QTest::addColumn<QString>("text");
        QTest::newRow("both directions")
            << QVector<QPointF>{{16, 900}, {32, 1100}, {64, 1000}} << QVector<QPointF>{{32, 2000}, {64, 2100}}
            << "Chart of block size 4 KiB: write 900 to 1100 MiB/s, mean 1000 MiB/s over 64 MiB; read 2000 to 2100 "
               "MiB/s, mean 2050 MiB/s over 64 MiB.";
        QTest::newRow("read only") << QVector<QPointF>{} << QVector<QPointF>{{8, 300}}
                                   << "Chart of block size 4 KiB: read 300 to 300 MiB/s, mean 300 MiB/s over 8 MiB.";
        QTest::newRow("nothing measured")
            << QVector<QPointF>{} << QVector<QPointF>{} << "Chart of block size 4 KiB: no values.";
    }

    void chartDescribedInWords()
    {
        QFETCH(QVector<QPointF>, write);
        QFETCH(QVector<QPointF>, read);
        QFETCH(QString, text);
        QCOMPARE(SpeedChart::sDescribe(write, read, 4), text);
        QCOMPARE(SpeedChart::oDraw(write, read, 64, 4).text(QStringLiteral("Description")), text);
    }

    // Write and read points differ in colour, both from the charts' palette,
    // and each is where its rate puts it.
    void chartTellsWriteFromRead()
    {
        const QColor oWrite = SpeedChart::oWriteColour();
        const QColor oRead = SpeedChart::oReadColour();
        QVERIFY(oWrite != oRead);
        QVERIFY(oWrite != QColor(Qt::black) && oRead != QColor(Qt::black));
        // 1024 MiB/s written and 2048 MiB/s read, half-way through the file;
        // the axis reaches 3072 MiB/s in the plot's height from the frame at y 5.
        const QImage o = SpeedChart::oDraw({{32, 1024}}, {{32, 2048}}, 64, 4);
        const int lHeight = SpeedChart::lPlotHeight(3072);
        const int x = 65 + SpeedChart::PLOT_WIDTH / 2;
        const int yWrite = qRound(5 + lHeight - lHeight / 3.0);
        const int yRead = qRound(5 + lHeight - 2 * lHeight / 3.0);
        QCOMPARE(QColor(o.pixel(x, yWrite)), oWrite);
        QCOMPARE(QColor(o.pixel(x, yRead)), oRead);
        QCOMPARE(QColor(o.pixel(x + 2, yRead + 2)), oRead);    // a cross reaches its corners
        QVERIFY(QColor(o.pixel(x + 2, yWrite + 2)) != oWrite); // a square does not

        // VDAQ_SPEED_CHART_SCREENSHOT=<file>: a chart of a 2 GiB pass saved as PNG.
        const QString sShot = qEnvironmentVariable("VDAQ_SPEED_CHART_SCREENSHOT");
        if (!sShot.isEmpty()) {
            QVector<QPointF> aoW, aoR;
            for (int i = 0; i < 600; ++i) {
                aoW << QPointF(i * 2048.0 / 600, 1800 + 300 * std::sin(i / 17.0));
                aoR << QPointF(i * 2048.0 / 600, 2600 + 200 * std::cos(i / 23.0));
            }
            QVERIFY(SpeedChart::oDraw(aoW, aoR, 2048, 1024).save(sShot));
        }
    }

    void fifoAmountAndChannels()
    {
        CardInfo o;
        o.lCardType = 0x0A4451;
        QCOMPARE(SpeedTestRules::qwFifoAmount(&o), uint64_t{64} * (512u << 20));
        o.bRemote = true;
        QCOMPARE(SpeedTestRules::qwFifoAmount(&o), uint64_t{512} << 20);
        o = CardInfo();
        o.lCardType = 0x094491;
        o.lChannels = 8;
        const SpeedTestRules::FifoChannels oReduced = SpeedTestRules::oFifoChannels(&o);
        QCOMPARE(oReduced.qwMask, uint64_t{3});
        QCOMPARE(oReduced.lReduced, 2);
        o.lCardType = 0x094451;
        o.lChannels = 64;
        QCOMPARE(SpeedTestRules::oFifoChannels(&o).qwMask, ~uint64_t{0});
        QCOMPARE(SpeedTestRules::oFifoChannels(&o).lReduced, 0);
    }

    void commandLineSetup_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("function");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("usable");
        QTest::newRow("standard, size") << 2 << 1 << false << false << 64 << true;
        QTest::newRow("FIFO read on a digitizer") << 3 << 1 << false << true << 0 << true;
        QTest::newRow("FIFO write on a digitizer") << 3 << 1 << true << false << 0 << false;
        QTest::newRow("negative size") << 2 << 1 << true << false << -5 << false;
        QTest::newRow("disk, write only") << 4 << 0 << true << false << 1024 << true;
    }

    void commandLineSetup()
    {
        QFETCH(int, test);
        QFETCH(int, function);
        QFETCH(bool, write);
        QFETCH(bool, read);
        QFETCH(int, size);
        QFETCH(bool, usable);
        StartOptions oOptions;
        oOptions.bAutoMode = true;
        oOptions.lTest = test;
        oOptions.bWrite = write;
        oOptions.bRead = read;
        oOptions.lSizeA = oOptions.lSizeB = size;
        CardInfo oCard;
        oCard.lFunctionType = function;
        SpeedStandardSetup oStd;
        SpeedFifoSetup oFifo;
        SpeedHdSetup oHd;
        const QString sProblem = SpeedTestRules::sApplyStartOptions(oOptions, &oCard, oStd, oFifo, oHd);
        QCOMPARE(sProblem.isEmpty(), usable);
        if (!usable)
            return;
        QCOMPARE(oStd.bRun, test == 2);
        QCOMPARE(oFifo.bRun, test == 3);
        QCOMPARE(oHd.bRun, test == 4);
        const uint32_t dwSize = size ? static_cast<uint32_t>(size) : 16;
        if (test == 2) {
            QCOMPARE(oStd.dwMinKiB, dwSize);
            // No direction given: the stored ones (both by default).
            QVERIFY(oStd.bWrite && oStd.bRead);
        }
        if (test == 3)
            QVERIFY(oFifo.bRead && !oFifo.bWrite);
        if (test == 4) {
            QVERIFY(oHd.bWriteOnly);
            QCOMPARE(oHd.dwMaxKiB, dwSize);
        }
    }
};

QTEST_MAIN(TestSpeedTestFormat)
#include "test_speedtest_format.moc"
