/*
 * Joins the extension models to the simulator: vInstall sets up the process-wide firmware check,
 * and vOnCardBuilt passes each newly built card to every model in a fixed order.
 */
#include "SimExtensions.h"

#include "SimCalibration.h"
#include "SimCard.h"
#include "SimFifoMode.h"
#include "SimFirmware.h"
#include "SimKernelDevice.h"
#include "SimSensors.h"
#include "SimTransfer.h"

namespace SimExtensions {

void vInstall()
{
    SimFirmware::vInstall();
}

void vOnCardBuilt(SimCard& oCard)
{
    SimTransfer::vInstall(oCard);
    SimFifoMode::vInstall(oCard);
    SimFirmware::vOnCardBuilt(oCard);
    SimKernelDevice::vInstall(oCard);
    SimSensors::vOnCardBuilt(oCard);
    SimCalibration::vOnCardBuilt(oCard);
}

} // namespace SimExtensions
