#ifndef METRICSSERVER_H
#define METRICSSERVER_H

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct MHD_Daemon;

// The HTTP side, through libmicrohttpd: GET /metrics answers with the page
// the handler makes, "/" with a link to it, anything else 404 (or 405 for
// another method, with "Allow: GET, HEAD"). Each connection has its own
// thread, so scrapes that wait for the same collection do not hold each
// other up. Their number, their number per client address, their idle time
// and the time for a request head are bounded, so that slow or many clients
// of one address never take every connection from Prometheus.
class MetricsServer
{
public:
    // Makes the page; pszScrapeTimeout is the scraper's announced time-out
    // in seconds (X-Prometheus-Scrape-Timeout-Seconds), or null.
    using Page = std::function<QByteArray(const char* pszScrapeTimeout)>;

    static constexpr uint32_t MAX_CONNECTIONS = 32;
    static constexpr uint32_t MAX_CONNECTIONS_PER_ADDRESS = 8;
    static constexpr uint32_t IDLE_TIMEOUT_S = 30;
    // From the connection's start, or the end of its last request, to the
    // end of the next request head; a client that sends its head slower
    // (one line every few seconds) is cut off then.
    static constexpr int64_t HEAD_DEADLINE_MS = 10000;

    explicit MetricsServer(Page fnPage);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on the IPv4 address and port (0: a free one); false with the reason.
    bool bStart(const QString& sAddress, uint16_t wPort, QString* psError);
    // Serves on a socket that already listens (handed over by systemd's
    // socket activation); false with the reason.
    bool bStartOnSocket(int iSocket, QString* psError);

    // The first socket systemd handed to this process (LISTEN_PID, LISTEN_FDS),
    // or -1 when the process was not socket-activated. The variables are
    // removed, so that no child takes them for its own.
    static int iActivationSocket();
    void vStop();
    // The port it listens on.
    uint16_t wPort() const { return m_wPort; }

    // The deadline of request heads (MetricsServer.cpp).
    class HeadWatch;

    static constexpr const char* CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

private:
    bool bStartDaemon(int iSocket, void* pvAddress, uint16_t wPort, QString* psError);

    Page m_fnPage;
    std::unique_ptr<HeadWatch> m_poHeadWatch;
    MHD_Daemon* m_poDaemon = nullptr;
    uint16_t m_wPort = 0;
};

#endif
