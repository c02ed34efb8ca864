#include "control/diagnostics/SpeedChart.h"

#include "control/diagnostics/ChartStyle.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int LEFT = 65;
constexpr int TOP = 5;

// A write point is a filled square, a read point a cross.
void vMark(QPainter& oPainter, const QPointF& oAt, bool bRead)
{
    if (bRead) {
        oPainter.drawLine(oAt + QPointF(-2, -2), oAt + QPointF(2, 2));
        oPainter.drawLine(oAt + QPointF(-2, 2), oAt + QPointF(2, -2));
    } else {
        oPainter.fillRect(QRectF(oAt.x() - 1, oAt.y() - 1, 3, 3), oPainter.pen().color());
    }
}

} // namespace

QColor SpeedChart::oWriteColour()
{
    return ChartStyle::oColourOnDark(0);
}

QColor SpeedChart::oReadColour()
{
    return ChartStyle::oColourOnDark(1);
}

uint32_t SpeedChart::dwAxisTopMiBs(double dHighestMiBs)
{
    const double dHighest = std::max(0.0, dHighestMiBs);
    auto dwTop = static_cast<uint32_t>(std::ceil(dHighest / 1024.0)) * 1024u;
    if (dwTop == 0)
        dwTop = 1024;
    if (dwTop - dHighest < 512.0)
        dwTop += 1024;
    return dwTop;
}

int SpeedChart::lPlotHeight(uint32_t dwTopMiBs)
{
    return std::max(MIN_PLOT_HEIGHT, static_cast<int>(dwTopMiBs / 1024) * PX_PER_GIB);
}

QString SpeedChart::sDescribe(const QVector<QPointF>& aoWrite, const QVector<QPointF>& aoRead, uint32_t dwBlockKiB)
{
    QStringList asParts;
    const auto describe = [&](const QVector<QPointF>& aoPoints, const QString& sDirection) {
        if (aoPoints.isEmpty())
            return;
        double dMin = aoPoints.first().y(), dMax = dMin, dSum = 0.0;
        for (const QPointF& o : aoPoints) {
            dMin = std::min(dMin, o.y());
            dMax = std::max(dMax, o.y());
            dSum += o.y();
        }
        asParts << QStringLiteral("%1 %2 to %3 MiB/s, mean %4 MiB/s over %5 MiB")
                       .arg(sDirection)
                       .arg(dMin, 0, 'f', 0)
                       .arg(dMax, 0, 'f', 0)
                       .arg(dSum / aoPoints.size(), 0, 'f', 0)
                       .arg(aoPoints.last().x(), 0, 'f', 0);
    };
    describe(aoWrite, QStringLiteral("write"));
    describe(aoRead, QStringLiteral("read"));
    return QStringLiteral("Chart of block size %1 KiB: ").arg(dwBlockKiB) +
           (asParts.isEmpty() ? QStringLiteral("no values") : asParts.join(QStringLiteral("; "))) + QLatin1Char('.');
}

