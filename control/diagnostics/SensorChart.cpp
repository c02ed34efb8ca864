#include "control/diagnostics/SensorChart.h"

#include "control/diagnostics/SensorTable.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Distinct on white and in print.
constexpr QRgb PALETTE[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                            0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22, 0x393b79, 0xad494a};
constexpr int PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];
constexpr int LEGEND_WIDTH = 170;
constexpr int MARGIN = 6;

} // namespace

SensorChart::SensorChart(const SensorHistory* poHistory, QWidget* poParent) : QWidget(poParent), m_poHistory(poHistory)
{
    setObjectName(QStringLiteral("m_poChart"));
    setAutoFillBackground(true);
    QPalette oPalette = palette();
    oPalette.setColor(QPalette::Window, Qt::white);
    setPalette(oPalette);
}

QString SensorChart::sKey(int32_t lGroup, int32_t lType, const QString& sName)
{
    return QStringLiteral("%1/%2/%3").arg(lGroup).arg(lType).arg(sName);
}

void SensorChart::vSetPicked(const QStringList& asKeys)
{
    m_asPicked = asKeys;
    update();
}

void SensorChart::paintEvent(QPaintEvent* /*poEvent*/)
{
    QPainter oPainter(this);
    oPainter.setRenderHint(QPainter::Antialiasing);
    const QRect oAll = rect().adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN);
    const int lHalf = oAll.height() / 2;
    vPaintPanel(oPainter, QRect(oAll.left(), oAll.top(), oAll.width(), lHalf - MARGIN / 2), SensorTable::TEMPERATURE,
                QStringLiteral("Temperature (\u00B0C)"));
    vPaintPanel(oPainter, QRect(oAll.left(), oAll.top() + lHalf + MARGIN / 2, oAll.width(), lHalf - MARGIN / 2),
                SensorTable::VOLTAGE, QStringLiteral("Voltage (V)"));
}

