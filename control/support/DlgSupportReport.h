#ifndef DLGSUPPORTREPORT_H
#define DLGSUPPORTREPORT_H

#include "control/support/SupportReport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class QProgressDialog;
class QWidget;

// "Save support report…": asks for the file, collects and writes the report
// on a worker with a progress dialog, and says where it went. Cancel stops
// the worker at its next step and leaves no file; the window never waits.
class DlgSupportReport : public QObject
{
    Q_OBJECT

public:
    // Starts the whole sequence; the object deletes itself when it is done
    // (it has no parent: it outlives the window until its worker ended).
    static DlgSupportReport* poStart(QWidget* poParent, SupportReport::Sources oSources,
                                     SupportReport::Limits oLimits = SupportReport::Limits());

    // "<documents>/vdaq-report-<host>-<date>.zip"
    static QString sDefaultPath();

signals:
    // The sequence ended: 0, SupportReport::ERR_CANCELLED or a failure.
    void sigFinished(uint32_t dwResult, const QString& sPath);

private:
    DlgSupportReport(QWidget* poParent, SupportReport::Sources oSources, SupportReport::Limits oLimits);
    void vRun();
    void vFinished(uint32_t dwResult, const QString& sError);

    QPointer<QWidget> m_poParent;
    SupportReport::Sources m_oSources;
    SupportReport::Limits m_oLimits;
    QString m_sPath;
    QPointer<QProgressDialog> m_poProgress;
    std::shared_ptr<std::atomic<bool>> m_pbCancel;
};

#endif
