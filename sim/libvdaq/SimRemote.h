// The library's side of the network: opening cards that vdaq-simbox serves,
// discovery and identification of the boxes on the loopback addresses.
#ifndef SIMREMOTE_H
#define SIMREMOTE_H

#include "SimCardSpec.h"
#include "SimDevice.h"

#include <QStringList>
#include <functional>
#include <memory>

struct SimRemoteOpenResult
{
    std::shared_ptr<SimDevice> poDevice; // null: open failed
    SimError oError;
    bool bCardKnown = false; // the box described the card that failed
    SimCardSpec oCard;
    QString sHost; // as named in the resource name
    uint32_t dwInstance = 0;
};

namespace SimRemote {

// Where discovery looks unless told otherwise: 127.0.0.2 to 127.0.0.17.
QStringList asDefaultDiscoveryAddresses();
// "127.0.0.2,127.0.0.5-9" -> addresses; bad parts are reported in asErrors.
QStringList asParseAddressList(const QString& sList, QStringList& asErrors);

SimRemoteOpenResult oOpen(const QString& sResourceName);
QStringList asDiscover(const QStringList& asAddresses, uint32_t dwTimeoutMs);
QStringList asIdentify(const QStringList& asResourceNames);

// Sends a wake-on-LAN magic packet for llMac to the boxes at these addresses
// (loopback only; nothing leaves this machine).
void vWake(const QStringList& asAddresses, int64_t llMac);
// Sends the magic packet for llMac to one UDP port of a loopback address
// (the scenario's wake-on-LAN target); false when nothing was sent.
bool bSendWakePacket(const QString& sAddress, uint16_t wPort, int64_t llMac);

// The sync device of an open remote star-hub card: its count and connectors
// come from the box, its members (instance numbers there) become list
// indices through fnListIndex (-1 when the card is not in the list).
std::shared_ptr<SimDevice> poRemoteSync(std::shared_ptr<SimDevice> poCarrier,
                                        std::function<int32_t(uint32_t dwInstance)> fnListIndex);

// Time a box gets to answer a request over TCP (VDAQ_SIM_NET_TIMEOUT_MS, default 1500).
int iNetworkTimeoutMs();

} // namespace SimRemote

#endif
