#include "control/firmware/update/FynFirmwareUpdate.h"

FynFirmwareUpdate::FynFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                                     MessageSink fnMessage)
    : CurrentSeriesFirmwareUpdate(FirmwareFamilyTable::fyn(), phDrv, pstCard, sFirmwarePath, std::move(fnMessage))
{
}
