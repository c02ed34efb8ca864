#ifndef SENSORCHART_H
#define SENSORCHART_H

#include "control/diagnostics/SensorHistory.h"

#include <QWidget>

// A small chart of the monitor's history: temperatures above, voltages
// below, over the last WINDOW_S seconds. With sensors picked (selected in
// the tree) only those are drawn, else every temperature and voltage.
class SensorChart : public QWidget
{
    Q_OBJECT

public:
    static constexpr double WINDOW_S = 120.0;

    explicit SensorChart(const SensorHistory* poHistory, QWidget* poParent = nullptr);

    // Sensors to draw, as "group/type/name" keys; empty: all.
    void vSetPicked(const QStringList& asKeys);
    static QString sKey(int32_t lGroup, int32_t lType, const QString& sName);

    QSize sizeHint() const override { return QSize(480, 360); }
    QSize minimumSizeHint() const override { return QSize(260, 240); }

protected:
    void paintEvent(QPaintEvent* poEvent) override;

private:
    void vPaintPanel(QPainter& oPainter, const QRect& oRect, int32_t lType, const QString& sTitle);

    const SensorHistory* m_poHistory;
    QStringList m_asPicked;
};

#endif
