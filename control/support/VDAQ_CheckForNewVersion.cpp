/*
 * Checks for newer program and driver versions from a downloaded version list, shows the outcome
 * and fetches installers. startCheck records whether the check is firmware-only and starts it.
 * parseReply takes the reply: it fills m_oList, the two up-to-date flags and
 * m_bResultFirmwareOnly, which showResult then reads. The buttons of showResult lead to
 * slDownloadFile, which downloads to a target that DownloadServer chooses, makes the file runnable
 * for its owner and emits sigExecUpdate. The check-on-start preference is read in the constructor
 * and written by saveCheckOnStart.
 */
#include "control/support/VDAQ_CheckForNewVersion.h"

#include "common/TraceLog.h"
#include "control/core/DownloadServer.h"
#include "control/core/DownloadedFile.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/driver/vdaq_api.h"
#include "control/support/DlgCheckNewVersion.h"
#include "control/support/DlgDownload.h"
#include "control/support/SupportRules.h"
#include "control/support/VersionListParser.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

int32_t lInstalledDriverVersion()
{
    // Returns 0 when the library function is not loaded or the query fails. Here 0 stands for "no
    // known driver version".
    int32_t lVersion = 0;
    if (g_oVdaq.dwGetParam_i32 && g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion) != 0)
        lVersion = 0;
    return lVersion;
}

} // namespace

VDAQ_CheckForNewVersion::VDAQ_CheckForNewVersion(QObject* poParent)
    : CheckForNewVersion(poParent), m_fnDriverVersion(lInstalledDriverVersion)
{
    QSettings oSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION));
    const QString sKey = QLatin1String(ProgramSettings::KEY_CHECK_NEW_VERSIONS);
    // When nothing is stored yet, m_bCheckOnStart keeps its default and the user is to be asked
    // instead.
    if (oSettings.contains(sKey))
        m_bCheckOnStart = oSettings.value(sKey).toBool();
    else
        m_bAskCheckOnStart = true;
}

void VDAQ_CheckForNewVersion::saveCheckOnStart()
{
    QSettings oSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION));
    // Stored as 1 or 0, which toBool in the constructor reads back. sync writes it to the store at
    // once.
    oSettings.setValue(QLatin1String(ProgramSettings::KEY_CHECK_NEW_VERSIONS), m_bCheckOnStart ? 1u : 0u);
    oSettings.sync();
}

QString VDAQ_CheckForNewVersion::checkOnStartQuestion()
{
    return QStringLiteral("The Veltrona Control Center can automatically check for new downloadable versions at "
                          "program start. Do you want to enable that feature (recommended) ?");
}

void VDAQ_CheckForNewVersion::startCheck(int lMode)
{
    // Any mode other than FIRMWARE_ONLY clears the flag.
    m_bFirmwareOnly = lMode == FIRMWARE_ONLY;
    slExecNewVersionCheck();
}

