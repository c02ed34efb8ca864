#ifndef SENSORCHARTPLAN_H
#define SENSORCHARTPLAN_H

#include "control/diagnostics/SensorHistory.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

// What the monitor's chart draws: one panel per unit among the chosen
// sensors (temperatures, voltages, currents, power, fans, in that order),
// each with at most ChartStyle::MAX_LINES lines in colours and dashes of
// their own. The chosen sensors are the ones picked in the tree; without a
// pick, every sensor of the first group that has any.
class SensorChartPlan
{
public:
    struct Line
    {
        int lSeries = -1; // index into the history's series
        int lStyle = 0;   // ChartStyle index: colour and dash
        QString sLegend;  // name and unit
    };

    struct Panel
    {
        int32_t lType = 0;
        QString sTitle; // the quantity with its unit, e.g. "Temperature (°C)"
        QString sUnit;
        QVector<Line> aoLines;
        int lLeftOut = 0; // chosen, but beyond the lines one chart can carry
    };

    static QVector<Panel> aoPlan(const SensorHistory& oHistory, const QStringList& asPickedKeys);

    // "group/type/name": how a tree row names its sensor.
    static QString sKey(int32_t lGroup, int32_t lType, const QString& sName);
    static QString sUnit(int32_t lType);
    static QString sQuantity(int32_t lType);
};

#endif
