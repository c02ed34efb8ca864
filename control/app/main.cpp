#include "control/app/CVdaqControl.h"
#include "control/app/CommandLine.h"
#include "control/app/InstallerHandover.h"
#include "control/app/QuitSignals.h"
#include "control/app/SupportReportRun.h"
#include "control/core/ProgramSettings.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/diagnostics/TestResult.h"
#include "control/driver/VdaqLibrary.h"

#include "common/TraceLog.h"

#include <QApplication>
#include <QDateTime>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// A process exit status keeps only its low 8 bits; a code beyond them is also
// printed on standard output so that a calling harness can read it whole.
int exitCode(int32_t lCode)
{
    if (lCode < 0 || lCode > 255) {
        std::printf("%d\n", lCode);
        std::fflush(stdout);
    }
    return lCode;
}

// A harness on a headless test station runs the automatic tests without a
// display; an explicit platform choice always wins.
void chooseHeadlessPlatform(const StartOptions& oOptions)
{
    if (!oOptions.bAutoMode || qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Where an automatic run writes its result: the option, else the
// environment; nowhere outside the automatic mode.
QString resultPath(const StartOptions& oOptions)
{
    if (!oOptions.bAutoMode)
        return QString();
    if (!oOptions.sResultFile.empty())
        return QString::fromLocal8Bit(oOptions.sResultFile.c_str());
    return qEnvironmentVariable("VDAQ_RESULT_FILE");
}

// The end of a recorded run: the exit code stays what it is, also when the
// file cannot be written (that is said on standard error).
void writeResult(TestResult& oResult, const QString& sPath, int32_t lCode, int lSignal)
{
    if (sPath.isEmpty())
        return;
    TestResult::vSetCurrent(nullptr);
    QString sReason;
    if (lSignal)
        sReason =
            QStringLiteral("ended by %1 before the test was finished").arg(QLatin1String(QuitSignals::szName(lSignal)));
    else if (!oResult.bFinished())
        sReason = UserNotice::sLastUnattended();
    // A run that never reached its card still names the driver library.
    if (!oResult.bDriverKnown()) {
        if (bVdaqLibraryBound()) {
            int32_t lVersion = 0;
            int32_t lType = 0;
            g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion);
            g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &lType);
            oResult.vSetDriver(lVersion, lType, 0, 0);
        } else {
            oResult.vSetDriverNotLoaded();
        }
    }
    oResult.vSetEnd(QDateTime::currentDateTimeUtc());
    oResult.vSetExit(lCode, sReason);
    QString sError;
    if (!oResult.bWriteFile(sPath, sError)) {
        const QByteArray ac =
            QStringLiteral("the result file \"%1\" could not be written: %2").arg(sPath, sError).toLocal8Bit();
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s\n", ac.constData());
        std::fprintf(stderr, "vdaqcontrol: %s\n", ac.constData());
        std::fflush(stderr);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Ctrl+C, SIGTERM and SIGHUP wait until their handler exists: a signal
    // in the first milliseconds still ends the run like Quit, with its code
    // and its result file.
    QuitSignals::vHoldUntilHandled();
    // A write to a closed socket or pipe fails with EPIPE instead of ending
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The arguments are read before the application exists: the version probe
    // ends at once, also on a machine without a display, and the platform of
    // the automatic mode must be chosen first.
    parseCommandLine(argc, argv, g_oStartOptions);
    // --help and --version answer on standard output and end: no window, no
    // display, no driver.
    if (g_oStartOptions.bHelp || g_oStartOptions.bVersion) {
        const std::string sText = g_oStartOptions.bHelp ? sUsageText() : sVersionText();
        std::fwrite(sText.data(), 1, sText.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // The support report of a headless station: no window, no display.
    std::string sSupportReportPath;
    if (bSupportReportOption(argc, argv, &sSupportReportPath)) {
        QuitSignals::vRelease();
        QCoreApplication oApp(argc, argv);
        QCoreApplication::setOrganizationName(QLatin1String(ProgramSettings::ORGANISATION));
        QCoreApplication::setApplicationName(QLatin1String(ProgramSettings::APPLICATION_OBJECT));
        return SupportReportRun::lRun(QString::fromLocal8Bit(sSupportReportPath.c_str()));
    }
    if (g_oStartOptions.lProbeExitCode != 0)
        return exitCode(g_oStartOptions.lProbeExitCode);
    chooseHeadlessPlatform(g_oStartOptions);
    const QString sResultPath = resultPath(g_oStartOptions);
    TestResult oResult;
    if (!sResultPath.isEmpty()) {
        oResult.vSetStartOptions(g_oStartOptions);
        oResult.vSetStart(QDateTime::currentDateTimeUtc());
        TestResult::vSetCurrent(&oResult);
    }

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    auto* poApp = new QApplication(argc, argv);
    QApplication::setOrganizationName(QLatin1String(ProgramSettings::ORGANISATION));
    QApplication::setApplicationName(QLatin1String(ProgramSettings::APPLICATION_OBJECT));
    // Docks and task bars group the window with its launcher by this name
    // (packaging/example.veltrona.ControlCenter.desktop).
    QGuiApplication::setDesktopFileName(QLatin1String("example.veltrona.ControlCenter"));

    // From here on Ctrl+C, SIGTERM and SIGHUP end the program like Quit.
    auto* poQuitSignals = new QuitSignals(poApp);
    QSettings* poSettings = ProgramSettings::poOpen();
    const uint32_t dwCustomStyle = ProgramSettings::dwCustomStyle(*poSettings);
    const QString sOwnExecutable = QApplication::applicationFilePath();
    if (InstallerHandover::runPendingInstaller(*poSettings, ProgramSettings::KEY_UPDATE_DRIVER,
                                               ProgramSettings::KEY_UPDATE_PATH_DRIVER, sOwnExecutable) ||
        InstallerHandover::runPendingInstaller(*poSettings, ProgramSettings::KEY_UPDATE_CONTROL,
                                               ProgramSettings::KEY_UPDATE_PATH_CONTROL, sOwnExecutable)) {
        delete poSettings;
        delete poApp;
        return 0;
    }

    bool bAbort = false;
    auto* poWindow = new CVdaqControl(&bAbort, dwCustomStyle, nullptr,
                                      Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                          Qt::WindowCloseButtonHint);
    if (bAbort || poWindow->bAutomaticRunEnded()) {
        // A signal while the window was built ends an automatic run as aborted.
        const int32_t lCode = bAbort ? 0
                              : g_oStartOptions.bAutoMode && poQuitSignals->lReceived() && !oResult.bFinished()
                                  ? 3
                                  : g_oStartOptions.lExitCode;
        writeResult(oResult, sResultPath, lCode, poQuitSignals->lReceived());
        delete poWindow;
        delete poSettings;
        delete poApp;
        return bAbort ? 0 : exitCode(lCode);
    }

    QObject::connect(poQuitSignals, &QuitSignals::sigQuitRequested, poWindow, &CVdaqControl::vQuitOnSignal);
    // A signal that came while the window was being built.
    if (poQuitSignals->lReceived())
        QMetaObject::invokeMethod(
            poWindow, [poWindow, poQuitSignals] { poWindow->vQuitOnSignal(poQuitSignals->lReceived()); },
            Qt::QueuedConnection);

    if (g_oStartOptions.bAutoMode && g_oStartOptions.bMinimized)
        poWindow->showMinimized();
    else
        poWindow->show();

    if (g_oStartOptions.lTest == TEST_MEMORY)
        QMetaObject::invokeMethod(poWindow, "slMemTest", Qt::QueuedConnection);
    else if (g_oStartOptions.lTest >= TEST_SPEED)
        QMetaObject::invokeMethod(poWindow, "slSpeedTest", Qt::QueuedConnection);

    // Start-up measurements end the program at its first event-loop turn.
    if (qEnvironmentVariableIsSet("VDAQ_QUIT_AT_FIRST_EVENT"))
        QMetaObject::invokeMethod(poApp, &QApplication::quit, Qt::QueuedConnection);

    // An unattended run asks nothing and fetches nothing.
    if (!g_oStartOptions.bAutoMode)
        poWindow->vScheduleStartUpCheck();

    const int lResult = QApplication::exec();
    writeResult(oResult, sResultPath, lResult, poQuitSignals->lReceived());

    InstallerHandover::bStartChosenInstaller(*poSettings, poWindow->eRelaunchMode(), poWindow->sInstallerPath(),
                                             sOwnExecutable);

    delete poWindow;
    delete poSettings;
    delete poApp;
    return exitCode(lResult);
}
