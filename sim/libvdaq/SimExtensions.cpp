#include "SimExtensions.h"

#include "SimCard.h"
#include "SimFifoMode.h"
#include "SimFirmware.h"
#include "SimKernelDevice.h"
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
}

} // namespace SimExtensions
