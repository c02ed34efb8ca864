// The statistics of one hard disk pass: any number of blocks the disk can
// hold (here 2^27 + 3 blocks of 4 KiB, a 512 GiB file) in bounded memory,
// with the shortest, longest and mean block time and the rate right, and
// the chart points of a short pass as the operations in flight give them.
// No block is written: the completions are fed as the streamer reports them.
#include "control/diagnostics/SpeedPassStats.h"

#include <QtTest>

#include <malloc.h>

namespace {

constexpr double MIB = 1048576.0;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

class TestSpeedTestStats : public QObject
{
    Q_OBJECT

private slots:
    // Every block takes 1 us, except one of 7 us and one of 0.3 us; a
    // second-long clock start keeps the times far from 0.
    void passOfHalfATebibyteInBoundedMemory()
    {
        const uint64_t qwBlocks = (uint64_t{1} << 27) + 3;
        const uint64_t qwSlow = 1000;
        const uint64_t qwFast = 100000000;
        const int64_t llStart = 5000000000LL;
        const size_t uBefore = heapInUse();
        SpeedPassStats oStats(4096, qwBlocks, 4);
        oStats.vStart(llStart);
        int64_t llNow = llStart;
        for (uint64_t i = 1; i <= qwBlocks; ++i) {
            llNow += i == qwSlow ? 7000 : i == qwFast ? 300 : 1000;
            oStats.vCompleted(i, llNow);
        }
        const size_t uAfter = heapInUse();
        QVERIFY2(uAfter < uBefore + 256 * 1024, qPrintable(QString::number(uAfter - uBefore)));
        QCOMPARE(oStats.qwDone(), qwBlocks);
        QCOMPARE(oStats.dMinSeconds(), 300e-9);
        QCOMPARE(oStats.dMaxSeconds(), 7000e-9);
        // 2^27 + 3 blocks of 1 us, plus 6 us, less 0.7 us.
        const double dTotalNs = 134217731.0 * 1000.0 + 6000.0 - 700.0;
        QCOMPARE(oStats.dMeanSeconds(), dTotalNs * 1e-9 / 134217731.0);
        QCOMPARE(oStats.dRateMiBs(llNow), 134217731.0 * 4096.0 / MIB / (dTotalNs * 1e-9));
        const QVector<QPointF>& ao = oStats.aoPoints();
        QVERIFY2(ao.size() >= SpeedPassStats::MAX_POINTS - 1 && ao.size() <= SpeedPassStats::MAX_POINTS + 1,
                 qPrintable(QString::number(ao.size())));
        // The last point at the end of the file (512 GiB and 12 KiB).
        QCOMPARE(ao.last().x(), 524288.0 + 12.0 / 1024.0);
        // 4 KiB per microsecond, where no slow or fast block lies in the point.
        QCOMPARE(ao.at(ao.size() / 2).y(), 4096.0 / MIB / 1e-6);
        for (int i = 1; i < ao.size(); ++i)
            QVERIFY(ao.at(i).x() > ao.at(i - 1).x());
    }

    // Per block, as long as the pass has fewer blocks than points: the speed
    // over the (up to four) operations completed around it.
    void chartPointsOfAShortPass_data()
    {
        QTest::addColumn<QVector<qint64>>("timesMs");
        QTest::addColumn<QVector<QPointF>>("points");
        // 1 MiB blocks; x in MiB, y in MiB/s.
        QTest::newRow("steady, then a stall")
            << QVector<qint64>{0, 10, 20, 40, 50, 60, 160}
            << QVector<QPointF>{{1, 100}, {2, 100}, {3, 75}, {4, 80}, {5, 80}, {6, 4000.0 / 140}};
        QTest::newRow("two completions at once")
            << QVector<qint64>{0, 10, 10, 30} << QVector<QPointF>{{1, 100}, {2, 200}, {3, 100}};
    }

    void chartPointsOfAShortPass()
    {
        QFETCH(QVector<qint64>, timesMs);
        QFETCH(QVector<QPointF>, points);
        SpeedPassStats oStats(1 << 20, static_cast<uint64_t>(timesMs.size() - 1), 4);
        oStats.vStart(timesMs.at(0) * 1000000);
        for (int i = 1; i < timesMs.size(); ++i)
            oStats.vCompleted(static_cast<uint64_t>(i), timesMs.at(i) * 1000000);
        QCOMPARE(oStats.aoPoints().size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            QCOMPARE(oStats.aoPoints().at(i).x(), points.at(i).x());
            QVERIFY2(qAbs(oStats.aoPoints().at(i).y() - points.at(i).y()) < 1e-9,
                     qPrintable(QStringLiteral("point %1: %2").arg(i).arg(oStats.aoPoints().at(i).y())));
        }
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestStats)
#include "test_speedtest_stats.moc"
