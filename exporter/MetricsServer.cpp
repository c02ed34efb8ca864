#include "exporter/MetricsServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Cuts off a connection whose request head (and body, if it has one) does
// not arrive within its deadline: libmicrohttpd's own time-out only counts idle time, so a client
// sending a header line every few seconds would hold its connection for
// good. The deadline runs from the connection's start and again from the
// end of each request; the access handler's first call (the head is
// complete) stops it. A cut is a shutdown of the socket, which the
// connection's thread sees as the client's end; the socket is closed only
// after libmicrohttpd reported the connection closed, which removes it here
// first, so a shutdown never meets a socket number already used again.
class MetricsServer::HeadWatch
{
public:
    HeadWatch(Page* pfnPage, int64_t llDeadlineMs) : m_pfnPage(pfnPage), m_oDeadline(llDeadlineMs)
    {
        m_oThread = std::thread([this] { vRun(); });
    }
    ~HeadWatch()
    {
        {
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_bStop = true;
        }
        m_oChanged.notify_all();
        m_oThread.join();
    }
    HeadWatch(const HeadWatch&) = delete;
    HeadWatch& operator=(const HeadWatch&) = delete;

    Page* pfnPage() const { return m_pfnPage; }

    void vArm(MHD_Connection* poConnection, int iSocket)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        // A request's end re-arms only a connection that is still known.
        const auto it = m_oEntries.find(poConnection);
        if (it == m_oEntries.end() && iSocket < 0)
            return;
        Entry& oEntry = it != m_oEntries.end() ? it->second : m_oEntries[poConnection];
        if (iSocket >= 0)
            oEntry.iSocket = iSocket;
        oEntry.bArmed = true;
        oEntry.oDeadline = Clock::now() + m_oDeadline;
        m_oChanged.notify_all();
    }
    void vDisarm(MHD_Connection* poConnection)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        const auto it = m_oEntries.find(poConnection);
        if (it != m_oEntries.end())
            it->second.bArmed = false;
    }
    void vClosed(MHD_Connection* poConnection)
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_oEntries.erase(poConnection);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        int iSocket = -1;
        bool bArmed = false;
        Clock::time_point oDeadline;
    };

    void vRun()
    {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        while (!m_bStop) {
            const Clock::time_point oNow = Clock::now();
            Clock::time_point oNext = oNow + m_oDeadline;
            for (auto& oItem : m_oEntries) {
                Entry& oEntry = oItem.second;
                if (!oEntry.bArmed)
                    continue;
                if (oEntry.oDeadline <= oNow) {
                    oEntry.bArmed = false;
                    if (oEntry.iSocket >= 0)
                        ::shutdown(oEntry.iSocket, SHUT_RDWR);
                } else if (oEntry.oDeadline < oNext) {
                    oNext = oEntry.oDeadline;
                }
            }
            m_oChanged.wait_until(oLock, oNext);
        }
    }

    Page* m_pfnPage;
    const std::chrono::milliseconds m_oDeadline;
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    std::map<MHD_Connection*, Entry> m_oEntries;
    bool m_bStop = false;
    std::thread m_oThread;
};

