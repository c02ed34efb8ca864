#include "control/app/CVdaqControl.h"

#include "common/TraceLog.h"
#include "control/app/DriverStartup.h"
#include "control/app/ProgramSettings.h"
#include "control/app/StartOptions.h"
#include "control/app/VersionTexts.h"
#include "control/driver/VdaqLibrary.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

CVdaqControl::CVdaqControl(bool* pbAbort, uint32_t dwCustomStyle, QWidget* poParent, Qt::WindowFlags oFlags)
    : QDialog(poParent, oFlags), m_pbAbort(pbAbort)
{
    m_poSettings = ProgramSettings::poOpen(this);
    vBuildLayout(dwCustomStyle);

    if (!bBindDriver())
        return;

    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateDriverInfo);

    if (!DriverStartup::bReadDriverLogLevel(&g_lDriverLogLevel)) {
        QMessageBox::warning(this, QStringLiteral("Setup"), QStringLiteral("Read of current setup failed"));
        return;
    }
    m_poLabelProgramVersion->setText(VersionTexts::sProgramVersion());
    m_poTabWidget->setCurrentIndex(0);

    emit sigLoadCachedCards();
    emit sigReloadDriver();
    emit sigUpdateInfo();
    if (m_pbAbort && *m_pbAbort)
        return;
    emit sigUpdateButtons();

    slUpdateWindowTitle();
    restoreGeometry(m_poSettings->value(QLatin1String(ProgramSettings::KEY_GEOMETRY)).toByteArray());
}

CVdaqControl::~CVdaqControl()
{
    if (m_bDriverBound)
        vUnbindVdaqLibrary();
}

bool CVdaqControl::bBindDriver()
{
    g_bDisableCCLogging = ProgramSettings::bDisableCCLogging(*m_poSettings);
    const uint32_t dwResult = dwBindVdaqLibrary(g_bDisableCCLogging);
    if (dwResult != VDAQ_BIND_OK) {
        QMessageBox::critical(this, QStringLiteral("Driver Library Error"),
                              DriverStartup::sBindFailureText(dwResult), QMessageBox::Ok);
        if (m_pbAbort)
            *m_pbAbort = true;
        return false;
    }
    m_bDriverBound = true;
    DriverStartup::vWriteDriverLogBanner();
    return true;
}

void CVdaqControl::vBuildLayout(uint32_t dwCustomStyle)
{
    Q_UNUSED(dwCustomStyle)
    setWindowTitle(QStringLiteral("Veltrona Control Center"));
    auto* poLayout = new QVBoxLayout(this);
    m_poTabWidget = new QTabWidget(this);
    poLayout->addWidget(m_poTabWidget);

    auto* poInfoTab = new QWidget(m_poTabWidget);
    auto* poInfoLayout = new QHBoxLayout(poInfoTab);
    m_poTreeWidget = new QTreeWidget(poInfoTab);
    m_poTreeWidget->setColumnCount(2);
    m_poTreeWidget->setHeaderHidden(true);
    m_poTreeWidget->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_poTreeWidget->header()->resizeSection(0, 200);
    poInfoLayout->addWidget(m_poTreeWidget);
    m_poTabWidget->addTab(poInfoTab, QStringLiteral("Information"));

    m_poTabWidget->addTab(new QWidget(m_poTabWidget), QStringLiteral("Device Mapping"));
    m_poTabWidget->addTab(new QWidget(m_poTabWidget), QStringLiteral("Support"));

    auto* poAboutTab = new QWidget(m_poTabWidget);
    auto* poAboutLayout = new QFormLayout(poAboutTab);
    m_poLabelProgramVersion = new QLabel(poAboutTab);
    m_poLabelLibVersion = new QLabel(poAboutTab);
    m_poLabelKernelVersion1 = new QLabel(poAboutTab);
    m_poLabelKernelVersion2 = new QLabel(poAboutTab);
    m_poLabelDriverType = new QLabel(poAboutTab);
    poAboutLayout->addRow(QStringLiteral("Control Center version:"), m_poLabelProgramVersion);
    poAboutLayout->addRow(QStringLiteral("Driver library version:"), m_poLabelLibVersion);
    poAboutLayout->addRow(QStringLiteral("Kernel driver (Ark/Bex):"), m_poLabelKernelVersion1);
    poAboutLayout->addRow(QStringLiteral("Kernel driver (Cyr/Dax/Eon/Fyn):"), m_poLabelKernelVersion2);
    poAboutLayout->addRow(QStringLiteral("Driver type:"), m_poLabelDriverType);
    m_poTabWidget->addTab(poAboutTab, QStringLiteral("About / Versions"));
    resize(900, 640);
}

void CVdaqControl::slUpdateDriverInfo()
{
    m_lDriverVersion = 0;
    m_lDriverType = 0;
    if (g_oVdaq.dwGetParam_i32) {
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &m_lDriverVersion);
        g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &m_lDriverType);
    }
    m_poLabelLibVersion->setText(VersionTexts::sPackedVersion(m_lDriverVersion));
    m_poLabelKernelVersion1->setText(VersionTexts::sKernelVersion(m_alKernelVersion[0], 1));
    m_poLabelKernelVersion2->setText(VersionTexts::sKernelVersion(m_alKernelVersion[1], 2));
    m_poLabelDriverType->setText(VersionTexts::sDriverType(m_lDriverType));

    if (DriverStartup::bDriverTooOld(m_lDriverVersion)) {
        QMessageBox::warning(this, DriverStartup::sVersionMismatchTitle(),
                             DriverStartup::sVersionMismatchText());
        if (m_pbAbort)
            *m_pbAbort = true;
    }
}

void CVdaqControl::slUpdateWindowTitle()
{
    setWindowTitle(VersionTexts::sWindowTitle(m_lDriverVersion, g_lDriverLogLevel, QHostInfo::localHostName()));
}

void CVdaqControl::slExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath)
{
    m_eRelaunchMode = InstallerHandover::RELAUNCH_NONE;
    const auto eMode = InstallerHandover::eRecordDownloadedInstaller(*m_poSettings, bUpdateNow, sUpdateInstallerPath);
    m_eRelaunchMode = eMode;
    if (bUpdateNow) {
        m_sInstallerPath = sUpdateInstallerPath;
        close();
    }
}

void CVdaqControl::slShowMessageBox(int lMBoxType, const QString& sTitle, const QString& sMessage)
{
    switch (lMBoxType) {
    case 0:
        QMessageBox::information(this, sTitle, sMessage, QMessageBox::Ok);
        break;
    case 1:
        QMessageBox::warning(this, sTitle, sMessage, QMessageBox::Ok);
        break;
    default:
        QMessageBox::critical(this, sTitle, sMessage, QMessageBox::Ok);
        break;
    }
}

void CVdaqControl::closeEvent(QCloseEvent* poEvent)
{
    m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_GEOMETRY), saveGeometry());
    m_poSettings->sync();
    QDialog::closeEvent(poEvent);
}
