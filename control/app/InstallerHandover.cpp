#include "control/app/InstallerHandover.h"

#include "common/TraceLog.h"
#include "control/core/DownloadedFile.h"
#include "control/core/PrivateFolder.h"
#include "control/core/ProgramSettings.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace InstallerHandover {

namespace {

struct Kind
{
    RelaunchMode eMode;
    const char* szFlagKey;
    const char* szPathKey;
    const char* szSizeKey;
    const char* szHashKey;
    const char* szName;
};

constexpr Kind KINDS[] = {
    {RELAUNCH_DRIVER, ProgramSettings::KEY_UPDATE_DRIVER, ProgramSettings::KEY_UPDATE_PATH_DRIVER,
     ProgramSettings::KEY_UPDATE_SIZE_DRIVER, ProgramSettings::KEY_UPDATE_HASH_DRIVER, "driver installer"},
    {RELAUNCH_CONTROL, ProgramSettings::KEY_UPDATE_CONTROL, ProgramSettings::KEY_UPDATE_PATH_CONTROL,
     ProgramSettings::KEY_UPDATE_SIZE_CONTROL, ProgramSettings::KEY_UPDATE_HASH_CONTROL, "Control Center installer"},
};

const Kind& kindOf(RelaunchMode eMode)
{
    return eMode == RELAUNCH_DRIVER ? KINDS[0] : KINDS[1];
}

const Kind& kindOfFlag(const QString& sFlagKey)
{
    return kindOf(sFlagKey == QLatin1String(ProgramSettings::KEY_UPDATE_DRIVER) ? RELAUNCH_DRIVER : RELAUNCH_CONTROL);
}

QStringList oArguments(RelaunchMode eMode, const QString& sOwnExecutable)
{
    if (eMode == RELAUNCH_DRIVER)
        return {QStringLiteral("-startapp"), sOwnExecutable};
    return {QStringLiteral("-start")};
}

DownloadedFile::Fingerprint recorded(QSettings& oSettings, const Kind& oKind)
{
    DownloadedFile::Fingerprint oPrint;
    bool bOk = false;
    const qint64 llSize = oSettings.value(QLatin1String(oKind.szSizeKey)).toLongLong(&bOk);
    if (bOk)
        oPrint.llSize = llSize;
    oPrint.baSha256 = oSettings.value(QLatin1String(oKind.szHashKey)).toString().toLatin1();
    return oPrint;
}

void vForget(QSettings& oSettings, const Kind& oKind)
{
    oSettings.setValue(QLatin1String(oKind.szPathKey), QString());
    oSettings.remove(QLatin1String(oKind.szSizeKey));
    oSettings.remove(QLatin1String(oKind.szHashKey));
    oSettings.sync();
}

// Files are only ever removed from the private download folder: a path from
// elsewhere (an older version used the shared temporary folder) is left alone.
void vRemoveIfOurs(const QString& sPath)
{
    const QString sFolder = PrivateFolder::sDownloads();
    if (sFolder.isEmpty() || QDir::cleanPath(QFileInfo(sPath).absolutePath()) != QDir::cleanPath(sFolder))
        return;
    QFile::remove(sPath);
}

// Empty when the installer may be started.
QString sWhyRefused(QSettings& oSettings, const Kind& oKind, const QString& sPath)
{
    QString sFolderError;
    const QString sFolder = PrivateFolder::sDownloads(&sFolderError);
    if (sFolder.isEmpty())
        return sFolderError;
    QString sWhy = DownloadedFile::sWhyNotTrusted(sPath, sFolder, recorded(oSettings, oKind));
    if (sWhy.isEmpty())
        sWhy = DownloadedFile::sWhyNotRunnableHere(sPath);
    return sWhy;
}

void vReportNotStarted(const Reporter& fnReport, const Kind& oKind, const QString& sPath, const QString& sWhy,
                       bool bStarting)
{
    QString sText = QStringLiteral("The downloaded %1 %2 was not started: %3")
                        .arg(QLatin1String(oKind.szName), QDir::toNativeSeparators(sPath), sWhy);
    if (bStarting)
        sText += QStringLiteral("\n\nThe Control Center starts without it.");
    fnReport(QLatin1String(NOT_STARTED_TITLE), sText);
}

// Checks and starts; tells the user when it does not start.
bool bCheckAndStart(QSettings& oSettings, const Kind& oKind, const QString& sPath, const QString& sOwnExecutable,
                    const Starter& fnStart, const Reporter& fnReport, bool bStarting)
{
    const QString sWhy = sWhyRefused(oSettings, oKind, sPath);
    if (!sWhy.isEmpty()) {
        vReportNotStarted(fnReport, oKind, sPath, sWhy, bStarting);
        vRemoveIfOurs(sPath);
        vForget(oSettings, oKind);
        return false;
    }
    if (!fnStart(sPath, oArguments(oKind.eMode, sOwnExecutable))) {
        vReportNotStarted(fnReport, oKind, sPath, QStringLiteral("it could not be started."), bStarting);
        return false;
    }
    TraceLine("Started the %s %s\n", oKind.szName, qPrintable(sPath));
    return true;
}

} // namespace

