#ifndef CMONITOR_H
#define CMONITOR_H

#include "control/diagnostics/SensorHistory.h"
#include "control/jobs/CJob.h"

#include <QElapsedTimer>
#include <functional>

class QIODevice;
class SensorChart;
class QSplitter;

// The sensor monitor dialog: the card's sensors in the tree, grouped by base
// card, module and LAN box, read once (Start) or every second (Loop). While
// looping every sensor keeps its recent values, which a chart beside the
// tree shows on demand, and saves as a picture or as comma-separated values.
class CMonitor : public CJob
{
    Q_OBJECT

public:
    CMonitor(CardInfo* pstCard, QWidget* poParent = nullptr, Qt::WindowFlags oFlags = Qt::WindowFlags());

    const SensorHistory& oHistory() const { return m_oHistory; }
    bool bChartShown() const;
    // What Save writes.
    QString sSaveText() const;
    QByteArray baSaveContent() const override;
    // The groups' expanded state, kept for the whole program; initially expanded.
    static bool bGroupExpanded(int32_t lGroup);
    static void vResetGroupStates();

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;
    void slLoop() override;
    void slCancel() override;
    void slShowChart(bool bShow);
    void slSaveChart();
    void slSaveHistory();

private:
    void vShowReadings(const QVector<SensorReading>& aoReadings);
    void vShowError(uint32_t dwCode);
    void vRememberGroupStates();
    void vUpdatePicked();
    void vEndBusy();
    void vSaveAs(const QString& sTitle, const QString& sFilter, const QString& sSuffix, const QString& sWhat,
                 const std::function<bool(QIODevice&)>& fnWrite);

    SensorHistory m_oHistory;
    QElapsedTimer m_oClock;
    QSplitter* m_poSplitter = nullptr;
    QWidget* m_poChartPane = nullptr;
    // The width before the chart opened: closing it returns there, also when
    // the screen was too narrow to widen the dialog by the whole chart.
    int m_lWidthWithoutChart = 0;
    SensorChart* m_poChart = nullptr;
    QPushButton* m_poButtonChart = nullptr;
};

#endif
