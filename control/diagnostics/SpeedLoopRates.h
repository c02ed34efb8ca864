#ifndef SPEEDLOOPRATES_H
#define SPEEDLOOPRATES_H

#include <QPair>
#include <QVector>

// The rate of each loop of a speed test and their mean. A loop's rate is
// that of its last record (its last block size); a later record of the same
// loop replaces it, so a loop of several block sizes counts once. The mean
// is the one number behind the exit code, the result file and the log.
class SpeedLoopRates
{
public:
    void vSetLoopRate(int lLoop, double dMiBps);

    bool bEmpty() const { return m_aoLoops.isEmpty(); }
    // (loop, rate) in the order the loops came.
    const QVector<QPair<int, double>>& aoLoops() const { return m_aoLoops; }
    // The mean over the loops, MiB/s (0 without a loop).
    double dMean() const;

private:
    QVector<QPair<int, double>> m_aoLoops;
};

#endif
