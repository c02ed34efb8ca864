#include "control/jobs/StayAwake.h"

#include <QThreadPool>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// A request that gets no answer gives up after this long.
constexpr uint64_t INHIBIT_TIMEOUT_US = 5000000;

// The calls of libsystemd's D-Bus client (sd-bus) the lock needs, loaded
// once and kept for the life of the program.
struct SdBus
{
    using OpenSystem = int (*)(void** ppoBus);
    using SetTimeout = int (*)(void* poBus, uint64_t llUs);
    using CallMethod = int (*)(void* poBus, const char* pszDestination, const char* pszPath, const char* pszInterface,
                               const char* pszMember, void* poError, void** ppoReply, const char* pszTypes, ...);
    using MessageRead = int (*)(void* poMessage, const char* pszTypes, ...);
    using Unref = void* (*)(void* po);

    OpenSystem pfnOpenSystem = nullptr;
    SetTimeout pfnSetTimeout = nullptr; // absent before systemd 240: the bus's own timeout holds
    CallMethod pfnCallMethod = nullptr;
    MessageRead pfnMessageRead = nullptr;
    Unref pfnMessageUnref = nullptr;
    Unref pfnBusFlushCloseUnref = nullptr;

    bool bComplete() const
    {
        return pfnOpenSystem && pfnCallMethod && pfnMessageRead && pfnMessageUnref && pfnBusFlushCloseUnref;
    }
};

template <typename T> void vResolve(void* pvLib, const char* pszName, T& pfn)
{
    pfn = reinterpret_cast<T>(dlsym(pvLib, pszName));
}

const SdBus& oSdBus()
{
    static const SdBus s_oBus = [] {
        SdBus oBus;
        void* pvLib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!pvLib)
            return oBus;
        vResolve(pvLib, "sd_bus_open_system", oBus.pfnOpenSystem);
        vResolve(pvLib, "sd_bus_set_method_call_timeout", oBus.pfnSetTimeout);
        vResolve(pvLib, "sd_bus_call_method", oBus.pfnCallMethod);
        vResolve(pvLib, "sd_bus_message_read", oBus.pfnMessageRead);
        vResolve(pvLib, "sd_bus_message_unref", oBus.pfnMessageUnref);
        vResolve(pvLib, "sd_bus_flush_close_unref", oBus.pfnBusFlushCloseUnref);
        return oBus;
    }();
    return s_oBus;
}

// logind's Inhibit on the system bus: a descriptor of the lock (our own
// copy), or -1. Waits at most INHIBIT_TIMEOUT_US for the answer.
int lInhibit()
{
    const SdBus& oBus = oSdBus();
    if (!oBus.bComplete())
        return -1;
    void* poBus = nullptr;
    if (oBus.pfnOpenSystem(&poBus) < 0 || !poBus)
        return -1;
    if (oBus.pfnSetTimeout)
        oBus.pfnSetTimeout(poBus, INHIBIT_TIMEOUT_US);
    void* poReply = nullptr;
    int lFd = -1;
    if (oBus.pfnCallMethod(poBus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", nullptr, &poReply, "ssss", "sleep:idle", "Veltrona Control Center",
                           "A card function is running", "block") >= 0) {
        // The message owns its descriptor: the lock is kept through a copy.
        int lReplyFd = -1;
        if (oBus.pfnMessageRead(poReply, "h", &lReplyFd) >= 0 && lReplyFd >= 0)
            lFd = ::fcntl(lReplyFd, F_DUPFD_CLOEXEC, 3);
    }
    if (poReply)
        oBus.pfnMessageUnref(poReply);
    oBus.pfnBusFlushCloseUnref(poBus);
    return lFd;
}

} // namespace

struct StayAwake::State
{
    mutable std::mutex oMutex;
    bool bWanted = false;
    bool bAsking = false;
    int lFd = -1;
};

StayAwake::~StayAwake()
{
    vRelease();
}

void StayAwake::vAcquire()
{
    if (!m_poState)
        m_poState = std::make_shared<State>();
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    if (m_poState->bWanted)
        return;
    m_poState->bWanted = true;
    if (m_poState->bAsking || m_poState->lFd >= 0)
        return;
    m_poState->bAsking = true;
    QThreadPool::globalInstance()->start([poState = m_poState] {
        const int lFd = lInhibit();
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        poState->bAsking = false;
        // A run that ended before logind answered gives the lock back at once.
        if (lFd >= 0 && poState->bWanted && poState->lFd < 0)
            poState->lFd = lFd;
        else if (lFd >= 0)
            ::close(lFd);
    });
}

void StayAwake::vRelease()
{
    if (!m_poState)
        return;
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->bWanted = false;
    if (m_poState->lFd >= 0) {
        ::close(m_poState->lFd);
        m_poState->lFd = -1;
    }
}

bool StayAwake::bHeld() const
{
    if (!m_poState)
        return false;
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->lFd >= 0;
}

bool StayAwake::bWanted() const
{
    if (!m_poState)
        return false;
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->bWanted;
}
