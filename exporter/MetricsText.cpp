#include "exporter/MetricsText.h"

#include <QLocale>

#include <cmath>

void MetricsText::vFamily(const QByteArray& baName, const QByteArray& baType, const QByteArray& baHelp)
{
    m_baFamily = baName;
    m_baText += "# HELP " + baName + ' ' + baEscapeHelp(baHelp) + '\n';
    m_baText += "# TYPE " + baName + ' ' + baType + '\n';
}

void MetricsText::vSample(const Labels& aoLabels, double dValue)
{
    m_baText += m_baFamily;
    if (!aoLabels.isEmpty()) {
        m_baText += '{';
        for (int i = 0; i < aoLabels.size(); ++i) {
            if (i)
                m_baText += ',';
            m_baText += aoLabels[i].first + "=\"" + baEscapeLabelValue(aoLabels[i].second) + '"';
        }
        m_baText += '}';
    }
    m_baText += ' ' + baValue(dValue) + '\n';
}

QByteArray MetricsText::baEscapeLabelValue(const QString& sValue)
{
    const QByteArray baUtf8 = sValue.toUtf8();
    QByteArray baOut;
    baOut.reserve(baUtf8.size());
    for (const char c : baUtf8) {
        switch (c) {
        case '\\':
            baOut += "\\\\";
            break;
        case '"':
            baOut += "\\\"";
            break;
        case '\n':
            baOut += "\\n";
            break;
        default:
            baOut += c;
            break;
        }
    }
    return baOut;
}

QByteArray MetricsText::baEscapeHelp(const QByteArray& baHelp)
{
    QByteArray baOut;
    for (const char c : baHelp) {
        if (c == '\\')
            baOut += "\\\\";
        else if (c == '\n')
            baOut += "\\n";
        else
            baOut += c;
    }
    return baOut;
}

QByteArray MetricsText::baValue(double dValue)
{
    if (std::isnan(dValue))
        return QByteArrayLiteral("NaN");
    if (std::isinf(dValue))
        return dValue > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Whole numbers (counts, states, serials) without an exponent.
    if (dValue == std::floor(dValue) && std::fabs(dValue) < 1e15)
        return QByteArray::number(static_cast<qint64>(dValue));
    return QString::number(dValue, 'g', QLocale::FloatingPointShortest).toLatin1();
}
