#include "control/diagnostics/SensorChartPlan.h"

#include "control/core/SensorTable.h"
#include "control/diagnostics/ChartStyle.h"

namespace {

constexpr int32_t PANEL_ORDER[] = {SensorTable::TEMPERATURE, SensorTable::VOLTAGE, SensorTable::CURRENT,
                                   SensorTable::POWER, SensorTable::FAN};

} // namespace

QString SensorChartPlan::sKey(int32_t lGroup, int32_t lType, const QString& sName)
{
    return QStringLiteral("%1/%2/%3").arg(lGroup).arg(lType).arg(sName);
}

QString SensorChartPlan::sUnit(int32_t lType)
{
    switch (lType) {
    case SensorTable::VOLTAGE:
        return QStringLiteral("V");
    case SensorTable::CURRENT:
        return QStringLiteral("A");
    case SensorTable::POWER:
        return QStringLiteral("W");
    case SensorTable::TEMPERATURE:
        return QStringLiteral("\u00B0C");
    case SensorTable::FAN:
        return QStringLiteral("RPM");
    default:
        return QString();
    }
}

QString SensorChartPlan::sQuantity(int32_t lType)
{
    switch (lType) {
    case SensorTable::VOLTAGE:
        return QStringLiteral("Voltage");
    case SensorTable::CURRENT:
        return QStringLiteral("Current");
    case SensorTable::POWER:
        return QStringLiteral("Power");
    case SensorTable::TEMPERATURE:
        return QStringLiteral("Temperature");
    case SensorTable::FAN:
        return QStringLiteral("Fan speed");
    default:
        return QString();
    }
}

QVector<SensorChartPlan::Panel> SensorChartPlan::aoPlan(const SensorHistory& oHistory, const QStringList& asPickedKeys)
{
    const QVector<SensorHistory::Series>& aoSeries = oHistory.aoSeries();
    QVector<bool> abChosen(aoSeries.size(), false);
    bool bAnyPicked = false;
    for (int i = 0; i < aoSeries.size(); ++i) {
        const SensorHistory::Series& o = aoSeries.at(i);
        abChosen[i] = asPickedKeys.contains(sKey(o.lGroup, o.lType, o.sName));
        bAnyPicked = bAnyPicked || abChosen[i];
    }
    if (!bAnyPicked) {
        int32_t lFirstGroup = SensorTable::GROUP_COUNT;
        for (const SensorHistory::Series& o : aoSeries)
            lFirstGroup = std::min(lFirstGroup, o.lGroup);
        for (int i = 0; i < aoSeries.size(); ++i)
            abChosen[i] = aoSeries.at(i).lGroup == lFirstGroup;
    }

    QVector<Panel> aoPanels;
    for (const int32_t lType : PANEL_ORDER) {
        Panel oPanel;
        oPanel.lType = lType;
        oPanel.sUnit = sUnit(lType);
        oPanel.sTitle = QStringLiteral("%1 (%2)").arg(sQuantity(lType), oPanel.sUnit);
        for (int i = 0; i < aoSeries.size(); ++i) {
            const SensorHistory::Series& o = aoSeries.at(i);
            if (!abChosen[i] || o.lType != lType)
                continue;
            if (oPanel.aoLines.size() == ChartStyle::MAX_LINES) {
                ++oPanel.lLeftOut;
                continue;
            }
            const int lStyle = static_cast<int>(oPanel.aoLines.size());
            oPanel.aoLines.append(Line{i, lStyle, QStringLiteral("%1 (%2)").arg(o.sName, oPanel.sUnit)});
        }
        if (!oPanel.aoLines.isEmpty())
            aoPanels.append(oPanel);
    }
    return aoPanels;
}