void VDAQ_CheckForNewVersion::parseReply(QNetworkReply* poReply, Status& oStatus)
{
    // The firmware-only mode belongs to the one check startCheck() began: it
    // ends with this reply, so that any later check shows its result.
    m_bResultFirmwareOnly = m_bFirmwareOnly;
    m_bFirmwareOnly = false;

    // 1.
    oStatus.bDownloadRequested = false;
    oStatus.bError = false;
    oStatus.bUpdateAvailable = false;
    m_sErrorText.clear();
    m_oList = VersionList();

    // 2. and 3.
    const QString sTransferError = CheckForNewVersion::sTransferError(poReply);
    QString sXmlError;
    if (!sTransferError.isEmpty())
        vSetError(sTransferError);
    else if (!VersionListParser::bParse(poReply->readAll(), &m_oList, &sXmlError))
        vSetError(sXmlError);

    // 4.
    m_bControlCenterUpToDate = true;
    m_bDriverUpToDate = true;
    if (!oStatus.bError) {
        m_bControlCenterUpToDate = !m_oList.bControlOutdated();
        // The driver version is asked for now; without a function 0 is passed.
        m_bDriverUpToDate = !m_oList.bDriverOutdated(m_fnDriverVersion ? m_fnDriverVersion() : 0);
    }

    // 5.
    oStatus.bUpdateAvailable = !oStatus.bError && (!m_bControlCenterUpToDate || !m_bDriverUpToDate);

    // 6.
    if (oStatus.bBackground && oStatus.bUpdateAvailable) {
        QString sText = QStringLiteral("New Veltrona software version available:\n");
        if (!m_bControlCenterUpToDate)
            sText += QStringLiteral("\nControl Center version: ") + m_oList.sValue(VersionList::APP_CONTROL, "version");
        if (!m_bDriverUpToDate)
            sText += QStringLiteral("\nDriver version: ") + m_oList.sValue(VersionList::APP_DRIVER, "version");
        DlgCheckNewVersion oDialog(sText, true, QString(), poDialogParent());
        oDialog.exec();
        m_bCheckOnStart = !oDialog.bHideChecked();
        saveCheckOnStart();
        emit sigCheckOnStartChanged(m_bCheckOnStart);
        oStatus.bDownloadRequested = oDialog.bDownloadPressed();
    }

    // 7.
    m_bXmlImported = true;
    emit sigXmlFileImportDone();
}

void VDAQ_CheckForNewVersion::showResult()
{
    // A firmware-only check shows no dialog; its flag was fixed when its reply was parsed.
    if (m_bResultFirmwareOnly)
        return;
    QDialog oDialog(poDialogParent());
    oDialog.setObjectName(QStringLiteral("DlgUpdates"));
    oDialog.setWindowTitle(QStringLiteral("Updates"));
    auto* poLayout = new QVBoxLayout(&oDialog);
    m_bInstallNowChosen = false;

    // An up-to-date application gets one disabled button. An outdated one gets an update button
    // labelled with the list's version (for example "Update Driver V" plus "5.2") and a changelog
    // button. Both buttons go through slDownloadFile, so a changelog address ending in ".php"
    // opens in the browser.
    auto addRow = [&](bool bUpToDate, int lApplication, const QString& sUpToDate, const QString& sUpdate) {
        if (bUpToDate) {
            auto* poButton = new QPushButton(sUpToDate, &oDialog);
            poButton->setEnabled(false);
            poLayout->addWidget(poButton);
            return;
        }
        auto* poRow = new QHBoxLayout;
        auto* poUpdate = new QPushButton(sUpdate + m_oList.sValue(lApplication, "version"), &oDialog);
        poUpdate->setMinimumWidth(200);
        poUpdate->setAutoDefault(false);
        auto* poChangelog = new QPushButton(QStringLiteral("Changelog"), &oDialog);
        poChangelog->setAutoDefault(false);
        poRow->addWidget(poUpdate);
        poRow->addWidget(poChangelog);
        poLayout->addLayout(poRow);
        const QString sUrl = m_oList.sValue(lApplication, "url");
        const QString sChangelog = m_oList.sValue(lApplication, "changelog");
        auto bind = [&](QPushButton* poButton, const QString& sAddress) {
            // The address is copied into the slot because the row's strings are gone once addRow
            // returns. The dialog is referenced only while exec runs.
            connect(poButton, &QPushButton::clicked, &oDialog, [this, sAddress, &oDialog] {
                slDownloadFile(sAddress);
                // The window closes for the installer; this dialog goes first.
                if (m_bInstallNowChosen)
                    oDialog.close();
            });
        };
        bind(poUpdate, sUrl);
        bind(poChangelog, sChangelog);
    };
    addRow(m_bControlCenterUpToDate, VersionList::APP_CONTROL, QStringLiteral("Control Center is up-to-date"),
           QStringLiteral("Update Control Center V"));
    addRow(m_bDriverUpToDate, VersionList::APP_DRIVER, QStringLiteral("Driver is up-to-date"),
           QStringLiteral("Update Driver V"));
    auto* poClose = new QPushButton(QStringLiteral("Close this window"), &oDialog);
    poClose->setAutoDefault(false);
    connect(poClose, &QPushButton::clicked, &oDialog, &QDialog::close);
    poLayout->addWidget(poClose);
    oDialog.exec();
}

