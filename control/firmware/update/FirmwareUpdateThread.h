#ifndef FIRMWAREUPDATETHREAD_H
#define FIRMWAREUPDATETHREAD_H

#include "control/jobs/CJobThread.h"

#include <QString>

class FirmwareUpdateBase;

// The worker of a firmware update of the current series: runs the updater's
// performUpdate() on the card handle of the upgrade dialog. Only one exists
// at a time; the driver's progress callback reports through it.
class FirmwareUpdateThread : public CJobThread
{
    Q_OBJECT

public:
    // The handle stays the dialog's: the worker uses it but never closes it.
    FirmwareUpdateThread(FirmwareUpdateBase* poUpdater, drv_handle hDrv, QObject* poParent = nullptr);
    ~FirmwareUpdateThread() override;

    // The worker that exists now, or null.
    static FirmwareUpdateThread* poRunning();
    // Progress of the image being written (percent); always answers "go on".
    static int32_t ProgressCallback(int32_t lProgress, const char* szText);

signals:
    void sigPrintMessage(const QString& sText);

protected:
    uint32_t DoJob() override;

private:
    FirmwareUpdateBase* m_poUpdater;
};

#endif
