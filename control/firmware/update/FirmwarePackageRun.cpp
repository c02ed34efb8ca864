#include "control/firmware/update/FirmwarePackageRun.h"

#include "common/TraceLog.h"
#include "control/core/DownloadedFile.h"
#include "control/core/PrivateFolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

namespace {

int g_lTimeLimitMs = FirmwarePackageRun::DEFAULT_TIME_LIMIT_MS;

// A process that was killed ends at once; the bound is for a process the
// kernel cannot reap quickly.
constexpr int KILL_WAIT_MS = 5000;

FirmwarePackageRun::Result failed(const QString& sError)
{
    TraceLine("Firmware package: %s\n", qPrintable(sError));
    return {FirmwarePackageRun::Failed, QString(), sError};
}

// Run folders of earlier updates: each one served one upgrade that is over.
void vRemoveEarlierRunFolders(const QString& sRoot)
{
    const QStringList asOld =
        QDir(sRoot).entryList({QLatin1String(FirmwarePackageRun::RUN_FOLDER_PREFIX) + QLatin1String("-*")},
                              QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& sName : asOld)
        QDir(sRoot + QLatin1Char('/') + sName).removeRecursively();
}

bool bHasFirmwareFile(const QString& sFolder)
{
    const QFileInfoList aoFiles =
        QDir(sFolder).entryInfoList({QStringLiteral("*.sfw"), QStringLiteral("*.SFW")}, QDir::Files | QDir::NoSymLinks);
    return !aoFiles.isEmpty();
}

} // namespace

void FirmwarePackageRun::vSetTimeLimitMs(int lMs)
{
    g_lTimeLimitMs = lMs > 0 ? lMs : DEFAULT_TIME_LIMIT_MS;
}

int FirmwarePackageRun::lTimeLimitMs()
{
    return g_lTimeLimitMs;
}

FirmwarePackageRun::Result FirmwarePackageRun::run(const QString& sPackage, QWidget* poParent)
{
    // 1. A fresh folder of this user, nobody else's files in it.
    QString sError;
    const QString sDownloads = PrivateFolder::sDownloads(&sError);
    if (sDownloads.isEmpty())
        return failed(sError);
    vRemoveEarlierRunFolders(QFileInfo(sDownloads).absolutePath());
    const QString sRunFolder = PrivateFolder::sMakeRunFolder(QLatin1String(RUN_FOLDER_PREFIX), &sError);
    if (sRunFolder.isEmpty())
        return failed(sError);
    // A run that unpacked nothing leaves nothing behind.
    struct FolderGuard
    {
        QString sPath;
        bool bKeep = false;
        ~FolderGuard()
        {
            if (!bKeep)
                QDir(sPath).removeRecursively();
        }
    } oGuard{sRunFolder};
    const QString sProgram = sRunFolder + QLatin1Char('/') + QFileInfo(sPackage).fileName();
    if (!QFile::rename(sPackage, sProgram))
        return failed(QStringLiteral("The firmware package %1 cannot be moved to %2.").arg(sPackage, sRunFolder));
    const QString sWhyNot = DownloadedFile::sWhyNotRunnableHere(sProgram);
    if (!sWhyNot.isEmpty())
        return failed(sWhyNot);

    // 2. Started without blocking: a busy dialog, Cancel and a time limit.
    QProcess oProcess;
    oProcess.setWorkingDirectory(sRunFolder);
    oProcess.setStandardInputFile(QProcess::nullDevice());
    oProcess.setStandardOutputFile(QProcess::nullDevice());
    oProcess.setStandardErrorFile(QProcess::nullDevice());

    QProgressDialog oBusy(QStringLiteral("Unpacking the firmware package..."), QStringLiteral("Cancel"), 0, 0,
                          poParent);
    oBusy.setObjectName(QLatin1String(BUSY_DIALOG_NAME));
    oBusy.setWindowTitle(QStringLiteral("Firmware package"));
    oBusy.setWindowModality(Qt::WindowModal);
    oBusy.setMinimumDuration(0);
    oBusy.setAutoClose(false);
    oBusy.setAutoReset(false);

    QEventLoop oLoop;
    bool bTimedOut = false;
    bool bCancelled = false;
    QTimer oLimit;
    oLimit.setSingleShot(true);
    QObject::connect(&oLimit, &QTimer::timeout, &oLoop, [&] {
        bTimedOut = true;
        oProcess.kill();
    });
    QObject::connect(&oBusy, &QProgressDialog::canceled, &oLoop, [&] {
        bCancelled = true;
        oProcess.kill();
    });
    QObject::connect(&oProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &oLoop,
                     &QEventLoop::quit);
    QObject::connect(&oProcess, &QProcess::errorOccurred, &oLoop, [&](QProcess::ProcessError eError) {
        if (eError == QProcess::FailedToStart)
            oLoop.quit();
    });

    oProcess.start(sProgram, {QStringLiteral("-silent")});
    oLimit.start(g_lTimeLimitMs);
    oBusy.show();
    if (oProcess.state() != QProcess::NotRunning || oProcess.error() != QProcess::FailedToStart)
        oLoop.exec();
    oLimit.stop();
    if (oProcess.state() != QProcess::NotRunning) {
        oProcess.kill();
        oProcess.waitForFinished(KILL_WAIT_MS);
    }
    oBusy.hide();

    // 3. Only a clean exit with a firmware file counts.
    if (oProcess.error() == QProcess::FailedToStart)
        return failed(QStringLiteral("The firmware package %1 could not be started: %2")
                          .arg(QFileInfo(sProgram).fileName(), oProcess.errorString()));
    if (bCancelled) {
        TraceLine("Firmware package cancelled\n");
        return {Cancelled, QString(), QString()};
    }
    if (bTimedOut)
        return failed(QStringLiteral("The firmware package did not finish within %1 s and was stopped.")
                          .arg(g_lTimeLimitMs / 1000.0));
    if (oProcess.exitStatus() == QProcess::CrashExit)
        return failed(QStringLiteral("The firmware package crashed."));
    if (oProcess.exitCode() != 0)
        return failed(QStringLiteral("The firmware package ended with exit code %1.").arg(oProcess.exitCode()));
    const QString sFolder = sRunFolder + QLatin1Char('/') + QLatin1String(UNPACK_FOLDER_NAME);
    if (!bHasFirmwareFile(sFolder))
        return failed(QStringLiteral("The firmware package left no firmware file (*.sfw) in %1.")
                          .arg(QDir::toNativeSeparators(sFolder)));
    TraceLine("Firmware package unpacked into %s\n", qPrintable(sFolder));
    oGuard.bKeep = true;
    return {Unpacked, sFolder, QString()};
}
