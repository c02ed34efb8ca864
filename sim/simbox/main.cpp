// vdaq-simbox: one simulated LAN box or remote server on a loopback address.
#include "SimBoxOptions.h"
#include "SimBoxServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_aiSignalPipe[2] = {-1, -1};

void vOnSignal(int iSignal)
{
    const char c = static_cast<char>(iSignal);
    const ssize_t iWritten = ::write(g_aiSignalPipe[1], &c, 1);
    (void)iWritten;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication oApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdaq-simbox"));

    SimBoxSpec oBox;
    QString sError;
    QString sHelp;
    bool bHelpOnly = false;
    if (!SimBoxOptions::bParse(QCoreApplication::arguments(), oBox, sError, sHelp, bHelpOnly)) {
        std::fprintf(stderr, "vdaq-simbox: %s\n\n%s", qPrintable(sError), qPrintable(sHelp));
        return 2;
    }
    if (bHelpOnly) {
        std::fputs(qPrintable(sHelp), stdout);
        return 0;
    }

    // SIGINT/SIGTERM end the event loop through a pipe, so the sockets close cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_aiSignalPipe) != 0) {
        std::perror("vdaq-simbox: socketpair");
        return 1;
    }
    struct sigaction oAction
    {
    };
    oAction.sa_handler = vOnSignal;
    sigemptyset(&oAction.sa_mask);
    oAction.sa_flags = SA_RESTART;
    sigaction(SIGINT, &oAction, nullptr);
    sigaction(SIGTERM, &oAction, nullptr);
    // A test that starts the box names itself here, and the box ends with it
    // (as on SIGTERM): a test that crashes leaves no box behind that holds
    // its loopback address against the tests after it.
    const QByteArray baParent = qgetenv("VDAQ_SIMBOX_PARENT");
    if (!baParent.isEmpty()) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != baParent.toLongLong())
            return 0; // the test ended before the box got here
    }
    QSocketNotifier oNotifier(g_aiSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&oNotifier, &QSocketNotifier::activated, &oApp, [&]() {
        char c = 0;
        const ssize_t iRead = ::read(g_aiSignalPipe[0], &c, 1);
        (void)iRead;
        std::fprintf(stderr, "vdaq-simbox %s: signal %d, stopping\n", qPrintable(oBox.sAddress), int(c));
        QCoreApplication::quit();
    });

    SimBoxServer oServer(oBox);
    if (!oServer.bStart(sError)) {
        std::fprintf(stderr, "vdaq-simbox %s: %s\n", qPrintable(oBox.sAddress), qPrintable(sError));
        return 1;
    }
    // Tests and the demo change the box's state while it runs.
    QSocketNotifier* poCommands = nullptr;
    QByteArray baCommand;
    if (QCoreApplication::arguments().contains(QStringLiteral("--commands"))) {
        poCommands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &oApp);
        QObject::connect(poCommands, &QSocketNotifier::activated, &oApp, [&]() {
            char acBuffer[512];
            const ssize_t iRead = ::read(STDIN_FILENO, acBuffer, sizeof acBuffer);
            if (iRead <= 0) {
                poCommands->setEnabled(false); // end of the channel: the box goes on as it is
                return;
            }
            baCommand.append(acBuffer, static_cast<int>(iRead));
            int iEnd;
            while ((iEnd = baCommand.indexOf('\n')) >= 0) {
                oServer.bCommand(baCommand.left(iEnd));
                baCommand.remove(0, iEnd + 1);
            }
            if (baCommand.size() > 4096)
                baCommand.clear();
        });
    }
    const int iResult = QCoreApplication::exec();
    std::fprintf(stderr, "vdaq-simbox %s: stopped\n", qPrintable(oBox.sAddress));
    return iResult;
}
