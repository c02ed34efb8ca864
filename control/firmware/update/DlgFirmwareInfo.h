#ifndef DLGFIRMWAREINFO_H
#define DLGFIRMWAREINFO_H

#include "control/firmware/update/FirmwareVersionInfo.h"

#include <QDialog>
#include <QMap>

class QLabel;
class QPushButton;
class QTableWidget;
class VersionListService;
struct CardInfo;

// The card's installed firmware beside the newest published versions. Either
// the vendor's firmware package is downloaded and unpacked in a private
// folder ("Update Firmware", m_strFirmwarePath) or the user chooses a folder
// (m_bSelectFolderManually); the caller then runs the upgrade.
class DlgFirmwareInfo : public QDialog
{
    Q_OBJECT

public:
    DlgFirmwareInfo(CardInfo* pstCard, VersionListService* poVersionCheck, QWidget* poParent = nullptr);

    // Title of the box when the firmware package did not unpack.
    static constexpr const char* PACKAGE_FAILED_TITLE = "Firmware package failed";

    bool m_bSelectFolderManually = false;
    int m_lSelectedRow = -1;
    QString m_strFirmwarePath;

    const QMap<int, FirmwareVersionInfo>& versions() const { return m_oVersions; }

public slots:
    void slUpdateFirmware();
    void slShowChangelog();
    void slSelectFwFolder();
    void slItemSelectionChanged();
    void slShowVersions();

private:
    void vFillTable();

    CardInfo* m_pstCard;
    VersionListService* m_poVersionCheck;
    QMap<int, FirmwareVersionInfo> m_oVersions;
    // Why the version list could not be read; empty when it was.
    QString m_sListError;

    QLabel* poLabelListError = nullptr;
    QTableWidget* poTableWidget = nullptr;
    QPushButton* poButtonUpdateFirmware = nullptr;
    QPushButton* poButtonChangelog = nullptr;
    QPushButton* poButtonSelectFwFolder = nullptr;
    QPushButton* poButtonClose = nullptr;
};

#endif
