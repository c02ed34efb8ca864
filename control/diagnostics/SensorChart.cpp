#include "control/diagnostics/SensorChart.h"

#include "control/core/SensorTable.h"
#include "control/diagnostics/ChartStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

namespace {

constexpr int MIN_LEGEND_LINES = 6;
constexpr int LEGEND_SAMPLE = 22; // length of the line drawn before a legend entry
constexpr int MARGIN = 6;
constexpr int NEAR_PX = 8; // how close the pointer must be to a line for its tool tip

// Round grid steps (1, 2 or 5 times a power of ten) over at least dMinSpan.
struct Scale
{
    double dMin, dMax, dStep;
    int lTicks;
};

Scale oScale(double dMin, double dMax, double dMinSpan)
{
    const double dSpan = std::max(dMax - dMin, dMinSpan);
    const double dRough = dSpan / 4.0;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRough)));
    const double dStep = dRough <= dPower       ? dPower
                         : dRough <= 2 * dPower ? 2 * dPower
                         : dRough <= 5 * dPower ? 5 * dPower
                                                : 10 * dPower;
    const double dMid = (dMin + dMax) / 2.0;
    Scale o{std::floor((dMid - 2.0 * dStep) / dStep) * dStep, 0.0, dStep, 4};
    while (o.dMin + o.lTicks * dStep < dMax)
        ++o.lTicks;
    o.dMax = o.dMin + o.lTicks * dStep;
    return o;
}

double dMinSpan(int32_t lType)
{
    switch (lType) {
    case SensorTable::TEMPERATURE:
        return 4.0;
    case SensorTable::FAN:
        return 200.0;
    default:
        return 0.2;
    }
}

} // namespace

SensorChart::SensorChart(const SensorHistory* poHistory, QWidget* poParent) : QWidget(poParent), m_poHistory(poHistory)
{
    setObjectName(QStringLiteral("m_poChart"));
    setAccessibleName(QStringLiteral("Sensor chart"));
    setAccessibleDescription(QStringLiteral("No values yet: the chart fills while the monitor loops."));
    setAutoFillBackground(true);
    setMouseTracking(true);
    QPalette oPalette = palette();
    oPalette.setColor(QPalette::Window, Qt::white);
    oPalette.setColor(QPalette::WindowText, Qt::black);
    setPalette(oPalette);
}

void SensorChart::vSetPicked(const QStringList& asKeys)
{
    m_asPicked = asKeys;
    vRefresh();
}

void SensorChart::vRefresh()
{
    updateGeometry();
    update();
    setAccessibleDescription(sDescription());
}

QString SensorChart::sDescription() const
{
    const QVector<SensorChartPlan::Panel> aoPanels = aoPlan();
    if (aoPanels.isEmpty())
        return QStringLiteral("No values yet: the chart fills while the monitor loops.");
    const double dEnd = m_poHistory->dLastTime();
    QStringList asParts;
    for (const SensorChartPlan::Panel& oPanel : aoPanels) {
        QStringList asLines;
        for (const SensorChartPlan::Line& oLine : oPanel.aoLines) {
            const QVector<QPointF>& aoPoints = m_poHistory->aoSeries().at(oLine.lSeries).aoPoints;
            double dMin = 0.0, dMax = 0.0;
            bool bAny = false;
            for (const QPointF& o : aoPoints) {
                if (o.x() < dEnd - WINDOW_S)
                    continue;
                dMin = bAny ? std::min(dMin, o.y()) : o.y();
                dMax = bAny ? std::max(dMax, o.y()) : o.y();
                bAny = true;
            }
            if (!bAny)
                continue;
            asLines << QStringLiteral("%1 now %2, from %3 to %4")
                           .arg(oLine.sLegend)
                           .arg(aoPoints.last().y(), 0, 'g', 4)
                           .arg(dMin, 0, 'g', 4)
                           .arg(dMax, 0, 'g', 4);
        }
        asParts << oPanel.sTitle + QStringLiteral(": ") + asLines.join(QStringLiteral("; "));
    }
    return QStringLiteral("Last %1 s. ").arg(WINDOW_S) + asParts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

int SensorChart::lPanelHeight(const SensorChartPlan::Panel& oPanel) const
{
    // Title, the legend's lines (or a plot of a few), the time axis.
    const int lLegend = static_cast<int>(oPanel.aoLines.size()) + (oPanel.lLeftOut > 0 ? 1 : 0);
    return fontMetrics().height() * (std::max(lLegend, MIN_LEGEND_LINES) + 2) + 8;
}

int SensorChart::lNeededHeight() const
{
    int lHeight = MARGIN;
    for (const SensorChartPlan::Panel& oPanel : aoPlan())
        lHeight += lPanelHeight(oPanel) + MARGIN;
    return lHeight;
}

int SensorChart::lLegendWidth(const QVector<SensorChartPlan::Panel>& aoPanels) const
{
    int lText = 0;
    for (const SensorChartPlan::Panel& oPanel : aoPanels) {
        for (const SensorChartPlan::Line& oLine : oPanel.aoLines)
            lText = std::max(lText, fontMetrics().horizontalAdvance(oLine.sLegend));
    }
    return std::min(LEGEND_SAMPLE + 4 + lText + 2, width() / 2);
}

QVector<SensorChartPlan::Panel> SensorChart::aoPlan() const
{
    return SensorChartPlan::aoPlan(*m_poHistory, m_asPicked);
}

void SensorChart::paintEvent(QPaintEvent* /*poEvent*/)
{
    QPainter oPainter(this);
    oPainter.setRenderHint(QPainter::Antialiasing);
    m_aoDrawn.clear();
    const QRect oAll = rect().adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN);
    const QVector<SensorChartPlan::Panel> aoPanels = aoPlan();
    if (aoPanels.isEmpty()) {
        oPainter.setPen(palette().color(QPalette::WindowText));
        oPainter.drawText(oAll, Qt::AlignCenter, QStringLiteral("Press Loop to record values"));
        return;
    }
    // Each panel as tall as its legend, the room left over shared out.
    int lNeeded = 0;
    for (const SensorChartPlan::Panel& oPanel : aoPanels)
        lNeeded += lPanelHeight(oPanel);
    const int lSpare = std::max(0, oAll.height() - lNeeded - static_cast<int>(aoPanels.size() - 1) * MARGIN);
    const int lExtra = lSpare / static_cast<int>(aoPanels.size());
    const int lLegend = lLegendWidth(aoPanels);
    int y = oAll.top();
    for (const SensorChartPlan::Panel& oPanel : aoPanels) {
        const int lHeight = lPanelHeight(oPanel) + lExtra;
        vPaintPanel(oPainter, QRect(oAll.left(), y, oAll.width(), lHeight), oPanel, lLegend);
        y += lHeight + MARGIN;
    }
}

