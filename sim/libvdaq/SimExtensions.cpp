#include "SimExtensions.h"

#include "SimCard.h"

namespace SimExtensions {

void vInstall()
{
    // No process-wide models yet: configuration blocks are stored as written.
}

void vOnCardBuilt(SimCard& oCard)
{
    (void)oCard; // no per-card models yet
}

} // namespace SimExtensions
