#include "exporter/MetricsServer.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

const char s_szIndex[] = "<html><head><title>vdaq-exporter</title></head><body>"
                         "<h1>vdaq-exporter</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

MHD_Result eQueue(MHD_Connection* poConnection, unsigned int uStatus, const QByteArray& baBody,
                  const char* pszContentType)
{
    MHD_Response* poResponse = MHD_create_response_from_buffer(
        static_cast<size_t>(baBody.size()), const_cast<char*>(baBody.constData()), MHD_RESPMEM_MUST_COPY);
    if (!poResponse)
        return MHD_NO;
    MHD_add_response_header(poResponse, MHD_HTTP_HEADER_CONTENT_TYPE, pszContentType);
    const MHD_Result eResult = MHD_queue_response(poConnection, uStatus, poResponse);
    MHD_destroy_response(poResponse);
    return eResult;
}

MHD_Result eAccess(void* pvSelf, MHD_Connection* poConnection, const char* pszUrl, const char* pszMethod,
                   const char* /*pszVersion*/, const char* /*pszUpload*/, size_t* pdwUploadSize, void** ppvState)
{
    // The first call of a request only announces it; a body is not taken.
    if (*ppvState == nullptr) {
        *ppvState = pvSelf;
        return MHD_YES;
    }
    if (*pdwUploadSize != 0) {
        *pdwUploadSize = 0;
        return MHD_YES;
    }
    auto* pfnPage = static_cast<MetricsServer::Page*>(pvSelf);
    const bool bGet = std::strcmp(pszMethod, MHD_HTTP_METHOD_GET) == 0;
    const bool bHead = std::strcmp(pszMethod, MHD_HTTP_METHOD_HEAD) == 0;
    if (!bGet && !bHead)
        return eQueue(poConnection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD.\n", "text/plain; charset=utf-8");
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
    if (iSocket >= 0)
        m_poDaemon = MHD_start_daemon(uFlags, 0, nullptr, nullptr, &eAccess, &m_fnPage, MHD_OPTION_LISTEN_SOCKET,
                                      static_cast<MHD_socket>(iSocket), MHD_OPTION_CONNECTION_LIMIT,
                                      static_cast<unsigned int>(MAX_CONNECTIONS), MHD_OPTION_CONNECTION_TIMEOUT,
                                      static_cast<unsigned int>(IDLE_TIMEOUT_S), MHD_OPTION_END);
    else
        m_poDaemon = MHD_start_daemon(uFlags, wPort, nullptr, nullptr, &eAccess, &m_fnPage, MHD_OPTION_SOCK_ADDR,
                                      static_cast<sockaddr*>(pvAddress), MHD_OPTION_CONNECTION_LIMIT,
                                      static_cast<unsigned int>(MAX_CONNECTIONS), MHD_OPTION_CONNECTION_TIMEOUT,
                                      static_cast<unsigned int>(IDLE_TIMEOUT_S), MHD_OPTION_END);
    if (!m_poDaemon)
        return false;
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
}
