#ifndef INSTALLERHANDOVER_H
#define INSTALLERHANDOVER_H

#include <QString>
#include <QStringList>
#include <functional>

class QSettings;

// Hand-over of downloaded installers between runs of the program, per kind
// (this program: "UpdateControl"/"UpdatePathControl"; the driver:
// "UpdateDriver"/"UpdatePathDriver"):
//   idle              flag false, path empty
//   pending           flag true, path set      -> started at the next start
//   run after exit    flag false, path set     -> started when the event loop ends
//   started           flag false, path set     -> file removed at the following start
// With the path go the size and SHA-256 of the file as it arrived. An
// installer is started only while it still is that file, a regular file of
// this user in the private download folder that nobody else can change;
// otherwise the user is told why and the program starts normally.
namespace InstallerHandover {

enum RelaunchMode
{
    RELAUNCH_NONE = 0,
    RELAUNCH_CONTROL = 1, // installer of this program
    RELAUNCH_DRIVER = 2,  // driver installer
};

// Starts a program detached; replaceable for tests.
using Starter = std::function<bool(const QString& sProgram, const QStringList& oArguments)>;
Starter defaultStarter();

// Tells the user why an installer was not started: a warning box, in
// automatic mode a trace line and standard error. Replaceable for tests.
using Reporter = std::function<void(const QString& sTitle, const QString& sText)>;
Reporter defaultReporter();

inline constexpr const char* NOT_STARTED_TITLE = "Installer not started";

// At start: runs a pending installer that passes the checks (true: the
// program ends at once), or removes the file of one that already ran.
bool runPendingInstaller(QSettings& oSettings, const char* szFlagKey, const char* szPathKey,
                         const QString& sOwnExecutable, const Starter& fnStart = defaultStarter(),
                         const Reporter& fnReport = defaultReporter());

// Records a downloaded installer with its size and SHA-256; returns the
// relaunch mode. With bUpdateNow the caller closes the window and starts it
// after the event loop (bStartChosenInstaller).
RelaunchMode eRecordDownloadedInstaller(QSettings& oSettings, bool bUpdateNow, const QString& sPath);

// After the event loop: starts the installer the user chose to run now, when
// it passes the same checks as a pending one.
bool bStartChosenInstaller(QSettings& oSettings, RelaunchMode eMode, const QString& sPath,
                           const QString& sOwnExecutable, const Starter& fnStart = defaultStarter(),
                           const Reporter& fnReport = defaultReporter());

} // namespace InstallerHandover

#endif
