#ifndef CSWITCHFIRMWAREJOB_H
#define CSWITCHFIRMWAREJOB_H

#include <memory>

#include "control/driver/vdaq_api.h"
#include "control/jobs/CJob.h"

class FirmwareUpdateBase;

// Firmware switching: Start opens the card and lets the user choose a
// Control firmware variant (CDlgSwitchFirmware); a real card then gets the
// chosen file through the manual check and the series updater, a demo card
// only the chosen customer code in its demo card entry.
class CSwitchFirmwareJob : public CJob
{
    Q_OBJECT

public:
    CSwitchFirmwareJob(CardInfo* pstCard, QWidget* poParent = nullptr, Qt::WindowFlags oFlags = Qt::WindowFlags());
    ~CSwitchFirmwareJob() override;

    // A write was started or a demo card's variant stored: the cards need a rescan.
    bool bCardChanged() const { return m_bCardChanged; }

    // The demo card entry's variant; false when the entry does not exist.
    static bool bStoreDemoCustomCode(int32_t lDemoNumber, uint32_t dwCode);

public slots:
    void ProcessJobInfo(JOBINFO* pstJobInfo) override;
    void slStart() override;

private:
    bool bStartWrite(const QString& sPath);
    void vCloseCard();

    drv_handle m_hDrv = 0;
    std::unique_ptr<FirmwareUpdateBase> m_poUpdater;
    bool m_bCardChanged = false;
};

#endif