namespace {

void vNotifyConnection(void* pvWatch, MHD_Connection* poConnection, void** /*ppvSocketContext*/,
                       MHD_ConnectionNotificationCode eCode)
{
    auto* poWatch = static_cast<MetricsServer::HeadWatch*>(pvWatch);
    if (eCode == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* poInfo = MHD_get_connection_info(poConnection, MHD_CONNECTION_INFO_CONNECTION_FD);
        poWatch->vArm(poConnection, poInfo ? static_cast<int>(poInfo->connect_fd) : -1);
    } else {
        poWatch->vClosed(poConnection);
    }
}

// A request ended: the next head on the same connection has its own deadline.
void vRequestCompleted(void* pvWatch, MHD_Connection* poConnection, void** /*ppvState*/,
                       MHD_RequestTerminationCode /*eCode*/)
{
    static_cast<MetricsServer::HeadWatch*>(pvWatch)->vArm(poConnection, -1);
}

const char s_szIndex[] = "<html><head><title>vdaq-exporter</title></head><body>"
                         "<h1>vdaq-exporter</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

MHD_Result eQueue(MHD_Connection* poConnection, unsigned int uStatus, const QByteArray& baBody,
                  const char* pszContentType, const char* pszAllow = nullptr)
{
    MHD_Response* poResponse = MHD_create_response_from_buffer(
        static_cast<size_t>(baBody.size()), const_cast<char*>(baBody.constData()), MHD_RESPMEM_MUST_COPY);
    if (!poResponse)
        return MHD_NO;
    MHD_add_response_header(poResponse, MHD_HTTP_HEADER_CONTENT_TYPE, pszContentType);
    if (pszAllow)
        MHD_add_response_header(poResponse, MHD_HTTP_HEADER_ALLOW, pszAllow);
    const MHD_Result eResult = MHD_queue_response(poConnection, uStatus, poResponse);
    MHD_destroy_response(poResponse);
    return eResult;
}

MHD_Result eAccess(void* pvSelf, MHD_Connection* poConnection, const char* pszUrl, const char* pszMethod,
                   const char* /*pszVersion*/, const char* /*pszUpload*/, size_t* pdwUploadSize, void** ppvState)
{
    auto* poWatch = static_cast<MetricsServer::HeadWatch*>(pvSelf);
    // The first call of a request only announces it (its head is complete).
    // A request with a body stays under the deadline until the body is
    // through too, so a body sent a byte at a time cannot hold the
    // connection either; the body is not taken.
    if (*ppvState == nullptr) {
        *ppvState = pvSelf;
        if (!MHD_lookup_connection_value(poConnection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) &&
            !MHD_lookup_connection_value(poConnection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
            poWatch->vDisarm(poConnection);
        return MHD_YES;
    }
    if (*pdwUploadSize != 0) {
        *pdwUploadSize = 0;
        return MHD_YES;
    }
    poWatch->vDisarm(poConnection);
    MetricsServer::Page* pfnPage = poWatch->pfnPage();
    const bool bGet = std::strcmp(pszMethod, MHD_HTTP_METHOD_GET) == 0;
    const bool bHead = std::strcmp(pszMethod, MHD_HTTP_METHOD_HEAD) == 0;
    if (!bGet && !bHead)
        return eQueue(poConnection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD.\n", "text/plain; charset=utf-8",
                      "GET, HEAD");
    if (std::strcmp(pszUrl, "/metrics") == 0)
        return eQueue(poConnection, MHD_HTTP_OK,
                      (*pfnPage)(MHD_lookup_connection_value(poConnection, MHD_HEADER_KIND,
                                                             "X-Prometheus-Scrape-Timeout-Seconds")),
                      MetricsServer::CONTENT_TYPE);
    if (std::strcmp(pszUrl, "/") == 0)
        return eQueue(poConnection, MHD_HTTP_OK, QByteArray(s_szIndex), "text/html; charset=utf-8");
    return eQueue(poConnection, MHD_HTTP_NOT_FOUND, "Not found; the metrics are at /metrics.\n",
                  "text/plain; charset=utf-8");
}

} // namespace

MetricsServer::MetricsServer(Page fnPage) : m_fnPage(std::move(fnPage)) {}

MetricsServer::~MetricsServer()
{
    vStop();
}

bool MetricsServer::bStart(const QString& sAddress, uint16_t wPort, QString* psError)
{
    sockaddr_in oAddress{};
    oAddress.sin_family = AF_INET;
    oAddress.sin_port = htons(wPort);
    if (inet_pton(AF_INET, sAddress.toLatin1().constData(), &oAddress.sin_addr) != 1) {
        if (psError)
            *psError = QStringLiteral("\"%1\" is no IPv4 address.").arg(sAddress);
        return false;
    }
    if (bStartDaemon(-1, &oAddress, wPort, nullptr))
        return true;
    if (psError)
        *psError =
            QStringLiteral("Cannot listen on %1:%2 (in use, or not an address of this PC).").arg(sAddress).arg(wPort);
    return false;
}

bool MetricsServer::bStartOnSocket(int iSocket, QString* psError)
{
    if (bStartDaemon(iSocket, nullptr, 0, nullptr))
        return true;
    if (psError)
        *psError = QStringLiteral("Cannot serve on the socket systemd handed over (descriptor %1).").arg(iSocket);
    return false;
}

bool MetricsServer::bStartDaemon(int iSocket, void* pvAddress, uint16_t wPort, QString* /*psError*/)
{
    const unsigned int uFlags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG;
    m_poHeadWatch = std::make_unique<HeadWatch>(&m_fnPage, HEAD_DEADLINE_MS);
    HeadWatch* poWatch = m_poHeadWatch.get();
    // The options every daemon gets; the address or socket comes first.
    MHD_OptionItem aoOptions[] = {
        {iSocket >= 0 ? MHD_OPTION_LISTEN_SOCKET : MHD_OPTION_SOCK_ADDR, iSocket >= 0 ? iSocket : 0,
         iSocket >= 0 ? nullptr : pvAddress},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(MAX_CONNECTIONS), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(MAX_CONNECTIONS_PER_ADDRESS), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(IDLE_TIMEOUT_S), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&vNotifyConnection), poWatch},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&vRequestCompleted), poWatch},
        {MHD_OPTION_END, 0, nullptr},
    };
    m_poDaemon = MHD_start_daemon(uFlags, iSocket >= 0 ? 0 : wPort, nullptr, nullptr, &eAccess, poWatch,
                                  MHD_OPTION_ARRAY, aoOptions, MHD_OPTION_END);
    if (!m_poDaemon) {
        m_poHeadWatch.reset();
        return false;
    }
    const MHD_DaemonInfo* poInfo = MHD_get_daemon_info(m_poDaemon, MHD_DAEMON_INFO_BIND_PORT);
    m_wPort = poInfo ? poInfo->port : wPort;
    return true;
}

int MetricsServer::iActivationSocket()
{
    // The first descriptor systemd passes is 3.
    constexpr int FIRST_SOCKET = 3;
    const QByteArray baPid = qgetenv("LISTEN_PID");
    const QByteArray baCount = qgetenv("LISTEN_FDS");
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    bool bPid = false;
    bool bCount = false;
    if (baPid.toLongLong(&bPid) != static_cast<qlonglong>(getpid()) || !bPid || baCount.toInt(&bCount) < 1 || !bCount)
        return -1;
    fcntl(FIRST_SOCKET, F_SETFD, FD_CLOEXEC);
    return FIRST_SOCKET;
}

void MetricsServer::vStop()
{
    if (m_poDaemon) {
        MHD_stop_daemon(m_poDaemon);
        m_poDaemon = nullptr;
    }
    m_poHeadWatch.reset();
}
