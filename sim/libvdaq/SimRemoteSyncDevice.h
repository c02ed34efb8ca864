#ifndef SIMREMOTESYNCDEVICE_H
#define SIMREMOTESYNCDEVICE_H

#include "SimDevice.h"

#include <functional>
#include <memory>

// The sync device of an open remote star-hub card: count and connectors come
// from the box, member instance numbers become list indices.
class SimRemoteSyncDevice : public SimDevice
{
public:
    SimRemoteSyncDevice(std::shared_ptr<SimDevice> poCarrier, std::function<int32_t(uint32_t)> fnListIndex);
    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override;
    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override;

private:
    std::shared_ptr<SimDevice> m_poCarrier;
    std::function<int32_t(uint32_t)> m_fnListIndex;
};

#endif
