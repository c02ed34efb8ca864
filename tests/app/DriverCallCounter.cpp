#include "DriverCallCounter.h"

#include <atomic>

namespace {

VdaqFunctions g_oForward;
std::atomic<int> g_lCalls{0};

// One forwarder per function: counts, then calls the real one.
template <typename Ret, typename... Args> struct Forward;

template <typename Ret, typename... Args> struct Forward<Ret (*)(Args...)>
{
    template <Ret (*VdaqFunctions::*pfn)(Args...)> static Ret call(Args... args)
    {
        ++g_lCalls;
        return (g_oForward.*pfn)(args...);
    }
};

#define VDAQ_COUNT(name) g_oVdaq.name = &Forward<decltype(VdaqFunctions::name)>::call<&VdaqFunctions::name>

} // namespace

DriverCallCounter::DriverCallCounter()
{
    g_oForward = g_oVdaq;
    g_lCalls = 0;
    VDAQ_COUNT(hOpen);
    VDAQ_COUNT(vClose);
    VDAQ_COUNT(dwSetParam_i32);
    VDAQ_COUNT(dwSetParam_i64);
    VDAQ_COUNT(dwSetParam_ptr);
    VDAQ_COUNT(dwGetParam_i32);
    VDAQ_COUNT(dwGetParam_i64);
    VDAQ_COUNT(dwGetParam_ptr);
    VDAQ_COUNT(dwDefTransfer_i64);
    VDAQ_COUNT(dwInvalidateBuf);
    VDAQ_COUNT(dwGetErrorInfo_i32);
    VDAQ_COUNT(dwCalibration);
    VDAQ_COUNT(dwGetContBuf_i64);
    VDAQ_COUNT(dwDiscovery);
    VDAQ_COUNT(dwSendIDNRequest);
    VDAQ_COUNT(dwReadConfig);
    VDAQ_COUNT(dwWriteConfig);
}

DriverCallCounter::~DriverCallCounter()
{
    g_oVdaq = g_oForward;
}

int DriverCallCounter::lCalls()
{
    return g_lCalls;
}

void DriverCallCounter::vReset()
{
    g_lCalls = 0;
}
