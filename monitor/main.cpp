// LanbayMonitor: watches one LAN box or remote server from the system tray.
#include "monitor/NM_CommandLine.h"
#include "monitor/NM_IPDialog.h"
#include "monitor/NM_Main.h"
#include "monitor/NM_Settings.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int EXIT_NO_ADDRESS = 1;
int g_aiSignalPipe[2] = {-1, -1};

void vOnSignal(int iSignal)
{
    const char c = static_cast<char>(iSignal);
    const ssize_t iWritten = ::write(g_aiSignalPipe[1], &c, 1);
    (void)iWritten;
}

// Without a display nobody can answer a box: the program then runs on the
// offscreen platform and says on the terminal what it would show.
void vChooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Help and version asked from a terminal go to the terminal, before any
// display is needed; a start from the desktop shows them in a box.
bool bAnswerOnTerminal(int argc, char* argv[])
{
    QStringList asArguments;
    for (int i = 0; i < argc; ++i)
        asArguments << QString::fromLocal8Bit(argv[i]);
    const NM_CommandLine::Result oCommand = NM_CommandLine::oParse(asArguments);
    if (oCommand.eAction != NM_CommandLine::ACTION_HELP && oCommand.eAction != NM_CommandLine::ACTION_VERSION)
        return false;
    if (!::isatty(STDOUT_FILENO))
        return false;
    const QString sText = oCommand.eAction == NM_CommandLine::ACTION_HELP
                              ? NM_CommandLine::sHelpText(asArguments.value(0))
                              : NM_CommandLine::sVersion();
    std::printf("%s\n", qPrintable(sText.trimmed()));
    std::fflush(stdout);
    return true;
}

bool bUnattended()
{
    const QString sPlatform = QGuiApplication::platformName();
    return sPlatform == QLatin1String("offscreen") || sPlatform == QLatin1String("minimal");
}

// SIGTERM and SIGINT close the window like Quit, so the settings are written.
void vCloseOnSignal(NM_Main& oWindow, QSocketNotifier*& poNotifier)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_aiSignalPipe) != 0)
        return;
    struct sigaction oAction
    {
    };
    oAction.sa_handler = vOnSignal;
    sigemptyset(&oAction.sa_mask);
    oAction.sa_flags = SA_RESTART;
    sigaction(SIGINT, &oAction, nullptr);
    sigaction(SIGTERM, &oAction, nullptr);
    poNotifier = new QSocketNotifier(g_aiSignalPipe[0], QSocketNotifier::Read, &oWindow);
    QObject::connect(poNotifier, &QSocketNotifier::activated, &oWindow, [&oWindow]() {
        char c = 0;
        const ssize_t iRead = ::read(g_aiSignalPipe[0], &c, 1);
        (void)iRead;
        oWindow.close();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    // A write to a closed socket or pipe fails with EPIPE instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (bAnswerOnTerminal(argc, argv))
        return 0;
    vChooseHeadlessPlatform();
    QApplication oApp(argc, argv);
    QApplication::setOrganizationName(QLatin1String(NM_Settings::ORGANISATION));
    QApplication::setApplicationName(QLatin1String(NM_Settings::APPLICATION));
    // Docks and task bars group the window with its launcher by this name
    // (packaging/example.veltrona.LanbayMonitor.desktop).
    QGuiApplication::setDesktopFileName(QLatin1String("example.veltrona.LanbayMonitor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LanbayMonitor/trayicon.png")));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool bNoClicks = bUnattended();

    const NM_CommandLine::Result oCommand = NM_CommandLine::oParse(QCoreApplication::arguments());
    if (oCommand.eAction == NM_CommandLine::ACTION_HELP || oCommand.eAction == NM_CommandLine::ACTION_VERSION) {
        const bool bHelp = oCommand.eAction == NM_CommandLine::ACTION_HELP;
        const QString sTitle = bHelp ? QStringLiteral("Help") : QStringLiteral("Version");
        const QString sText =
            bHelp ? NM_CommandLine::sHelpText(QCoreApplication::applicationFilePath()) : NM_CommandLine::sVersion();
        if (bNoClicks)
            std::printf("%s\n", qPrintable(sText.trimmed()));
        else
            QMessageBox::information(nullptr, sTitle, sText);
        return 0;
    }

    const QStringList asOffered = NM_Settings::asOfferedAddresses();
    QString sAddress = oCommand.sAddress;
    QString sNote = oCommand.sNote;
    while (oCommand.eAction == NM_CommandLine::ACTION_ASK_ADDRESS && sAddress.isEmpty()) {
        if (bNoClicks) {
            std::fprintf(stderr, "Lanbay Monitor: %s\n", qPrintable(sNote));
            return EXIT_NO_ADDRESS;
        }
        NM_IPDialog oDialog(sNote, asOffered);
        if (oDialog.exec() != QDialog::Accepted)
            return EXIT_NO_ADDRESS;
        sAddress = oDialog.sAddress();
        if (NM_CommandLine::oParse({QString(), sAddress}).eAction != NM_CommandLine::ACTION_MONITOR) {
            sNote = QStringLiteral("Provided IP address is invalid.");
            sAddress.clear();
        }
    }

    NM_Main oWindow(sAddress, asOffered, bNoClicks);
    QObject::connect(&oWindow, &NM_Main::sigEnded, &oApp, &QCoreApplication::exit, Qt::QueuedConnection);
    QSocketNotifier* poNotifier = nullptr;
    vCloseOnSignal(oWindow, poNotifier);
    oWindow.show();
    return QApplication::exec();
}