void SensorChart::vPaintPanel(QPainter& oPainter, const QRect& oRect, const SensorChartPlan::Panel& oPanel,
                              int lLegendWidth)
{
    const QFontMetrics oMetrics(font());
    const int lLine = oMetrics.height();
    const QColor oText = palette().color(QPalette::WindowText);
    oPainter.setPen(oText);
    oPainter.drawText(oRect.left(), oRect.top() + oMetrics.ascent(), oPanel.sTitle);

    const QVector<SensorHistory::Series>& aoSeries = m_poHistory->aoSeries();
    const double dEnd = std::max(m_poHistory->dLastTime(), 10.0);
    const double dStart = std::max(0.0, dEnd - WINDOW_S);
    double dMin = 0.0, dMax = 0.0;
    bool bAny = false;
    for (const SensorChartPlan::Line& oLine : oPanel.aoLines) {
        for (const QPointF& p : aoSeries.at(oLine.lSeries).aoPoints) {
            if (p.x() < dStart)
                continue;
            dMin = bAny ? std::min(dMin, p.y()) : p.y();
            dMax = bAny ? std::max(dMax, p.y()) : p.y();
            bAny = true;
        }
    }
    const Scale oAxis = oScale(dMin, dMax, dMinSpan(oPanel.lType));

    const int lDecimals = std::max(0, -static_cast<int>(std::floor(std::log10(oAxis.dStep))));
    int lAxisWidth = 0;
    for (int i = 0; i <= oAxis.lTicks; ++i)
        lAxisWidth = std::max(
            lAxisWidth, oMetrics.horizontalAdvance(QString::number(oAxis.dMin + oAxis.dStep * i, 'f', lDecimals)));
    lAxisWidth += 6;
    const QRect oPlot(oRect.left() + lAxisWidth, oRect.top() + lLine + 2,
                      oRect.width() - lAxisWidth - lLegendWidth - MARGIN, oRect.height() - 2 * lLine - 4);
    if (oPlot.width() < 20 || oPlot.height() < 20)
        return;
    m_aoDrawn.append(DrawnPanel{oPanel, oPlot, dStart, dEnd, oAxis.dMin, oAxis.dMax});
    oPainter.setPen(QColor(0xc8, 0xc8, 0xc8));
    oPainter.drawRect(oPlot);
    auto toX = [&](double d) { return oPlot.left() + (d - dStart) / (dEnd - dStart) * oPlot.width(); };
    auto toY = [&](double d) { return oPlot.bottom() - (d - oAxis.dMin) / (oAxis.dMax - oAxis.dMin) * oPlot.height(); };

    // Grid lines at the round steps with their values, and the time axis in seconds ago.
    for (int i = 0; i <= oAxis.lTicks; ++i) {
        const double dValue = oAxis.dMin + oAxis.dStep * i;
        const int y = static_cast<int>(toY(dValue));
        oPainter.setPen(QColor(0xe6, 0xe6, 0xe6));
        oPainter.drawLine(oPlot.left() + 1, y, oPlot.right() - 1, y);
        oPainter.setPen(oText);
        oPainter.drawText(QRect(oRect.left(), y - lLine / 2, lAxisWidth - 4, lLine), Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(dValue, 'f', lDecimals));
    }
    oPainter.drawText(QRect(oPlot.left(), oPlot.bottom() + 2, oPlot.width(), lLine), Qt::AlignLeft,
                      QStringLiteral("-%1 s").arg(static_cast<int>(dEnd - dStart)));
    oPainter.drawText(QRect(oPlot.left(), oPlot.bottom() + 2, oPlot.width(), lLine), Qt::AlignRight,
                      QStringLiteral("now"));

    const int lLegendX = oPlot.right() + MARGIN;
    for (int i = 0; i < oPanel.aoLines.size(); ++i) {
        const SensorChartPlan::Line& oLine = oPanel.aoLines.at(i);
        QPainterPath oPath;
        bool bFirst = true;
        for (const QPointF& p : aoSeries.at(oLine.lSeries).aoPoints) {
            if (p.x() < dStart)
                continue;
            const QPointF oPoint(toX(p.x()), toY(p.y()));
            if (bFirst)
                oPath.moveTo(oPoint);
            else
                oPath.lineTo(oPoint);
            bFirst = false;
        }
        oPainter.setPen(ChartStyle::oPen(oLine.lStyle));
        oPainter.drawPath(oPath);

        const int y = oPlot.top() + i * lLine;
        oPainter.setPen(ChartStyle::oPen(oLine.lStyle, 2.0));
        oPainter.drawLine(lLegendX, y + lLine / 2, lLegendX + LEGEND_SAMPLE, y + lLine / 2);
        oPainter.setPen(oText);
        const int lTextX = lLegendX + LEGEND_SAMPLE + 4;
        oPainter.drawText(QRect(lTextX, y, lLegendWidth - (lTextX - lLegendX), lLine), Qt::AlignLeft | Qt::AlignVCenter,
                          oMetrics.elidedText(oLine.sLegend, Qt::ElideMiddle, lLegendWidth - (lTextX - lLegendX)));
    }
    if (oPanel.lLeftOut > 0) {
        const int y = oPlot.top() + static_cast<int>(oPanel.aoLines.size()) * lLine;
        oPainter.setPen(oText);
        oPainter.drawText(QRect(lLegendX, y, lLegendWidth, lLine), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("+%1 more: select rows").arg(oPanel.lLeftOut));
    }
}

