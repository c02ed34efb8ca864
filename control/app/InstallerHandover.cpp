#include "control/app/InstallerHandover.h"

#include "control/core/ProgramSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace InstallerHandover {

Starter defaultStarter()
{
    return [](const QString& sProgram, const QStringList& oArguments) {
        return QProcess::startDetached(sProgram, oArguments);
    };
}

QStringList oInstallerArguments(RelaunchMode eMode, const QString& sOwnExecutable)
{
    if (eMode == RELAUNCH_DRIVER)
        return {QStringLiteral("-startapp"), sOwnExecutable};
    return {QStringLiteral("-start")};
}

bool runPendingInstaller(QSettings& oSettings, const char* szFlagKey, const char* szPathKey,
                         const QString& sOwnExecutable, const Starter& fnStart)
{
    const QString sFlagKey = QLatin1String(szFlagKey);
    const QString sPathKey = QLatin1String(szPathKey);
    const bool bPending = oSettings.value(sFlagKey, false).toBool();
    const QString sPath = oSettings.value(sPathKey, QString()).toString();

    if (bPending) {
        const RelaunchMode eMode = sFlagKey == QLatin1String(ProgramSettings::KEY_UPDATE_DRIVER)
                                       ? RELAUNCH_DRIVER
                                       : RELAUNCH_CONTROL;
        oSettings.setValue(sFlagKey, false);
        oSettings.sync();
        if (!sPath.isEmpty()) {
            // A failed start is not reported; the program ends regardless.
            fnStart(sPath, oInstallerArguments(eMode, sOwnExecutable));
            return true;
        }
        return false;
    }
    if (!sPath.isEmpty()) {
        QFile::remove(sPath);
        oSettings.setValue(sPathKey, QString());
        oSettings.sync();
    }
    return false;
}

RelaunchMode eRecordDownloadedInstaller(QSettings& oSettings, bool bUpdateNow, const QString& sPath)
{
    const bool bControl =
        QFileInfo(sPath).fileName().startsWith(QLatin1String("vdaqcontrol"), Qt::CaseInsensitive);
    const RelaunchMode eMode = bControl ? RELAUNCH_CONTROL : RELAUNCH_DRIVER;
    const char* szFlagKey = bControl ? ProgramSettings::KEY_UPDATE_CONTROL : ProgramSettings::KEY_UPDATE_DRIVER;
    const char* szPathKey =
        bControl ? ProgramSettings::KEY_UPDATE_PATH_CONTROL : ProgramSettings::KEY_UPDATE_PATH_DRIVER;

    oSettings.setValue(QLatin1String(szPathKey), sPath);
    oSettings.setValue(QLatin1String(szFlagKey), !bUpdateNow);
    oSettings.sync();
    return eMode;
}

} // namespace InstallerHandover
