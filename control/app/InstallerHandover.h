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

// Arguments an installer of the given kind is started with.
QStringList oInstallerArguments(RelaunchMode eMode, const QString& sOwnExecutable);

// At start: runs a pending installer (true: the program ends at once), or
// removes the file of one that already ran.
bool runPendingInstaller(QSettings& oSettings, const char* szFlagKey, const char* szPathKey,
                         const QString& sOwnExecutable, const Starter& fnStart = defaultStarter());

// Records a downloaded installer; returns the relaunch mode. With bUpdateNow
// the caller closes the window and starts it after the event loop.
RelaunchMode eRecordDownloadedInstaller(QSettings& oSettings, bool bUpdateNow, const QString& sPath);

} // namespace InstallerHandover

#endif
