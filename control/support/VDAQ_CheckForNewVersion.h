#ifndef VDAQ_CHECKFORNEWVERSION_H
#define VDAQ_CHECKFORNEWVERSION_H

#include "control/support/CheckForNewVersion.h"
#include "control/support/VersionList.h"

#include <QUrl>
#include <cstdint>
#include <functional>

// The program's own version check: keeps "CheckNewVersions", reads the
// version list, compares it with this program and the installed driver,
// shows the result and downloads installers and firmware packages. One
// belongs to the main window.
class VDAQ_CheckForNewVersion : public CheckForNewVersion
{
    Q_OBJECT

public:
    // startCheck(FIRMWARE_ONLY): for the firmware information dialog, no result dialog.
    static constexpr int FIRMWARE_ONLY = 3;
    // Title of the message when a downloaded installer is no Linux program.
    static constexpr const char* INSTALLER_CANNOT_RUN_TITLE = "Installer cannot run";

    using DriverVersionReader = std::function<int32_t()>;

    explicit VDAQ_CheckForNewVersion(QObject* poParent = nullptr);

    void saveCheckOnStart() override;
    QString checkOnStartQuestion() override;
    void parseReply(QNetworkReply* poReply, Status& oStatus) override;
    void showResult() override;

    // The installed driver's packed version; the driver library by default.
    void setDriverVersionReader(DriverVersionReader fnRead) { m_fnDriverVersion = std::move(fnRead); }

    void startCheck(int lMode);
    void startFirmwareCheck() override { startCheck(FIRMWARE_ONLY); }
    VersionValues firmwareValues(const QString& sName) const override { return m_oList.firmwareValues(sName); }
    const VersionList& versionList() const { return m_oList; }
    // Downloads a firmware package silently into the private download folder;
    // true when it arrived whole (its path: sDownloadPath()).
    bool downloadPackage(const QString& sUrl) override;

    bool bXmlImported() const override { return m_bXmlImported; }
    bool bControlCenterUpToDate() const override { return m_bControlCenterUpToDate; }
    bool bDriverUpToDate() const override { return m_bDriverUpToDate; }
    bool bFirmwareOnly() const { return m_bFirmwareOnly; }
    QString sDownloadPath() const override { return m_sDownloadPath; }

signals:
    void sigExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath);
    void sigSendMessage(int lMBoxType, const QString& sTitle, const QString& sMessage);

public slots:
    void slDownloadFile(const QString& rsURL);

private:
    // A downloaded file is run afterwards (installer, firmware package).
    static void vMakeRunnable(const QString& sPath);

    bool m_bXmlImported = false;
    bool m_bControlCenterUpToDate = true;
    bool m_bDriverUpToDate = true;
    bool m_bFirmwareOnly = false;       // the check running now was started by startCheck(FIRMWARE_ONLY)
    bool m_bResultFirmwareOnly = false; // the reply being handled belongs to such a check
    bool m_bInstallNowChosen = false;
    QString m_sDownloadPath;
    VersionList m_oList;
    DriverVersionReader m_fnDriverVersion;
};

#endif
