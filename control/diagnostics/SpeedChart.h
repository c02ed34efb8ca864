#ifndef SPEEDCHART_H
#define SPEEDCHART_H

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QVector>
#include <cstdint>

// The chart of one hard disk block size: transfer speed over the amount
// written and read. Drawn into an image on the worker thread.
class SpeedChart
{
public:
    static constexpr int PLOT_WIDTH = 600;
    static constexpr int PX_PER_GIB = 50;
    // A slow disk still gets a readable plot.
    static constexpr int MIN_PLOT_HEIGHT = 200;

    // Top of the speed axis in MiB/s: the highest rate rounded up to whole
    // GiB/s, one GiB/s more when the rate lies less than 512 MiB/s below it.
    static uint32_t dwAxisTopMiBs(double dHighestMiBs);
    // Height of the plot for that axis.
    static int lPlotHeight(uint32_t dwTopMiBs);

    // How write and read points are told apart: by colour (from the charts'
    // palette) and by shape (a square and a cross).
    static QColor oWriteColour();
    static QColor oReadColour();

    // Points: x the amount transferred so far (MiB), y the speed (MiB/s).
    // What the chart shows in words (block size, lowest, mean and highest
    // rate per direction): the text beside the image in the log, and the
    // image's "Description" text.
    static QString sDescribe(const QVector<QPointF>& aoWrite, const QVector<QPointF>& aoRead, uint32_t dwBlockKiB);

    static QImage oDraw(const QVector<QPointF>& aoWrite, const QVector<QPointF>& aoRead, double dFileMiB,
                        uint32_t dwBlockKiB);
};

#endif
