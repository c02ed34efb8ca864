#ifndef METRICSTEXT_H
#define METRICSTEXT_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The Prometheus text exposition format (version 0.0.4): one family at a
// time, its HELP and TYPE lines first, then its samples. Label values are
// escaped (backslash, double quote, line feed), so a device name or a box
// name sent by the box never breaks a line or a label.
class MetricsText
{
public:
    using Labels = QList<QPair<QByteArray, QString>>;

    // sType: "gauge", "counter" or "info"-style gauges ("gauge").
    void vFamily(const QByteArray& baName, const QByteArray& baType, const QByteArray& baHelp);
    void vSample(const Labels& aoLabels, double dValue);
    // A sample without labels.
    void vSample(double dValue) { vSample(Labels(), dValue); }

    const QByteArray& baText() const { return m_baText; }

    // "a\\b", "a\"b", "a\nb": the label value as it stands between the quotes.
    static QByteArray baEscapeLabelValue(const QString& sValue);
    // HELP text: backslash and line feed escaped.
    static QByteArray baEscapeHelp(const QByteArray& baHelp);
    // Shortest text that reads back as the same double; "NaN", "+Inf", "-Inf".
    static QByteArray baValue(double dValue);

private:
    QByteArray m_baText;
    QByteArray m_baFamily;
};

#endif
