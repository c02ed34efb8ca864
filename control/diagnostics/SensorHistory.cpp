#include "control/diagnostics/SensorHistory.h"

#include "control/core/SensorTable.h"
#include "control/diagnostics/SensorChartPlan.h"

#include <QMap>

namespace {

// A field as spreadsheets read it: quoted when it holds a comma, a quote or
// a line end, with quotes doubled.
QString sCsvField(const QString& sText)
{
    if (!sText.contains(QLatin1Char(',')) && !sText.contains(QLatin1Char('"')) && !sText.contains(QLatin1Char('\n')) &&
        !sText.contains(QLatin1Char('\r')))
        return sText;
    QString sQuoted = sText;
    sQuoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + sQuoted + QLatin1Char('"');
}

} // namespace

double SensorHistory::dUnitValue(int32_t lType, int32_t lRaw)
{
    switch (lType) {
    case SensorTable::VOLTAGE:
    case SensorTable::CURRENT:
    case SensorTable::POWER:
        return lRaw / 1000.0;
    default:
        return lRaw;
    }
}

void SensorHistory::vAdd(double dSeconds, const QVector<SensorReading>& aoReadings)
{
    for (const SensorReading& o : aoReadings) {
        // Names repeat across types ("Core" is a voltage and a current).
        Series* poSeries = nullptr;
        for (Series& oSeries : m_aoSeries) {
            if (oSeries.lGroup == o.lGroup && oSeries.lType == o.lType && oSeries.sName == o.sName) {
                poSeries = &oSeries;
                break;
            }
        }
        if (!poSeries) {
            m_aoSeries.append(Series{o.sName, o.lGroup, o.lType, {}});
            poSeries = &m_aoSeries.last();
        }
        poSeries->aoPoints.append(QPointF(dSeconds, dUnitValue(o.lType, o.lRaw)));
        if (poSeries->aoPoints.size() > MAX_POINTS)
            poSeries->aoPoints.remove(0, poSeries->aoPoints.size() - MAX_POINTS);
    }
}

double SensorHistory::dLastTime() const
{
    double dLast = 0.0;
    for (const Series& o : m_aoSeries) {
        if (!o.aoPoints.isEmpty())
            dLast = std::max(dLast, o.aoPoints.last().x());
    }
    return dLast;
}

QString SensorHistory::sCsv() const
{
    QStringList asHeader{QStringLiteral("Time (s)")};
    QMap<double, QVector<QString>> oRows; // seconds -> one field per sensor
    for (int i = 0; i < m_aoSeries.size(); ++i) {
        const Series& o = m_aoSeries.at(i);
        asHeader << sCsvField(QStringLiteral("%1 (%2) [%3]")
                                  .arg(o.sName, SensorChartPlan::sUnit(o.lType), SensorTable::sGroupName(o.lGroup)));
        for (const QPointF& oPoint : o.aoPoints) {
            QVector<QString>& asFields = oRows[oPoint.x()];
            asFields.resize(m_aoSeries.size());
            asFields[i] = QString::number(oPoint.y(), 'g', 10);
        }
    }
    QString sText = asHeader.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (auto it = oRows.constBegin(); it != oRows.constEnd(); ++it) {
        QVector<QString> asFields = it.value();
        asFields.resize(m_aoSeries.size());
        sText += QString::number(it.key(), 'f', 3) + QLatin1Char(',') + asFields.toList().join(QLatin1Char(',')) +
                 QLatin1Char('\n');
    }
    return sText;
}
