#include "control/firmware/update/EonFirmwareUpdate.h"

EonFirmwareUpdate::EonFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                                     MessageSink fnMessage)
    : CurrentSeriesFirmwareUpdate(FirmwareFamilyTable::eon(), phDrv, pstCard, sFirmwarePath, std::move(fnMessage))
{
}
