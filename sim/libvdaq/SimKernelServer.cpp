/*
 * Runs a single background thread that answers requests for simulated kernel devices over Unix
 * stream sockets. vPublish binds one listening socket per non-null device, named by its index, and
 * closes and unlinks the sockets of devices no longer listed. lConnect hands out one end of a
 * socket pair; the other end reaches the thread through a pending list and a wake pipe. Each round
 * the thread takes pending clients, polls the wake pipe, listeners and clients, accepts new
 * connections and serves one framed request per readable client through the device's dwRequest. A
 * mutex guards the card map, listeners, pending list and start flag; the client list belongs to
 * the thread alone.
 */
#include "SimKernelServer.h"

#include "SimKernelDevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace SimKernelServer {

namespace {

// Every request must start with this word and every reply starts with kReplyMagic; a request with
// any other first word ends its connection.
constexpr uint32_t kRequestMagic = 0x51524B56;
constexpr uint32_t kReplyMagic = 0x50524B56;
// Caps both the input and the output length a request may name at 256 MiB (256 << 20 bytes); a
// larger value ends the connection before any payload is read.
constexpr uint32_t kMaxPayload = 256u << 20;
const char* const g_szClass = "{65B446D1-35B5-4D40-9012-1DBA5E964F0F}";

// One connection: its socket, the device that answers it and the per-connection state that device
// keeps, copied by value from the pending list into the thread's list.
struct Client
{
    int lFd;
    std::shared_ptr<SimKernelDevice> poDevice;
    SimKernelDevice::Connection oConnection;
};

// A bound listening socket, its file path (unlinked when the device leaves) and the device that
// connections accepted from it are given.
struct Listener
{
    int lFd;
    QByteArray baPath;
    std::shared_ptr<SimKernelDevice> poDevice;
};

class Server
{
public:
    static Server& instance()
    {
        // Lives as long as the process: the library stays loaded (nodelete).
        static Server* s_poServer = new Server;
        return *s_poServer;
    }

    // Holds the card's device weakly, so this map never keeps a device alive; a second call for
    // the same card replaces the entry.
    void vAttach(const SimCard* poCard, const std::shared_ptr<SimKernelDevice>& poDevice)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_oAttached[poCard] = poDevice;
    }

    // Null both for a card never attached and for one whose device has since been destroyed;
    // entries are never removed.
    std::shared_ptr<SimKernelDevice> poDeviceOf(const SimCard* poCard)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        const auto it = m_oAttached.find(poCard);
        return it == m_oAttached.end() ? nullptr : it->second.lock();
    }

    void vPublish(const std::vector<std::shared_ptr<SimKernelDevice>>& aoDevices)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        // Without XDG_RUNTIME_DIR the folder falls back to one under the temp path, keyed by the
        // numeric user id.
        QString sRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (sRuntime.isEmpty())
            sRuntime = QDir::tempPath() + QStringLiteral("/vdaq-runtime-%1").arg(::getuid());
        const QString sFolder = sRuntime + QStringLiteral("/vdaq-kernel/") + QLatin1String(g_szClass);
        std::map<int, Listener> oNew;
        // Index i becomes device number i, so a null entry leaves a gap in the numbering instead
        // of shifting later devices down.
        for (size_t i = 0; i < aoDevices.size(); ++i) {
            if (!aoDevices[i])
                continue;
            const int lNumber = static_cast<int>(i);
            auto it = m_oListeners.find(lNumber);
            aoDevices[i]->vSetDeviceNumber(lNumber);
            // Same device at the same number: the open socket and its file are carried over
            // untouched.
            if (it != m_oListeners.end() && it->second.poDevice == aoDevices[i]) {
                oNew[lNumber] = it->second;
                m_oListeners.erase(it);
                continue;
            }
            // A different device at a known number reuses the bound socket; connections accepted
            // before keep the device they were accepted for.
            if (it != m_oListeners.end()) {
                oNew[lNumber] = it->second;
                oNew[lNumber].poDevice = aoDevices[i];
                m_oListeners.erase(it);
                continue;
            }
            QDir().mkpath(sFolder);
            const QByteArray baPath = QFile::encodeName(sFolder + QLatin1Char('/') + QString::number(lNumber));
            // If no socket can be made the device still gets its number but has no listener in the
            // new map.
            const int lFd = lListen(baPath);
            if (lFd >= 0)
                oNew[lNumber] = Listener{lFd, baPath, aoDevices[i]};
        }
        // Whatever is left in the old map had no non-null entry this time, so its socket is closed
        // and its file removed.
        for (auto& oOld : m_oListeners) {
            ::close(oOld.second.lFd);
            ::unlink(oOld.second.baPath.constData());
        }
        m_oListeners.swap(oNew);
        // The thread starts on the first publish or connect and is woken so it polls the new
        // listener set.
        vStartLocked();
        vWake();
    }

    int lConnect(const std::shared_ptr<SimKernelDevice>& poDevice)
    {
        int alPair[2];
        // The pair is made before the lock is taken; on failure nothing is queued and -1 is
        // returned.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, alPair) != 0)
            return -1;
        std::lock_guard<std::mutex> oLock(m_oMutex);
        // The server keeps end 0, marked open at once, and the caller gets end 1.
        Client oClient{alPair[0], poDevice, {}};
        oClient.oConnection.bOpen = true;
        m_aoPending.push_back(oClient);
        vStartLocked();
        vWake();
        return alPair[1];
    }

    ~Server() = default;