QString SensorChart::sValueAt(const QPoint& oPoint) const
{
    const QVector<SensorHistory::Series>& aoSeries = m_poHistory->aoSeries();
    for (const DrawnPanel& o : m_aoDrawn) {
        if (!o.oPlot.contains(oPoint))
            continue;
        auto toX = [&](double d) { return o.oPlot.left() + (d - o.dStart) / (o.dEnd - o.dStart) * o.oPlot.width(); };
        auto toY = [&](double d) { return o.oPlot.bottom() - (d - o.dMin) / (o.dMax - o.dMin) * o.oPlot.height(); };
        double dBest = NEAR_PX;
        QString sBest;
        for (const SensorChartPlan::Line& oLine : o.oPanel.aoLines) {
            for (const QPointF& p : aoSeries.at(oLine.lSeries).aoPoints) {
                if (p.x() < o.dStart)
                    continue;
                const double dDistance = std::hypot(toX(p.x()) - oPoint.x(), toY(p.y()) - oPoint.y());
                if (dDistance <= dBest) {
                    dBest = dDistance;
                    sBest = QStringLiteral("%1: %2 %3, %4 s ago")
                                .arg(aoSeries.at(oLine.lSeries).sName)
                                .arg(QString::number(p.y(), 'g', 6), o.oPanel.sUnit)
                                .arg(QString::number(m_poHistory->dLastTime() - p.x(), 'f', 0));
                }
            }
        }
        return sBest;
    }
    return QString();
}

bool SensorChart::event(QEvent* poEvent)
{
    if (poEvent->type() == QEvent::ToolTip) {
        auto* poHelp = static_cast<QHelpEvent*>(poEvent);
        const QString sText = sValueAt(poHelp->pos());
        if (sText.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(poHelp->globalPos(), sText, this);
        return true;
    }
    return QWidget::event(poEvent);
}
