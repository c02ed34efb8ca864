#ifndef CFWUPGRADETHREAD_H
#define CFWUPGRADETHREAD_H

#include <QString>

#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"
#include "control/jobs/CJobThread.h"

namespace vdaqctrlcenter {
class CKernelHandleBase;
}

// The worker of a legacy firmware update: the ISP programming of the older
// series and the boot EEPROM record around it.
class CFwUpgradeThread : public CJobThread
{
    Q_OBJECT

public:
    static constexpr uint32_t kFailure = 0xFFFF;

    // The handle, the programming object and the channel stay the dialog's.
    CFwUpgradeThread(LegacyFirmwareUpgrade* poUpgrade, vdaqctrlcenter::CKernelHandleBase* poKernel, drv_handle hDrv,
                     QObject* poParent = nullptr);
    ~CFwUpgradeThread() override;

    // Text of the final report (empty: none); valid once the final report arrived.
    const QString& sFinalText() const { return m_sFinalText; }
    // Milliseconds waited before the EEPROM is written (tests shorten it).
    void vSetSettleMs(int32_t lMs) { m_lSettleMs = lMs; }

protected:
    uint32_t DoJob() override;

private:
    struct Progress : LegacyProgress
    {
        CFwUpgradeThread* poThread = nullptr;
        double dLast = 100.0;
    };
    static void vProgress(void* pvProgress, double dProgress);

    LegacyFirmwareUpgrade* m_poUpgrade;
    vdaqctrlcenter::CKernelHandleBase* m_poKernel;
    QString m_sFinalText;
    int32_t m_lSettleMs = 1000;
};

#endif
