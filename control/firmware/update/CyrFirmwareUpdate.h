#ifndef CYRFIRMWAREUPDATE_H
#define CYRFIRMWAREUPDATE_H

#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"

// Updater of Cyr and Dax cards (Dax files carry the Cyr names). The Control
// version decides feature bits of the base block, and the 66xx and 96xx
// Control images share one firmware type code.
class CyrFirmwareUpdate : public CurrentSeriesFirmwareUpdate
{
    Q_OBJECT

public:
    CyrFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                      MessageSink fnMessage = MessageSink());

    // Feature bits of the base block for a family and the Control version.
    static void vSetFeatureBits(QByteArray& baBase, uint32_t dwFamily, uint32_t dwControlVersion);

protected:
    void vApplyFeatureBits(QByteArray& baBase, uint32_t dwControlVersion) const override;
    uint32_t dwControlFamilyNumber(uint32_t dwCardFamilyNumber) const override;
    QString sControlFileName(const QString& sTableName) const override;
};

#endif
