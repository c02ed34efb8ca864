#ifndef SENSORCHART_H
#define SENSORCHART_H

#include "control/diagnostics/SensorChartPlan.h"
#include "control/diagnostics/SensorHistory.h"

#include <QRect>
#include <QWidget>
#include <algorithm>

// A chart of the monitor's history over the last WINDOW_S seconds: one
// panel per unit of the chosen sensors (see SensorChartPlan), a legend of
// names and units beside each, and the value under the pointer as a tool
// tip.
class SensorChart : public QWidget
{
    Q_OBJECT

public:
    static constexpr double WINDOW_S = 120.0;

    explicit SensorChart(const SensorHistory* poHistory, QWidget* poParent = nullptr);

    // Sensors picked in the tree, as SensorChartPlan keys; empty: the first group.
    void vSetPicked(const QStringList& asKeys);
    // The history grew: draw it again, with more panels if it needs them.
    void vRefresh();
    QVector<SensorChartPlan::Panel> aoPlan() const;
    // The tool tip for a point of the widget: the nearest line's sensor, its
    // value there and how long ago; empty away from every line.
    QString sValueAt(const QPoint& oPoint) const;
    // What a sighted user reads off the chart, in words: per panel its
    // quantity, and per sensor its latest value and its range in the
    // window. Also the chart's accessible description.
    QString sDescription() const;

    // Every panel tall enough for its legend; a scroll area shows the rest.
    QSize sizeHint() const override { return QSize(480, std::max(360, lNeededHeight())); }
    QSize minimumSizeHint() const override { return QSize(260, std::max(240, lNeededHeight())); }

protected:
    void paintEvent(QPaintEvent* poEvent) override;
    bool event(QEvent* poEvent) override;

private:
    // Where a panel was drawn and on which scales, for the tool tip.
    struct DrawnPanel
    {
        SensorChartPlan::Panel oPanel;
        QRect oPlot;
        double dStart = 0.0, dEnd = 1.0, dMin = 0.0, dMax = 1.0;
    };

    void vPaintPanel(QPainter& oPainter, const QRect& oRect, const SensorChartPlan::Panel& oPanel, int lLegendWidth);
    int lPanelHeight(const SensorChartPlan::Panel& oPanel) const;
    int lNeededHeight() const;
    int lLegendWidth(const QVector<SensorChartPlan::Panel>& aoPanels) const;

    const SensorHistory* m_poHistory;
    QStringList m_asPicked;
    QVector<DrawnPanel> m_aoDrawn;
};

#endif
