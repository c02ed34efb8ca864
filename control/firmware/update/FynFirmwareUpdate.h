#ifndef FYNFIRMWAREUPDATE_H
#define FYNFIRMWAREUPDATE_H

#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"

// Updater of Fyn cards: the larger base block, one module.
class FynFirmwareUpdate : public CurrentSeriesFirmwareUpdate
{
    Q_OBJECT

public:
    FynFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                      MessageSink fnMessage = MessageSink());
};

#endif
