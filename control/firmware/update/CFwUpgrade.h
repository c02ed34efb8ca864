#ifndef CFWUPGRADE_H
#define CFWUPGRADE_H

#include <memory>

#include "control/driver/vdaq_api.h"
#include "control/jobs/CJob.h"

class FirmwareUpdateBase;
class LegacyFirmwareUpgrade;
namespace vdaqctrlcenter {
class CKernelHandleBase;
}

// The firmware upgrade dialog: shows the firmware status of one card, runs
// the update on a worker that may not be aborted, and reports the outcome.
// Ctrl+Alt+D lets an expert choose a file by hand.
class CFwUpgrade : public CJob
{
    Q_OBJECT

public:
    CFwUpgrade(CardInfo* pstCard, const QString& sFirmwarePath, QWidget* poParent = nullptr,
               Qt::WindowFlags oFlags = Qt::WindowFlags());
    ~CFwUpgrade() override;

    // A run was started: the card may have changed and needs a rescan.
    bool bUpdateStarted() const { return m_bUpdateStarted; }
    FirmwareUpdateBase* poUpdater() const { return m_poUpdater.get(); }
    LegacyFirmwareUpgrade* poLegacy() const { return m_poLegacy.get(); }
    drv_handle hDrv() const { return m_hDrv; }

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;
    void slQuit() override;
    void slManualSelection();

protected:
    void keyPressEvent(QKeyEvent* poEvent) override;

private:
    void vCloseCard();
    void vFinalReport(uint32_t dwResult, const QString& sPayload);
    // The older series: kernel channel, chain and the EEPROM record's status.
    void vSetUpLegacy(CardInfo* pstCard);

    drv_handle m_hDrv = 0;
    std::unique_ptr<FirmwareUpdateBase> m_poUpdater;
    std::unique_ptr<vdaqctrlcenter::CKernelHandleBase> m_poKernel;
    std::unique_ptr<LegacyFirmwareUpgrade> m_poLegacy;
    bool m_bUpdateStarted = false;
    QString m_sFirmwarePath;
};

#endif