private:
    Server()
    {
        // Non-blocking, so the drain loop in vRun ends once the pipe is empty and vWake never
        // blocks while the caller holds the mutex; on failure both ends stay -1 and vWake writes
        // nothing.
        if (::pipe2(m_alWake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_alWake[0] = m_alWake[1] = -1;
    }

    // Returns a listening descriptor for the path or -1; the path must be shorter than sun_path so
    // the zero-filled address keeps its terminating zero.
    static int lListen(const QByteArray& baPath)
    {
        sockaddr_un stAddress{};
        stAddress.sun_family = AF_UNIX;
        if (static_cast<size_t>(baPath.size()) >= sizeof(stAddress.sun_path))
            return -1;
        std::memcpy(stAddress.sun_path, baPath.constData(), static_cast<size_t>(baPath.size()));
        const int lFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (lFd < 0)
            return -1;
        if (::bind(lFd, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) != 0) {
            // A socket left by an ended process is taken over; a live one is not.
            const int lProbe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A process still listening at the path accepts this probe; only when the connect
            // fails is the file unlinked and bound again.
            const bool bLive =
                lProbe >= 0 && ::connect(lProbe, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) == 0;
            if (lProbe >= 0)
                ::close(lProbe);
            if (bLive || ::unlink(baPath.constData()) != 0 ||
                ::bind(lFd, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) != 0) {
                ::close(lFd);
                return -1;
            }
        }
        if (::listen(lFd, 8) != 0) {
            ::close(lFd);
            return -1;
        }
        return lFd;
    }

    void vWake()
    {
        // One byte per wake; several wakes before the thread runs are all drained in one pass.
        const char c = 1;
        if (m_alWake[1] >= 0 && ::write(m_alWake[1], &c, 1) < 0) {
        }
    }

    // Called with m_oMutex held, which keeps two callers from both starting a thread; the detached
    // thread uses this for the rest of the process, which the never-destroyed instance allows.
    void vStartLocked()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        std::thread([this] { vRun(); }).detach();
    }

    // Reads exactly uLen bytes, retrying after signals; end of stream (0) or any other error gives
    // false with the buffer partly filled.
    static bool bReadAll(int lFd, void* pv, size_t uLen)
    {
        auto* pc = static_cast<char*>(pv);
        while (uLen > 0) {
            const ssize_t l = ::read(lFd, pc, uLen);
            if (l < 0 && errno == EINTR)
                continue;
            if (l <= 0)
                return false;
            pc += l;
            uLen -= static_cast<size_t>(l);
        }
        return true;
    }

    static bool bWriteAll(int lFd, const void* pv, size_t uLen)
    {
        const auto* pc = static_cast<const char*>(pv);
        while (uLen > 0) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE
            // to the process.
            const ssize_t l = ::send(lFd, pc, uLen, MSG_NOSIGNAL);
            if (l < 0 && errno == EINTR)
                continue;
            if (l <= 0)
                return false;
            pc += l;
            uLen -= static_cast<size_t>(l);
        }
        return true;
    }

    // One request of a client; false ends the connection. A device end with
    // a fault closes, stops answering or answers more than was asked.
    static bool bServe(Client& oClient)
    {
        SimKernelDevice::Connection& oConnection = oClient.oConnection;
        const SimIspSpec::KernelFault eFault = oClient.poDevice->eKernelFault();
        // The fault takes effect once the connection has answered lKernelFaultAfter requests; with
        // KERNEL_CLOSE and a threshold of 2, requests 1 and 2 are answered and the connection
        // closes right after the second, and with 0 it closes before reading anything.
        const bool bFaulty =
            eFault != SimIspSpec::KERNEL_OK && oConnection.lAnswered >= oClient.poDevice->lKernelFaultAfter();
        if (bFaulty && eFault == SimIspSpec::KERNEL_CLOSE)
            return false;
        uint32_t adwHeader[5]; // magic, code, input and output length, request number
        // A short read, a wrong first word or an oversized length ends the connection.
        if (!bReadAll(oClient.lFd, adwHeader, sizeof(adwHeader)) || adwHeader[0] != kRequestMagic ||
            adwHeader[2] > kMaxPayload || adwHeader[3] > kMaxPayload)
            return false;
        QByteArray baIn(static_cast<int>(adwHeader[2]), Qt::Uninitialized);
        if (adwHeader[2] && !bReadAll(oClient.lFd, baIn.data(), adwHeader[2]))
            return false;
        // A stalled connection still reads each request whole so the stream stays framed, but
        // never answers again.
        if (oConnection.bStalled || (bFaulty && eFault == SimIspSpec::KERNEL_STALL)) {
            oConnection.bStalled = true;
            return true;
        }
        QByteArray baOut;
        // The output length the client allows goes to the device; the reply's length word is what
        // the device actually put in baOut.
        const uint32_t dwStatus = oClient.poDevice->dwRequest(oConnection, adwHeader[1], baIn, adwHeader[3], baOut);
        // The last word echoes the request number so the client can match the reply to its
        // request.
        const uint32_t adwReply[4] = {kReplyMagic, dwStatus, static_cast<uint32_t>(baOut.size()), adwHeader[4]};
        QByteArray baReply(reinterpret_cast<const char*>(adwReply), sizeof(adwReply));
        baReply += baOut;
        // Over-answering sends the whole answer twice: a client that takes
        // the second copy as the next answer is off by one from then on.
        if (bFaulty && eFault == SimIspSpec::KERNEL_OVER_ANSWER)
            baReply += baReply;
        if (!bWriteAll(oClient.lFd, baReply.constData(), static_cast<size_t>(baReply.size())))
            return false;
        // Counted only after the whole reply was sent.
        ++oConnection.lAnswered;
        return !(eFault == SimIspSpec::KERNEL_CLOSE && oConnection.lAnswered >= oClient.poDevice->lKernelFaultAfter());
    }

    void vRun()
    {
        // Owned by this thread alone, so serving needs no lock; requests of all connections are
        // answered one at a time here.
        std::vector<Client> aoClients;
        for (;;) {
            std::vector<pollfd> astPoll;
            std::vector<std::shared_ptr<SimKernelDevice>> aoListening;
            {
                std::lock_guard<std::mutex> oLock(m_oMutex);
                for (Client& oClient : m_aoPending)
                    aoClients.push_back(oClient);
                m_aoPending.clear();
                // Slot 0 is the wake pipe and slots 1 to uClientsAt - 1 are listeners in map
                // order, matched by index to aoListening; client slots follow.
                astPoll.push_back(pollfd{m_alWake[0], POLLIN, 0});
                for (const auto& oEntry : m_oListeners) {
                    astPoll.push_back(pollfd{oEntry.second.lFd, POLLIN, 0});
                    aoListening.push_back(oEntry.second.poDevice);
                }
            }
            const size_t uClientsAt = astPoll.size();
            // Clients accepted below were not polled in this round.
            const size_t uPolledClients = aoClients.size();
            for (const Client& oClient : aoClients)
                astPoll.push_back(pollfd{oClient.lFd, POLLIN, 0});
            // Waits without timeout; new listeners and pending clients arrive through the wake
            // pipe.
            if (::poll(astPoll.data(), astPoll.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (astPoll[0].revents) {
                char ac[64];
                // Drains every wake byte; the non-blocking read fails once the pipe is empty.
                while (::read(m_alWake[0], ac, sizeof(ac)) > 0) {
                }
            }
            for (size_t i = 1; i < uClientsAt; ++i) {
                if (!(astPoll[i].revents & POLLIN))
                    continue;
                // A failed accept is dropped; the listener is polled again next round.
                const int lFd = ::accept4(astPoll[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (lFd >= 0)
                    aoClients.push_back(Client{lFd, aoListening[i - 1], {}});
            }
            std::vector<Client> aoKept;
            for (size_t i = 0; i < aoClients.size(); ++i) {
                Client& oClient = aoClients[i];
                // Any returned event, hang-up or error included, goes into bServe, whose failed
                // read then ends the connection.
                const short sEvents = i < uPolledClients ? astPoll[uClientsAt + i].revents : 0;
                if (sEvents && !bServe(oClient)) {
                    // The device hears of the disconnect before the socket is closed.
                    oClient.poDevice->vDisconnect(oClient.oConnection);
                    ::close(oClient.lFd);
                    continue;
                }
                aoKept.push_back(oClient);
            }
            aoClients.swap(aoKept);
        }
    }

    std::mutex m_oMutex;
    std::map<const SimCard*, std::weak_ptr<SimKernelDevice>> m_oAttached;
    std::map<int, Listener> m_oListeners;
    std::vector<Client> m_aoPending;
    int m_alWake[2] = {-1, -1};
    bool m_bStarted = false;
};

} // namespace

void vAttach(const SimCard* poCard, const std::shared_ptr<SimKernelDevice>& poDevice)
{
    Server::instance().vAttach(poCard, poDevice);
}

std::shared_ptr<SimKernelDevice> poDeviceOf(const SimCard* poCard)
{
    return Server::instance().poDeviceOf(poCard);
}

void vPublish(const std::vector<std::shared_ptr<SimKernelDevice>>& aoDevices)
{
    Server::instance().vPublish(aoDevices);
}

int lConnect(const std::shared_ptr<SimKernelDevice>& poDevice)
{
    return Server::instance().lConnect(poDevice);
}

} // namespace SimKernelServer
