// The library's side of the network: opening cards that vdaq-simbox serves,
// discovery and identification of the boxes on the loopback addresses.
#ifndef SIMREMOTE_H
#define SIMREMOTE_H

#include "SimCardSpec.h"
#include "SimDevice.h"

#include <QStringList>
#include <memory>

struct SimRemoteOpenResult
{
    std::shared_ptr<SimDevice> poDevice; // null: open failed
    SimError oError;
    bool bCardKnown = false; // the box described the card that failed
    SimCardSpec oCard;
};

namespace SimRemote {

SimRemoteOpenResult oOpen(const QString& sResourceName);
QStringList asDiscover(const QStringList& asAddresses, uint32_t dwTimeoutMs);
QString sIdentify(const QString& sResourceName);

} // namespace SimRemote

#endif
