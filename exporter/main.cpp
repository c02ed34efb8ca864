// vdaq-exporter: the cards, LAN boxes and test results of one station as
// Prometheus metrics on /metrics.
#include "control/core/ProgramVersion.h"
#include "control/driver/VdaqLibrary.h"
#include "exporter/ExporterSettings.h"
#include "exporter/FleetCollector.h"
#include "exporter/MetricsPage.h"
#include "exporter/MetricsServer.h"
#include "exporter/ScrapeCache.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

const char s_szHelp[] = "Usage: vdaq-exporter [--listen ADDRESS:PORT] [--help] [--version]\n"
                        "Serves the cards, LAN boxes and test results of this PC as Prometheus metrics on\n"
                        "http://ADDRESS:PORT/metrics (default 127.0.0.1:9758). Settings: "
                        "~/.config/Veltrona GmbH/vdaq-exporter.conf\n";

int iFail(const QString& sText)
{
    std::fprintf(stderr, "vdaq-exporter: %s\n", sText.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Termination signals are taken by one thread of their own, never by a
    // thread of the server or the collection: blocked before any thread
    // starts. That thread ends the process at once in every state (also
    // while the driver library is bound or a collection hangs): nothing is
    // left to save, and nothing is waited for, since stopping the server
    // would join scrapes that wait for a collection whose threads may hang
    // in the driver. The system closes the sockets.
    sigset_t oSignals;
    sigemptyset(&oSignals);
    sigaddset(&oSignals, SIGINT);
    sigaddset(&oSignals, SIGTERM);
    sigaddset(&oSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &oSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([oSignals] {
        int iSignal = 0;
        sigwait(&oSignals, &iSignal);
        std::fprintf(stderr, "vdaq-exporter: ending on signal %d\n", iSignal);
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();

    QCoreApplication oApp(argc, argv);
    QString sProblems;
    ExporterSettings oSettings = ExporterSettings::oLoad(&sProblems);
    if (!sProblems.isEmpty())
        std::fprintf(stderr, "vdaq-exporter: %s", sProblems.toLocal8Bit().constData());

    const QStringList asArguments = oApp.arguments().mid(1);
    for (int i = 0; i < asArguments.size(); ++i) {
        const QString& sArgument = asArguments[i];
        if (sArgument == QLatin1String("--help") || sArgument == QLatin1String("-h")) {
            std::fputs(s_szHelp, stdout);
            return 0;
        }
        if (sArgument == QLatin1String("--version") || sArgument == QLatin1String("-v")) {
            std::printf("vdaq-exporter %d.%d.%d\n", VDAQCONTROL_VERSION_MAJOR, VDAQCONTROL_VERSION_MINOR,
                        VDAQCONTROL_VERSION_BUILD);
            return 0;
        }
        QString sListen;
        if (sArgument == QLatin1String("--listen") && i + 1 < asArguments.size())
            sListen = asArguments[++i];
        else if (sArgument.startsWith(QLatin1String("--listen=")))
            sListen = sArgument.mid(9);
        else
            return iFail(QStringLiteral("unknown argument \"%1\"\n%2").arg(sArgument, QLatin1String(s_szHelp)));
        QString sError;
        if (!oSettings.bSetListen(sListen, &sError))
            return iFail(sError);
    }

    // The exporter's own calls stay out of the driver's communication log:
    // a scrape every few seconds would fill it.
    const uint32_t dwBind = dwBindVdaqLibrary(true);
    if (dwBind != VDAQ_BIND_OK)
        return iFail(QStringLiteral("the driver library %1 could not be bound (code %2).")
                         .arg(QLatin1String(VdaqLibraryFileName()))
                         .arg(dwBind));

    FleetCollector::Options oOptions;
    oOptions.dwBoxTimeoutMs = oSettings.dwBoxTimeoutMs;
    // The collection ends a little before the scrape must answer.
    oOptions.llTimeLimitMs = oSettings.llScrapeTimeLimitMs * 4 / 5;
    oOptions.sResultFolder = oSettings.sResultFolder;
    int iExit = 0;
    {
        FleetCollector oCollector(oOptions);
        ScrapeCache oCache([&oCollector] { return oCollector.poCollect(); }, oSettings.llMinIntervalMs);
        MetricsServer oServer([&oCache, &oSettings](const char* pszScrapeTimeout) {
            const ScrapeCache::Served oServed = oCache.oServe(oSettings.llScrapeLimitMs(pszScrapeTimeout));
            return MetricsPage::baRender(oServed.poReading.get(), {oServed.llErrorsTotal, oServed.bStale});
        });
        QString sError;
        // Started by its socket unit, it serves where the unit listens.
        const int iSocket = MetricsServer::iActivationSocket();
        const bool bStarted = iSocket >= 0 ? oServer.bStartOnSocket(iSocket, &sError)
                                           : oServer.bStart(oSettings.sListenAddress, oSettings.wPort, &sError);
        if (!bStarted) {
            iExit = iFail(sError);
        } else {
            if (iSocket >= 0)
                std::printf("vdaq-exporter: serving on the socket systemd handed over, port %u\n",
                            static_cast<unsigned>(oServer.wPort()));
            else
                std::printf("vdaq-exporter: listening on http://%s:%u/metrics\n",
                            oSettings.sListenAddress.toLatin1().constData(), static_cast<unsigned>(oServer.wPort()));
            std::fflush(stdout);
            // Serves until the signal thread ends the process.
            for (;;)
                pause();
        }
    }
    // A box thread may still wait for its answer in the driver: the process
    // ends at once, without the exit handlers that would unload what it uses.
    std::fflush(nullptr);
    std::_Exit(iExit);
}