void VDAQ_CheckForNewVersion::slDownloadFile(const QString& rsURL)
{
    // Cleared first, so showResult closes its dialog only when this call ends with "install now".
    m_bInstallNowChosen = false;
    // 1. Web pages open in the browser.
    if (rsURL.endsWith(QLatin1String(".php"))) {
        QDesktopServices::openUrl(QUrl(rsURL));
        return;
    }
    // 2. Into the user's private download folder.
    const QUrl oUrl(rsURL);
    QString sTargetError;
    // An empty target means DownloadServer refused the URL, with the reason in sTargetError.
    m_sDownloadPath = DownloadServer::sDownloadTarget(oUrl, &sTargetError);
    bool bArrived = false;
    bool bInstallNow = false;
    if (!m_sDownloadPath.isEmpty()) {
        DlgDownload oDialog(DlgDownload::MODE_INSTALLER, oUrl, m_sDownloadPath,
                            QStringLiteral("  Update Now (Restart)  "), QStringLiteral("  Update Later (Next Start) "),
                            poDialogParent());
        oDialog.exec();
        bArrived = oDialog.bDownloaded();
        bInstallNow = oDialog.bInstallNow();
    } else {
        TraceLine("Download of %s refused: %s\n", qPrintable(rsURL), qPrintable(sTargetError));
    }
    // 3.
    if (!bArrived) {
        emit sigSendMessage(2, QStringLiteral("Download failed"),
                            QStringLiteral("Control Center cannot download installer file.") +
                                (sTargetError.isEmpty() ? QString() : QStringLiteral("\n\n") + sTargetError));
        return;
    }
    // Permissions are set before the check, and a file that cannot run here is deleted so that it
    // does not stay in the download folder.
    vMakeRunnable(m_sDownloadPath);
    // The list names the Windows installer; this edition runs only what Linux can run.
    const QString sWhyNot = DownloadedFile::sWhyNotRunnableHere(m_sDownloadPath);
    if (!sWhyNot.isEmpty()) {
        TraceLine("Installer %s cannot run: %s\n", qPrintable(m_sDownloadPath), qPrintable(sWhyNot));
        QFile::remove(m_sDownloadPath);
        emit sigSendMessage(2, QLatin1String(INSTALLER_CANNOT_RUN_TITLE),
                            sWhyNot + QStringLiteral("\n\nInstall the Linux package from the download page instead."));
        return;
    }
    // Set only after every check has passed, so an installer that cannot run never closes the
    // updates dialog.
    m_bInstallNowChosen = bInstallNow;
    emit sigExecUpdate(bInstallNow, m_sDownloadPath);
}

// Downloads without buttons and returns true only when the file arrived. It neither checks whether
// the file can run here nor emits sigExecUpdate. m_sDownloadPath names the target even when the
// download fails.
bool VDAQ_CheckForNewVersion::downloadPackage(const QString& sUrl)
{
    const QUrl oUrl(sUrl);
    QString sTargetError;
    const QString sTarget = DownloadServer::sDownloadTarget(oUrl, &sTargetError);
    if (sTarget.isEmpty()) {
        TraceLine("Download of %s refused: %s\n", qPrintable(sUrl), qPrintable(sTargetError));
        return false;
    }
    m_sDownloadPath = sTarget;
    DlgDownload oDialog(DlgDownload::MODE_SILENT, oUrl, sTarget, QString(), QString(), poDialogParent());
    oDialog.exec();
    if (!oDialog.bDownloaded())
        return false;
    vMakeRunnable(sTarget);
    return true;
}

// setPermissions replaces the whole set, so group and others lose every right, reading included.
void VDAQ_CheckForNewVersion::vMakeRunnable(const QString& sPath)
{
    // Only its owner may change a file that will be run.
    QFile::setPermissions(sPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
