#ifndef SPEEDPASSSTATS_H
#define SPEEDPASSSTATS_H

#include <QPointF>
#include <QVector>
#include <cstdint>

// The statistics of one pass of the hard disk test, kept while the blocks
// complete: the shortest and longest time between two completions, the mean
// time per block and at most MAX_POINTS chart points. Its memory does not
// grow with the file: a pass of any number of blocks the disk holds fits.
class SpeedPassStats
{
public:
    // Twice the chart's plot width: more points than pixels show nothing more.
    static constexpr int MAX_POINTS = 1200;

    // dwBlockBytes per block, qwBlocks blocks in the pass, lWindow operations
    // in flight (the speed of a block is taken over that many completions).
    SpeedPassStats(uint32_t dwBlockBytes, uint64_t qwBlocks, int lWindow);

    // Steady-clock time (ns) of the pass's start.
    void vStart(int64_t llNs);
    // Block qwDone (1, 2, ... in order) completed at llNs.
    void vCompleted(uint64_t qwDone, int64_t llNs);

    uint64_t qwDone() const { return m_qwDone; }
    // Shortest and longest time between two completions (zero intervals,
    // below the clock's step, left out), mean time per block, seconds.
    double dMinSeconds() const;
    double dMaxSeconds() const;
    double dMeanSeconds() const;
    // The blocks done over the time from the start to llEndNs, MiB/s.
    double dRateMiBs(int64_t llEndNs) const;
    // x: MiB transferred so far, y: MiB/s.
    const QVector<QPointF>& aoPoints() const { return m_aoPoints; }

private:
    static constexpr int MAX_WINDOW = 16;

    int64_t llTimeOf(uint64_t qwBlock) const;

    uint32_t m_dwBlockBytes;
    uint64_t m_qwBlocks;
    uint64_t m_qwStride; // blocks per chart point
    int m_lWindow;
    uint64_t m_qwDone = 0;
    int64_t m_llStartNs = 0;
    int64_t m_llLastNs = 0;
    int64_t m_llMinNs = INT64_MAX;
    int64_t m_llMaxNs = 0;
    // The times of the last completions (block i at i % MAX_WINDOW, the start as block 0).
    int64_t m_allRecent[MAX_WINDOW] = {};
    uint64_t m_qwPointBlock = 0; // block of the last chart point
    int64_t m_llPointNs = 0;
    QVector<QPointF> m_aoPoints;
};

#endif
