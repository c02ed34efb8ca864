// Serves the kernel devices of the simulated older-series cards the way the
// program's kernel channel reaches a driver on Linux: one Unix stream socket
// per device under $XDG_RUNTIME_DIR/vdaq-kernel/<interface class>/<device
// number>, and connected descriptors for the library's kernel handle
// (register 200131). One thread answers every connection.
#ifndef SIMKERNELSERVER_H
#define SIMKERNELSERVER_H

#include <memory>
#include <vector>

class SimCard;
class SimKernelDevice;

namespace SimKernelServer {

// The kernel device that belongs to a card (set when the card is built).
void vAttach(const SimCard* poCard, const std::shared_ptr<SimKernelDevice>& poDevice);
std::shared_ptr<SimKernelDevice> poDeviceOf(const SimCard* poCard);

// The local device list changed: entry i is device number i (null: no kernel
// device). Socket files of devices that left are removed.
void vPublish(const std::vector<std::shared_ptr<SimKernelDevice>>& aoDevices);

// A new connection to the device, already opened as a normal connection;
// the caller owns the returned descriptor (-1 on failure).
int lConnect(const std::shared_ptr<SimKernelDevice>& poDevice);

} // namespace SimKernelServer

#endif