Starter defaultStarter()
{
    return [](const QString& sProgram, const QStringList& oArguments) {
        return QProcess::startDetached(sProgram, oArguments);
    };
}

Reporter defaultReporter()
{
    return [](const QString& sTitle, const QString& sText) {
        // In automatic mode the notice itself goes to the trace and standard error.
        if (!g_oStartOptions.bAutoMode)
            TraceLine("%s: %s\n", qPrintable(sTitle), qPrintable(sText));
        UserNotice::warning(nullptr, sTitle, sText);
    };
}

bool runPendingInstaller(QSettings& oSettings, const char* szFlagKey, const char* szPathKey,
                         const QString& sOwnExecutable, const Starter& fnStart, const Reporter& fnReport)
{
    const Kind& oKind = kindOfFlag(QLatin1String(szFlagKey));
    const QString sFlagKey = QLatin1String(szFlagKey);
    const QString sPathKey = QLatin1String(szPathKey);
    const bool bPending = oSettings.value(sFlagKey, false).toBool();
    const QString sPath = oSettings.value(sPathKey, QString()).toString();

    if (bPending) {
        // Cleared first: whatever happens next, it is not tried again.
        oSettings.setValue(sFlagKey, false);
        oSettings.sync();
        if (sPath.isEmpty())
            return false;
        return bCheckAndStart(oSettings, oKind, sPath, sOwnExecutable, fnStart, fnReport, true);
    }
    if (!sPath.isEmpty()) {
        vRemoveIfOurs(sPath);
        vForget(oSettings, oKind);
    }
    return false;
}

RelaunchMode eRecordDownloadedInstaller(QSettings& oSettings, bool bUpdateNow, const QString& sPath)
{
    const bool bControl = QFileInfo(sPath).fileName().startsWith(QLatin1String("vdaqcontrol"), Qt::CaseInsensitive);
    const Kind& oKind = kindOf(bControl ? RELAUNCH_CONTROL : RELAUNCH_DRIVER);

    oSettings.setValue(QLatin1String(oKind.szPathKey), sPath);
    oSettings.setValue(QLatin1String(oKind.szFlagKey), !bUpdateNow);
    DownloadedFile::Fingerprint oPrint;
    QString sError;
    if (DownloadedFile::bFingerprint(sPath, &oPrint, &sError)) {
        oSettings.setValue(QLatin1String(oKind.szSizeKey), oPrint.llSize);
        oSettings.setValue(QLatin1String(oKind.szHashKey), QString::fromLatin1(oPrint.baSha256));
    } else {
        // Without a record the installer is refused, with the reason, when it is due.
        TraceLine("Installer %s not recorded: %s\n", qPrintable(sPath), qPrintable(sError));
        oSettings.remove(QLatin1String(oKind.szSizeKey));
        oSettings.remove(QLatin1String(oKind.szHashKey));
    }
    oSettings.sync();
    return oKind.eMode;
}

bool bStartChosenInstaller(QSettings& oSettings, RelaunchMode eMode, const QString& sPath,
                           const QString& sOwnExecutable, const Starter& fnStart, const Reporter& fnReport)
{
    if (eMode == RELAUNCH_NONE || sPath.isEmpty())
        return false;
    return bCheckAndStart(oSettings, kindOf(eMode), sPath, sOwnExecutable, fnStart, fnReport, false);
}

} // namespace InstallerHandover