QImage SpeedChart::oDraw(const QVector<QPointF>& aoWrite, const QVector<QPointF>& aoRead, double dFileMiB,
                         uint32_t dwBlockKiB)
{
    double dHighest = 0.0;
    for (const QVector<QPointF>* pao : {&aoWrite, &aoRead}) {
        for (const QPointF& o : *pao)
            dHighest = std::max(dHighest, o.y());
    }
    const uint32_t dwTop = dwAxisTopMiBs(dHighest);
    const int lHeight = lPlotHeight(dwTop);
    // Room below the frame for the axis texts and the legend.
    QImage oImage(PLOT_WIDTH + 70, lHeight + 30 + 20, QImage::Format_RGB32);
    oImage.fill(Qt::black);
    QPainter oPainter(&oImage);
    QFont oFont(QStringLiteral("DejaVu Sans"));
    oFont.setPixelSize(10);
    oPainter.setFont(oFont);

    const bool bGiB = dFileMiB >= 1024.0;
    const double dXUnit = bGiB ? 1024.0 : 1.0;
    const double dXMax = std::max(dFileMiB, 1.0);
    auto xOf = [&](double dMiB) { return LEFT + dMiB / dXMax * PLOT_WIDTH; };
    auto yOf = [&](double dMiBs) { return TOP + lHeight - std::min(dMiBs, double(dwTop)) / dwTop * lHeight; };

    // Grid and scale: a line per GiB/s (and per quarter when there are few).
    const int lGiB = static_cast<int>(dwTop / 1024);
    const int lSub = lGiB <= 2 ? 4 : 1;
    oPainter.setPen(QColor(60, 60, 60));
    for (int i = 1; i < lGiB * lSub; ++i) {
        const double y = yOf(1024.0 * i / lSub);
        oPainter.drawLine(QPointF(LEFT, y), QPointF(LEFT + PLOT_WIDTH, y));
    }
    oPainter.setPen(Qt::white);
    oPainter.drawRect(LEFT, TOP, PLOT_WIDTH, lHeight);
    for (int i = 0; i <= lGiB * lSub; ++i) {
        const double dGiB = static_cast<double>(i) / lSub;
        const double y = yOf(1024.0 * dGiB);
        oPainter.drawText(QRectF(LEFT - 40, y - 6, 34, 12), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(dGiB, 'g', 3));
    }
    for (int i = 0; i <= 4; ++i) {
        const double dMiB = dXMax * i / 4;
        const double x = xOf(dMiB);
        // The last label ends at the image's edge instead of running over it.
        const QRectF oRect =
            i < 4 ? QRectF(x - 40, TOP + lHeight + 2, 80, 12) : QRectF(x - 75, TOP + lHeight + 2, 80, 12);
        oPainter.drawText(oRect, (i < 4 ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignTop,
                          QString::number(dMiB / dXUnit, 'f', bGiB ? 2 : 0) +
                              (bGiB ? QStringLiteral(" GiB") : QStringLiteral(" MiB")));
    }
    oPainter.drawText(
        QRectF(LEFT, TOP + lHeight + 14, PLOT_WIDTH, 14), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Transfered amount of data (%1)").arg(bGiB ? QStringLiteral("GiB") : QStringLiteral("MiB")));
    oPainter.save();
    oPainter.translate(12, TOP + lHeight / 2.0);
    oPainter.rotate(-90);
    oPainter.drawText(QRectF(-lHeight / 2.0, -6, lHeight, 14), Qt::AlignCenter,
                      QStringLiteral("Transfer speed (GiB/s)"));
    oPainter.restore();

    auto plot = [&](const QVector<QPointF>& ao, bool bRead) {
        oPainter.setPen(bRead ? oReadColour() : oWriteColour());
        QPointF oLast;
        bool bFirst = true;
        for (const QPointF& o : ao) {
            const QPointF oAt(xOf(o.x()), yOf(o.y()));
            // Many blocks share a pixel: mark each place once.
            if (bFirst || std::abs(oAt.x() - oLast.x()) >= 2.0 || std::abs(oAt.y() - oLast.y()) >= 2.0) {
                vMark(oPainter, oAt, bRead);
                oLast = oAt;
                bFirst = false;
            }
        }
    };
    plot(aoWrite, false);
    plot(aoRead, true);

    // Legend: the marks as drawn, and the block size of the chart.
    const int lLegendY = TOP + lHeight + 32;
    oPainter.setPen(oWriteColour());
    vMark(oPainter, QPointF(LEFT + 5, lLegendY + 6), false);
    oPainter.setPen(Qt::white);
    oPainter.drawText(LEFT + 14, lLegendY + 10, QStringLiteral("Write"));
    if (!aoRead.isEmpty()) {
        oPainter.setPen(oReadColour());
        vMark(oPainter, QPointF(LEFT + 65, lLegendY + 6), true);
        oPainter.setPen(Qt::white);
        oPainter.drawText(LEFT + 74, lLegendY + 10, QStringLiteral("Read"));
    }
    oPainter.drawText(QRectF(LEFT, lLegendY, PLOT_WIDTH, 14), Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("Block size %1 kiB").arg(dwBlockKiB));
    oPainter.end();
    oImage.setText(QStringLiteral("Description"), sDescribe(aoWrite, aoRead, dwBlockKiB));
    return oImage;
}
