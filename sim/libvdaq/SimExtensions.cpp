#include "SimExtensions.h"

#include "SimCard.h"
#include "SimTransfer.h"

namespace SimExtensions {

void vInstall()
{
    // No process-wide models yet: configuration blocks are stored as written.
}

void vOnCardBuilt(SimCard& oCard)
{
    SimTransfer::vInstall(oCard);
}

} // namespace SimExtensions