void SensorChart::vPaintPanel(QPainter& oPainter, const QRect& oRect, int32_t lType, const QString& sTitle)
{
    const QFontMetrics oMetrics(font());
    const int lLine = oMetrics.height();
    oPainter.setPen(palette().color(QPalette::WindowText));
    oPainter.drawText(oRect.left(), oRect.top() + oMetrics.ascent(), sTitle);

    QVector<const SensorHistory::Series*> apoShown;
    for (const SensorHistory::Series& o : m_poHistory->aoSeries()) {
        if (o.lType != lType || o.aoPoints.isEmpty())
            continue;
        if (!m_asPicked.isEmpty() && !m_asPicked.contains(sKey(o.lGroup, o.lType, o.sName)))
            continue;
        apoShown.append(&o);
    }
    const double dEnd = std::max(m_poHistory->dLastTime(), 10.0);
    const double dStart = std::max(0.0, dEnd - WINDOW_S);
    double dMin = 0.0, dMax = 0.0;
    bool bAny = false;
    for (const auto* po : apoShown) {
        for (const QPointF& p : po->aoPoints) {
            if (p.x() < dStart)
                continue;
            dMin = bAny ? std::min(dMin, p.y()) : p.y();
            dMax = bAny ? std::max(dMax, p.y()) : p.y();
            bAny = true;
        }
    }
    // Round grid steps (1, 2 or 5 times a power of ten) over at least the smallest span.
    const double dSpan = std::max(dMax - dMin, lType == SensorTable::TEMPERATURE ? 4.0 : 0.2);
    const double dRough = dSpan / 4.0;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRough)));
    const double dStep = dRough <= dPower       ? dPower
                         : dRough <= 2 * dPower ? 2 * dPower
                         : dRough <= 5 * dPower ? 5 * dPower
                                                : 10 * dPower;
    const double dMid = (dMin + dMax) / 2.0;
    dMin = std::floor((dMid - 2.0 * dStep) / dStep) * dStep;
    int lTicks = 4;
    while (dMin + lTicks * dStep < dMax)
        ++lTicks;
    dMax = dMin + lTicks * dStep;

    const int lAxisWidth = oMetrics.horizontalAdvance(QStringLiteral("-00.00")) + 4;
    const QRect oPlot(oRect.left() + lAxisWidth, oRect.top() + lLine + 2,
                      oRect.width() - lAxisWidth - LEGEND_WIDTH - MARGIN, oRect.height() - 2 * lLine - 4);
    if (oPlot.width() < 20 || oPlot.height() < 20)
        return;
    oPainter.setPen(QColor(0xc8, 0xc8, 0xc8));
    oPainter.drawRect(oPlot);
    auto toX = [&](double d) { return oPlot.left() + (d - dStart) / (dEnd - dStart) * oPlot.width(); };
    auto toY = [&](double d) { return oPlot.bottom() - (d - dMin) / (dMax - dMin) * oPlot.height(); };

    // Grid lines at the round steps with their values, and the time axis in seconds ago.
    const int lDecimals = std::max(0, -static_cast<int>(std::floor(std::log10(dStep))));
    for (int i = 0; i <= lTicks; ++i) {
        const double dValue = dMin + dStep * i;
        const int y = static_cast<int>(toY(dValue));
        oPainter.setPen(QColor(0xe6, 0xe6, 0xe6));
        oPainter.drawLine(oPlot.left() + 1, y, oPlot.right() - 1, y);
        oPainter.setPen(palette().color(QPalette::WindowText));
        oPainter.drawText(QRect(oRect.left(), y - lLine / 2, lAxisWidth - 4, lLine), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(dValue, 'f', lDecimals));
    }
    oPainter.drawText(QRect(oPlot.left(), oPlot.bottom() + 2, oPlot.width(), lLine), Qt::AlignLeft,
                      QStringLiteral("-%1 s").arg(static_cast<int>(dEnd - dStart)));
    oPainter.drawText(QRect(oPlot.left(), oPlot.bottom() + 2, oPlot.width(), lLine), Qt::AlignRight,
                      QStringLiteral("now"));
    if (!bAny) {
        oPainter.drawText(oPlot, Qt::AlignCenter, QStringLiteral("Press Loop to record values"));
        return;
    }

    const int lLegendX = oPlot.right() + MARGIN;
    const int lLegendLines = std::max(1, (oPlot.height() + lLine) / lLine);
    // As many legend lines as fit; the rest is named by count.
    const int lNamed = apoShown.size() <= lLegendLines ? apoShown.size() : lLegendLines - 1;
    for (int i = 0; i < apoShown.size(); ++i) {
        const auto* po = apoShown.at(i);
        const QColor oColor(PALETTE[i % PALETTE_SIZE]);
        QPainterPath oPath;
        bool bFirst = true;
        for (const QPointF& p : po->aoPoints) {
            if (p.x() < dStart)
                continue;
            const QPointF oPoint(toX(p.x()), toY(p.y()));
            if (bFirst)
                oPath.moveTo(oPoint);
            else
                oPath.lineTo(oPoint);
            bFirst = false;
        }
        oPainter.setPen(QPen(oColor, 1.5));
        oPainter.drawPath(oPath);
        if (i >= lNamed)
            continue;
        const int y = oPlot.top() + i * lLine;
        oPainter.fillRect(lLegendX, y + lLine / 2 - 1, 10, 3, oColor);
        oPainter.setPen(palette().color(QPalette::WindowText));
        oPainter.drawText(QRect(lLegendX + 14, y, LEGEND_WIDTH - 14, lLine), Qt::AlignLeft | Qt::AlignVCenter,
                          oMetrics.elidedText(po->sName, Qt::ElideRight, LEGEND_WIDTH - 14));
    }
    if (lNamed < apoShown.size()) {
        oPainter.setPen(palette().color(QPalette::WindowText));
        oPainter.drawText(QRect(lLegendX + 14, oPlot.top() + lNamed * lLine, LEGEND_WIDTH - 14, lLine),
                          Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+%1 more").arg(apoShown.size() - lNamed));
    }
}
