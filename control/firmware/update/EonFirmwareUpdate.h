#ifndef EONFIRMWAREUPDATE_H
#define EONFIRMWAREUPDATE_H

#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"

// Updater of Eon cards: six components, the second module on the families
// 59xx and 65xx.
class EonFirmwareUpdate : public CurrentSeriesFirmwareUpdate
{
    Q_OBJECT

public:
    EonFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                      MessageSink fnMessage = MessageSink());
};

#endif
