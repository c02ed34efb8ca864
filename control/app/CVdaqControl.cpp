#include "control/app/CVdaqControl.h"

#include "common/TraceLog.h"
#include "control/app/CDlgLanbayManualIP.h"
#include "control/app/DiscoveryBuffers.h"
#include "control/app/DiscoveryEvaluation.h"
#include "control/app/DriverStartup.h"
#include "control/app/IdentificationTarget.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/InfoTreeText.h"
#include "control/app/QuitSignals.h"
#include "control/app/SharedStatusBlock.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/ProgramSettings.h"
#include "control/core/RemoteResourceName.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/core/VendorWebPages.h"
#include "control/core/VersionTexts.h"
#include "control/demo/CAddDemo.h"
#include "control/demo/DemoStore.h"
#include "control/diagnostics/CCalibration.h"
#include "control/diagnostics/CMemTest.h"
#include "control/diagnostics/CMonitor.h"
#include "control/diagnostics/CSpeedTest.h"
#include "control/diagnostics/CSpeedTestDialog.h"
#include "control/diagnostics/SpeedTestRules.h"
#include "control/diagnostics/SpeedTestStore.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/CFwUpgrade.h"
#include "control/firmware/CSwitchFirmwareJob.h"
#include "control/firmware/DlgFirmwareInfo.h"
#include "control/firmware/FirmwareCommand.h"
#include "control/jobs/CJob.h"
#include "control/mapping/CDeviceMapping.h"
#include "control/mapping/DeviceMappingModel.h"
#include "control/support/SupportSettings.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

constexpr uint32_t CUSTOM_STYLE_CUSTOMER = 85613683;
constexpr int TAB_SUPPORT = 2;
const char* const STARHUB_DISABLED_KEY = "StarhubDisabled";
const QString g_sDisabledSuffix = QStringLiteral(" (Disabled)");

int lCountBelow(const QTreeWidgetItem* poTop, int32_t lType)
{
    int lCount = 0;
    for (int i = 0; i < poTop->childCount(); ++i)
        lCount += (poTop->child(i)->type() == lType ? 1 : 0) + lCountBelow(poTop->child(i), lType);
    return lCount;
}

} // namespace

CVdaqControl::CVdaqControl(bool* pbAbort, uint32_t dwCustomStyle, QWidget* poParent, Qt::WindowFlags oFlags)
    : QDialog(poParent, oFlags), m_pbAbort(pbAbort)
{
    Q_INIT_RESOURCE(vdaqcontrol);
    m_poSettings = ProgramSettings::poOpen(this);

    // 1. Layout, custom style, icon.
    vBuildLayout();
    vApplyCustomStyle(dwCustomStyle);
    setWindowIcon(QIcon(QStringLiteral(":/resources/images/veltrona_control.png")));

    // 2. The version checker; it makes no network object before a check.
    m_poVersionCheck = new VDAQ_CheckForNewVersion(this);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigExecUpdate, this, &CVdaqControl::slExecUpdate);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigSendMessage, this, &CVdaqControl::slShowMessageBox);

    // 3. Tree header.
    m_poTreeWidget->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_poTreeWidget->header()->resizeSection(0, 200);

    // 4. The mapping object reads the stored mapping first; then the scans
    // must see the unmapped device names.
    m_poDeviceMapping = new CDeviceMapping(m_poGroupMapping, this);
    connect(m_poGroupMapping, &QGroupBox::clicked, this, &CVdaqControl::slSetDeviceMapping);
    DrvRegWriteDword(nullptr, "Device Mapping", 0, true);

    // 5. Star-hubs disabled at the last close are enabled again at every start.
    if (DrvRegEnsureKey(STARHUB_DISABLED_KEY, false)) {
        DrvRegDeleteKey(STARHUB_DISABLED_KEY);
        m_bStarhubsReenabled = true;
    }

    // 6. The driver library.
    if (!bBindDriver())
        return;

    m_poInventoryUi = std::make_unique<WidgetInventoryUi>(this);
    m_poInventory = std::make_unique<CardInventory>(*m_poInventoryUi, g_oStartOptions.bAutoMode);
    m_poTreeBuilder = std::make_unique<InfoTreeBuilder>(*m_poInventoryUi, g_oStartOptions.bAutoMode);

    // 7. Connections.
    vConnectSignals();

    // 8. Driver log level.
    if (!DriverStartup::bReadDriverLogLevel(&g_lDriverLogLevel)) {
        UserNotice::warning(this, QStringLiteral("Setup"), QStringLiteral("Read of current setup failed"));
        // Without the setup no test can run: an automatic run ends with a failure.
        if (g_oStartOptions.bAutoMode)
            vEndAutomaticRunAtOnce(2);
        return;
    }
    m_poLabelProgramVersion->setText(VersionTexts::sProgramVersion());
    for (QPushButton* poButton :
         {m_poButtonEditDemo, m_poButtonFirmware, m_poButtonSwitchFirmware, m_poButtonCalibration, m_poButtonSpeedTest,
          m_poButtonMemTest, m_poButtonIdentification, m_poButtonMonitor, m_poButtonUpdateCached, m_poButtonDelete})
        poButton->setEnabled(false);
    m_poTabWidget->setCurrentIndex(0);

    // 9. Scans.
    emit sigLoadCachedCards();
    emit sigReloadDriver();

    // 10. Selection, information, buttons.
    vSelectStartCard();
    emit sigUpdateInfo();
    if (m_pbAbort && *m_pbAbort)
        return;
    emit sigUpdateButtons();
    vMakeSelectedCardCurrent();
    m_poTreeWidget->setFocus();

    // 11. Device mapping of the installed local cards.
    const QList<CardInfo*>& apoLocalCards = m_poInventory->apoLocalCards();
    for (int i = 0; i < apoLocalCards.size(); ++i) {
        const CardInfo* poCard = apoLocalCards.at(i);
        if (!poCard->lDemo && !poCard->bRemote && poCard->lMappingState != 2)
            m_poDeviceMapping->addLocalDevice(i, poCard->lCardType, poCard->lSerialNumber);
    }
    // With the mapping off a stored mapping that no longer fits is reset
    // silently; an unattended test run only traces it.
    const bool bMappingWasOn = m_poDeviceMapping->bEnabled();
    if (!m_poDeviceMapping->applyStoredMapping() && bMappingWasOn)
        UserNotice::warning(this, QStringLiteral("Device Mapping"), m_poDeviceMapping->sMessage());
    m_poGroupMapping->setChecked(m_poDeviceMapping->bEnabled());
    slSetDeviceMapping(m_poDeviceMapping->bEnabled());

    // 12. Title, measurement application, tree column.
    slUpdateWindowTitle();
    vLookUpMeasurementApplication();
    m_poTreeWidget->header()->resizeSection(0, 250);
    vWidenNameColumn();
    {
        const QSignalBlocker oBlock(m_poCheckOnStartup);
        m_poCheckOnStartup->setChecked(m_poVersionCheck->bCheckOnStart());
    }

    // 13. Geometry.
    restoreGeometry(m_poSettings->value(QLatin1String(ProgramSettings::KEY_GEOMETRY)).toByteArray());

    // 14. Tell about re-enabled star-hubs once the window is up.
    if (m_bStarhubsReenabled && !g_oStartOptions.bAutoMode) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                QMessageBox::information(
                    this, QStringLiteral("All Star-Hubs enabled"),
                    QStringLiteral("All deactivated star-hubs were reactivated. If you still want to deactivate "
                                   "the star-hubs, you have to disable them again before closing the Veltrona "
                                   "Control Center."));
            },
            Qt::QueuedConnection);
    }
}

CVdaqControl::~CVdaqControl()
{
    // A discovery still searching writes into buffers this window owns.
    if (m_poDiscoveryWatcher)
        m_poDiscoveryWatcher->waitForFinished();
    m_poTreeBuilder.reset();
    m_poInventory.reset();
    m_poInventoryUi.reset();
    if (m_bDriverBound)
        vUnbindVdaqLibrary();
}

bool CVdaqControl::bBindDriver()
{
    g_bDisableCCLogging = ProgramSettings::bDisableCCLogging(*m_poSettings);
    const uint32_t dwResult = dwBindVdaqLibrary(g_bDisableCCLogging);
    if (dwResult != VDAQ_BIND_OK) {
        UserNotice::critical(this, QStringLiteral("Driver Library Error"), DriverStartup::sBindFailureText(dwResult));
        if (m_pbAbort)
            *m_pbAbort = true;
        return false;
    }
    m_bDriverBound = true;
    DriverStartup::vWriteDriverLogBanner();
    return true;
}

QPushButton* CVdaqControl::poAddButton(QGroupBox* poGroup, const QString& sText, const QString& sToolTip)
{
    auto* poButton = new QPushButton(sText, poGroup);
    poButton->setToolTip(sToolTip);
    poButton->setAutoDefault(false);
    poGroup->layout()->addWidget(poButton);
    return poButton;
}

void CVdaqControl::vBuildLayout()
{
    setWindowTitle(QStringLiteral("Veltrona Control Center"));
    auto* poLayout = new QVBoxLayout(this);
    m_poTabWidget = new QTabWidget(this);
    poLayout->addWidget(m_poTabWidget);

    // Information: the tree and the button groups.
    auto* poInfoTab = new QWidget(m_poTabWidget);
    auto* poInfoLayout = new QHBoxLayout(poInfoTab);
    m_poTreeWidget = new QTreeWidget(poInfoTab);
    m_poTreeWidget->setColumnCount(2);
    m_poTreeWidget->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    m_poTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_poTreeWidget->setAlternatingRowColors(true);
    poInfoLayout->addWidget(m_poTreeWidget, 1);

    auto* poButtons = new QVBoxLayout();
    auto addGroup = [&](const QString& sTitle) {
        auto* poGroup = new QGroupBox(sTitle, poInfoTab);
        poGroup->setLayout(new QVBoxLayout());
        poButtons->addWidget(poGroup);
        return poGroup;
    };
    QGroupBox* poGroup = addGroup(QStringLiteral("Demo devices"));
    m_poButtonAddDemo =
        poAddButton(poGroup, QStringLiteral("&Add Demo Device"), QStringLiteral("Installs a demo card for simulation"));
    m_poButtonEditDemo = poAddButton(poGroup, QStringLiteral("&Edit Demo Device"), QString());
    poGroup = addGroup(QStringLiteral("Updates"));
    m_poButtonFirmware = poAddButton(poGroup, QStringLiteral("&Firmware Upgrade"),
                                     QStringLiteral("Upgrades the card to the latest firmware version"));
    m_poButtonSwitchFirmware = poAddButton(poGroup, QStringLiteral("Switch Firmware"), QString());
    poGroup = addGroup(QStringLiteral("Calibration"));
    m_poButtonCalibration =
        poAddButton(poGroup, QStringLiteral("&Calibration"), QStringLiteral("Performs a calibration of the card"));
    poGroup = addGroup(QStringLiteral("Tests and Monitoring"));
    m_poButtonSpeedTest = poAddButton(
        poGroup, QStringLiteral("&Transfer Speed Test"),
        QStringLiteral("Measures the maximum transfer speed and the repition rate with different block sizes"));
    m_poButtonMemTest =
        poAddButton(poGroup, QStringLiteral("&Memory Test"), QStringLiteral("Checks the complete on-board memory"));
    m_poButtonIdentification =
        poAddButton(poGroup, QStringLiteral("Identification"),
                    QStringLiteral("Lets status LED (Cyr) or LAN LED (Lanbay) blink for easy identification"));
    m_poButtonMonitor =
        poAddButton(poGroup, QStringLiteral("Monitor"),
                    QStringLiteral("Displays voltages, currents, power consumption and temperature of the card."));
    poGroup = addGroup(QStringLiteral("Lanbay / Remote Server"));
    m_poButtonDiscovery = poAddButton(poGroup, QStringLiteral("Lanbay Disco&very"),
                                      QStringLiteral("Look for Lanbayes that are connected via LAN"));
    m_poButtonAddManually = poAddButton(poGroup, QStringLiteral("Add &Lanbay manually"),
                                        QStringLiteral("Use this button if your Lanbay is located in another subnet"));
    m_poButtonUpdateCached = poAddButton(poGroup, QStringLiteral("&Update cached card"),
                                         QStringLiteral("Get information about selected cached card"));
    poGroup = addGroup(QStringLiteral("Delete / Remove"));
    m_poButtonDelete = poAddButton(poGroup, QStringLiteral("Delete Demo Device"), QString());
    poButtons->addStretch(1);
    poInfoLayout->addLayout(poButtons);
    m_poTabWidget->addTab(poInfoTab, QStringLiteral("Information"));

    // Device mapping.
    auto* poMappingTab = new QWidget(m_poTabWidget);
    auto* poMappingLayout = new QVBoxLayout(poMappingTab);
    m_poGroupMapping = new QGroupBox(QStringLiteral("Device Mapping"), poMappingTab);
    m_poGroupMapping->setCheckable(true);
    m_poGroupMapping->setChecked(false);
    // The device mapping object fills the group with its tables.
    new QVBoxLayout(m_poGroupMapping);
    poMappingLayout->addWidget(m_poGroupMapping);
    m_poTabWidget->addTab(poMappingTab, QStringLiteral("Device Mapping"));

    // Support: the kernel settings concern the local cards, the driver
    // answers for the first of them.
    m_poSupportSettings = new SupportSettings(m_poTabWidget);
    m_poSupportSettings->vSetCardPresenceSource([this] {
        CardPresence oCards;
        if (m_poInventory && !m_poInventory->apoLocalCards().isEmpty()) {
            oCards.bCardPresent = true;
            oCards.bFirstCardDemo = m_poInventory->apoLocalCards().first()->lDemo != 0;
        }
        return oCards;
    });
    m_poSupportSettings->vSetReportTreeText(InfoTreeText::sText);
    m_poTabWidget->addTab(m_poSupportSettings, QStringLiteral("Support"));

    // About / Versions.
    auto* poAboutTab = new QWidget(m_poTabWidget);
    auto* poAboutLayout = new QVBoxLayout(poAboutTab);
    auto* poHeading = new QHBoxLayout();
    auto* poIcon = new QLabel(poAboutTab);
    poIcon->setPixmap(QPixmap(QStringLiteral(":/resources/images/veltrona_control.png")));
    auto* poProduct = new QLabel(QStringLiteral("<b><big>Veltrona Control Center</big></b><br>"
                                                "Maintenance and diagnostics of Veltrona instruments"),
                                 poAboutTab);
    poHeading->addWidget(poIcon);
    poHeading->addWidget(poProduct, 1);
    m_poLabelDevelopedBy = new QLabel(QStringLiteral("Developed by"), poAboutTab);
    m_poLabelLogo = new QLabel(poAboutTab);
    poHeading->addWidget(m_poLabelDevelopedBy);
    poHeading->addWidget(m_poLabelLogo);
    poAboutLayout->addLayout(poHeading);

    auto* poVersions = new QGroupBox(QStringLiteral("Versions"), poAboutTab);
    auto* poVersionsLayout = new QFormLayout(poVersions);
    auto addVersionRow = [&](const QString& sCaption) {
        auto* poValue = new QLabel(poVersions);
        poValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        poVersionsLayout->addRow(sCaption, poValue);
        return poValue;
    };
    m_poLabelProgramVersion = addVersionRow(QStringLiteral("Control Center:"));
    m_poLabelLibVersion = addVersionRow(QStringLiteral("Driver library:"));
    m_poLabelKernelVersion1 = addVersionRow(QStringLiteral("Kernel driver (Ark/Bex):"));
    m_poLabelKernelVersion2 = addVersionRow(QStringLiteral("Kernel driver (Cyr/Dax/Eon/Fyn):"));
    m_poLabelDriverType = addVersionRow(QStringLiteral("Driver type:"));
    poAboutLayout->addWidget(poVersions);

    auto* poUpdates = new QGroupBox(QStringLiteral("Updates"), poAboutTab);
    auto* poCheckRow = new QHBoxLayout(poUpdates);
    m_poButtonCheckVersion = new QPushButton(QStringLiteral("Check for new version"), poUpdates);
    m_poButtonCheckVersion->setAutoDefault(false);
    m_poCheckOnStartup = new QCheckBox(QStringLiteral("Check on startup"), poUpdates);
    m_poLabelBracketOpen = new QLabel(QStringLiteral("["), poUpdates);
    m_poLabelCheckFailed = new QLabel(QStringLiteral("Check Failed"), poUpdates);
    m_poLabelBracketClose = new QLabel(QStringLiteral("]"), poUpdates);
    poCheckRow->addWidget(m_poButtonCheckVersion);
    poCheckRow->addWidget(m_poCheckOnStartup);
    poCheckRow->addWidget(m_poLabelBracketOpen);
    poCheckRow->addWidget(m_poLabelCheckFailed);
    poCheckRow->addWidget(m_poLabelBracketClose);
    poCheckRow->addStretch(1);
    poAboutLayout->addWidget(poUpdates);
    poAboutLayout->addStretch(1);
    m_poLabelBracketOpen->hide();
    m_poLabelCheckFailed->hide();
    m_poLabelBracketClose->hide();
    m_poLabelCheckFailed->setToolTip(QStringLiteral("Error: "));
    m_poTabWidget->addTab(poAboutTab, QStringLiteral("About / Versions"));

    resize(1000, 680);
}

void CVdaqControl::vApplyCustomStyle(uint32_t dwCustomStyle)
{
    if (dwCustomStyle == CUSTOM_STYLE_CUSTOMER) {
        m_poLabelLogo->setPixmap(QPixmap(QStringLiteral(":/resources/customstyle/logo.png")));
    } else {
        m_poLabelDevelopedBy->hide();
        m_poLabelLogo->hide();
    }
}

void CVdaqControl::vConnectSignals()
{
    connect(m_poButtonAddDemo, &QPushButton::clicked, this, &CVdaqControl::slAddDemo);
    connect(m_poButtonEditDemo, &QPushButton::clicked, this, &CVdaqControl::slEditDemo);
    connect(m_poButtonFirmware, &QPushButton::clicked, this, &CVdaqControl::slFirmwareUpdate);
    connect(m_poButtonSwitchFirmware, &QPushButton::clicked, this, &CVdaqControl::slFirmwareSwitch);
    connect(m_poButtonCalibration, &QPushButton::clicked, this, &CVdaqControl::slCalibrate);
    connect(m_poButtonSpeedTest, &QPushButton::clicked, this, &CVdaqControl::slSpeedTest);
    connect(m_poButtonMemTest, &QPushButton::clicked, this, &CVdaqControl::slMemTest);
    connect(m_poButtonIdentification, &QPushButton::clicked, this, &CVdaqControl::slCardID);
    connect(m_poButtonMonitor, &QPushButton::clicked, this, &CVdaqControl::slMonitor);
    connect(m_poButtonDiscovery, &QPushButton::clicked, this, &CVdaqControl::slDiscovery);
    connect(m_poButtonAddManually, &QPushButton::clicked, this, &CVdaqControl::slAddLanbayManually);
    connect(m_poButtonUpdateCached, &QPushButton::clicked, this, &CVdaqControl::slUpdateCachedCards);
    connect(m_poButtonDelete, &QPushButton::clicked, this, &CVdaqControl::slDeleteDevice);

    connect(m_poTreeWidget, &QTreeWidget::itemExpanded, this, &CVdaqControl::slItemExpanded);
    connect(m_poTreeWidget, &QTreeWidget::currentItemChanged, this, &CVdaqControl::slCardSelectionChanged);
    connect(m_poTreeWidget, &QTreeWidget::customContextMenuRequested, this, &CVdaqControl::vShowContextMenu);
    connect(m_poTabWidget, &QTabWidget::currentChanged, this, &CVdaqControl::slTabChanged);
    connect(m_poSupportSettings, &SupportSettings::sigLogSettingsStored, this, &CVdaqControl::slUpdateWindowTitle);
    connect(m_poButtonCheckVersion, &QPushButton::clicked, m_poVersionCheck,
            &VDAQ_CheckForNewVersion::slExecNewVersionCheck);
    connect(m_poCheckOnStartup, &QCheckBox::toggled, m_poVersionCheck, &VDAQ_CheckForNewVersion::slSetCheckOnStart);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigCheckOnStartChanged, this, [this](bool bCheckOnStart) {
        const QSignalBlocker oBlock(m_poCheckOnStartup);
        m_poCheckOnStartup->setChecked(bCheckOnStart);
    });
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigErrorOccurred, this, &CVdaqControl::slVersionCheckFailed);

    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateDriverInfo);
    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateCardInfo);
    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateCardInfoCachedCards);
    connect(this, &CVdaqControl::sigReloadDriver, this, &CVdaqControl::slReloadDriver);
    connect(this, &CVdaqControl::sigCleanDriver, this, &CVdaqControl::slCleanDriver);
    connect(this, &CVdaqControl::sigLoadCachedCards, this, &CVdaqControl::slLoadCachedCards);
    connect(this, &CVdaqControl::sigUpdateButtons, this, &CVdaqControl::slUpdateButtons);
}

void CVdaqControl::vSelectFirstCard()
{
    const auto& apoLocal = m_poInventory->apoLocalCards();
    const auto& apoRemote = m_poInventory->apoRemoteCards();
    const auto& apoCached = m_poInventory->apoCachedCards();
    m_poSelectedCard = !apoLocal.isEmpty()    ? apoLocal.first()
                       : !apoRemote.isEmpty() ? apoRemote.first()
                       : !apoCached.isEmpty() ? apoCached.first()
                                              : nullptr;
}

void CVdaqControl::vSelectStartCard()
{
    vSelectFirstCard();
    const auto& apoLocal = m_poInventory->apoLocalCards();
    const auto& apoRemote = m_poInventory->apoRemoteCards();
    const auto& apoCached = m_poInventory->apoCachedCards();
    if (!g_oStartOptions.bAutoMode)
        return;
    auto find = [](const QList<CardInfo*>& apoCards) -> CardInfo* {
        for (CardInfo* poCard : apoCards) {
            if (poCard->lSerialNumber == g_oStartOptions.lSerialNumber)
                return poCard;
        }
        return nullptr;
    };
    CardInfo* poMatch = find(apoLocal);
    if (!poMatch && !apoCached.isEmpty()) {
        // A card known only from the cached list is found once its box has
        // been asked again.
        m_poSelectedCard = nullptr;
        vRefreshCachedCards(apoCached);
        vSelectFirstCard();
    }
    if (!poMatch)
        poMatch = find(apoRemote);
    if (poMatch)
        m_poSelectedCard = poMatch;
}

void CVdaqControl::vMakeSelectedCardCurrent()
{
    if (m_poSelectedCard && m_poSelectedCard->poTreeItem) {
        m_poTreeWidget->setCurrentItem(m_poSelectedCard->poTreeItem);
        m_poSelectedCard->poTreeItem->setSelected(true);
    }
}

void CVdaqControl::slUpdateDriverInfo()
{
    m_lDriverVersion = 0;
    m_lDriverType = 0;
    g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &m_lDriverVersion);
    g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &m_lDriverType);
    m_poLabelLibVersion->setText(VersionTexts::sPackedVersion(m_lDriverVersion));
    m_poLabelKernelVersion1->setText(VersionTexts::sKernelVersion(m_poInventory->lKernelVersion(1), 1));
    m_poLabelKernelVersion2->setText(VersionTexts::sKernelVersion(m_poInventory->lKernelVersion(2), 2));
    m_poLabelDriverType->setText(VersionTexts::sDriverType(m_lDriverType));

    if (DriverStartup::bDriverTooOld(m_lDriverVersion)) {
        UserNotice::warning(this, DriverStartup::sVersionMismatchTitle(), DriverStartup::sVersionMismatchText());
        if (m_pbAbort)
            *m_pbAbort = true;
    }
}

void CVdaqControl::slUpdateWindowTitle()
{
    setWindowTitle(VersionTexts::sWindowTitle(m_lDriverVersion, g_lDriverLogLevel, QSysInfo::machineHostName()));
}

void CVdaqControl::slUpdateCardInfo()
{
    m_poTreeBuilder->update(m_poTreeWidget, *m_poInventory);
    // Star-hubs the user disabled keep their mark over a rebuild.
    for (QTreeWidgetItemIterator it(m_poTreeWidget); *it; ++it) {
        if ((*it)->type() == ITEM_STARHUB_GROUP && m_alDisabledStarhubs.contains((*it)->data(0, Qt::UserRole).toInt()))
            (*it)->setText(0, (*it)->text(0) + g_sDisabledSuffix);
    }
}

void CVdaqControl::slUpdateCardInfoCachedCards()
{
    m_poTreeBuilder->updateCachedCards(m_poTreeWidget, m_poInventory->apoCachedCards());
}

void CVdaqControl::slReloadDriver()
{
    m_poInventory->reloadDriver();
    m_bLocalCardsRead = true;
    m_bFirstScan = false;
}

void CVdaqControl::slReloadDriverForDiscovery(const QStringList& asResources)
{
    m_poInventory->reloadDriverForDiscovery(asResources);
}

void CVdaqControl::slCleanDriver(bool bCleanRemoteCards)
{
    if (m_bFirstScan)
        return;
    if (!m_bLocalCardsRead) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("2xClose"));
        return;
    }
    // The tree items point into the records: drop them first.
    m_poTreeWidget->clear();
    m_poCurrentItem = nullptr;
    if (m_poSelectedCard && !m_poSelectedCard->bRemote && !m_poInventory->apoCachedCards().contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poInventory->cleanLocalCards();
    if (bCleanRemoteCards)
        slCleanRemoteCards();
    m_bLocalCardsRead = false;
}

void CVdaqControl::slCleanRemoteCards()
{
    if (m_poSelectedCard && m_poInventory->apoRemoteCards().contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poInventory->cleanRemoteCards();
}

void CVdaqControl::slLoadCachedCards()
{
    QStringList asProblems;
    m_poInventory->setCachedCards(CachedCardStore::apoLoad(&asProblems));
    vReportRemoteProblems(asProblems);
}

void CVdaqControl::slClearCachedCards()
{
    if (m_poSelectedCard && m_poInventory->apoCachedCards().contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poInventory->clearCachedCards();
}

CardInfo* CVdaqControl::poCardOfItem(QTreeWidgetItem* poItem) const
{
    if (!poItem || !m_poInventory)
        return nullptr;
    for (const QList<CardInfo*>* papo :
         {&m_poInventory->apoLocalCards(), &m_poInventory->apoRemoteCards(), &m_poInventory->apoCachedCards()}) {
        for (CardInfo* poCard : *papo) {
            if (poCard->poTreeItem == poItem)
                return poCard;
        }
    }
    return nullptr;
}

NodeFacts CVdaqControl::oNodeFacts(QTreeWidgetItem* poItem) const
{
    NodeFacts f;
    f.bMeasurementAppInstalled = !m_sMeasurementAppPath.isEmpty();
    if (!poItem)
        return f;
    f.lItemType = poItem->type();
    f.poCard = poCardOfItem(poItem);
    f.bHasChildren = poItem->childCount() > 0;

    // The LAN box node the item is or lies below.
    QTreeWidgetItem* poLanbay = nullptr;
    for (QTreeWidgetItem* p = poItem; p; p = p->parent()) {
        if (p->type() == ITEM_LANBAY) {
            poLanbay = p;
            break;
        }
    }
    f.bCachedBelow = f.lItemType == ITEM_CACHED_CARD || lCountBelow(poItem, ITEM_CACHED_CARD) > 0;
    if (poLanbay) {
        f.bLanbayWithInfo = lCountBelow(poLanbay, ITEM_LANBAY_ROW) > 0;
        f.bLanbayHasCards = lCountBelow(poLanbay, ITEM_CARD) > 0;
        f.bInLanbayWithoutCached = lCountBelow(poLanbay, ITEM_CACHED_CARD) == 0;
    }
    // The LAN box firmware version: of the card, else of any card of the box.
    const CardInfo* poBoxCard = f.poCard;
    for (int i = 0; !poBoxCard && poLanbay && i < poLanbay->childCount(); ++i)
        poBoxCard = poCardOfItem(poLanbay->child(i));
    f.lLanbayFwVersion = poBoxCard ? poBoxCard->lLanbayFwVersion : 0;
    f.bDemoLanbay = poLanbay && poBoxCard && poBoxCard->lDemo;
    // A remote card outside a LAN box is shared by a remote server.
    f.bRemoteServer = poBoxCard && poBoxCard->bRemote && poBoxCard->lLanbayType == 0;
    if (f.lItemType == ITEM_STARHUB_GROUP)
        f.bStarhubDisabled = m_alDisabledStarhubs.contains(poItem->data(0, Qt::UserRole).toInt());
    return f;
}

void CVdaqControl::slCardSelectionChanged(QTreeWidgetItem* poCurrent, QTreeWidgetItem* /*poPrevious*/)
{
    m_poCurrentItem = poCurrent;
    m_poSelectedCard = nullptr;
    for (QTreeWidgetItem* p = poCurrent; p; p = p->parent()) {
        if (p->type() == ITEM_CARD || p->type() == ITEM_CACHED_CARD) {
            m_poSelectedCard = poCardOfItem(p);
            break;
        }
    }
    emit sigUpdateButtons();
}

void CVdaqControl::slItemExpanded(QTreeWidgetItem* /*poItem*/)
{
    vWidenNameColumn();
}

void CVdaqControl::vWidenNameColumn()
{
    // The name column never cuts a visible name; the user may still widen it.
    const int lWidth = m_poTreeWidget->columnWidth(0);
    m_poTreeWidget->resizeColumnToContents(0);
    if (m_poTreeWidget->columnWidth(0) < lWidth)
        m_poTreeWidget->setColumnWidth(0, lWidth);
}

void CVdaqControl::slUpdateButtons()
{
    QTreeWidgetItem* poNode =
        m_poSelectedCard && m_poSelectedCard->poTreeItem ? m_poSelectedCard->poTreeItem : m_poCurrentItem;
    const ButtonStates o = decideButtons(oNodeFacts(poNode));
    m_poButtonAddDemo->setEnabled(o.bAddDemo);
    m_poButtonEditDemo->setEnabled(o.bEditDemo);
    m_poButtonCalibration->setEnabled(o.bCalibration);
    m_poButtonFirmware->setEnabled(o.bFirmwareUpgrade);
    m_poButtonSwitchFirmware->setEnabled(o.bSwitchFirmware);
    m_poButtonSpeedTest->setEnabled(o.bSpeedTest);
    m_poButtonMemTest->setEnabled(o.bMemoryTest);
    m_poButtonIdentification->setEnabled(o.bIdentification);
    m_poButtonMonitor->setEnabled(o.bMonitor);
    m_poButtonDiscovery->setEnabled(o.bDiscovery);
    m_poButtonAddManually->setEnabled(o.bAddManually);
    m_poButtonUpdateCached->setEnabled(o.bUpdateCached);
    m_poButtonDelete->setText(o.sDeleteText);
    m_poButtonDelete->setEnabled(o.bDelete);
}

void CVdaqControl::slDeleteDevice()
{
    QTreeWidgetItem* poNode =
        m_poSelectedCard && m_poSelectedCard->poTreeItem ? m_poSelectedCard->poTreeItem : m_poCurrentItem;
    m_eLastDeleteAction = decideDeleteAction(oNodeFacts(poNode));
    switch (m_eLastDeleteAction) {
    case DeleteAction::RemoveRemoteDevice:
        slRemoveLanbay();
        break;
    case DeleteAction::DeleteCachedCards:
        slDeleteCachedCards();
        break;
    case DeleteAction::DeleteDemoDevices:
        slDeleteDemo();
        break;
    case DeleteAction::None:
        break;
    }
}

void CVdaqControl::slRefresh()
{
    emit sigCleanDriver();
    emit sigReloadDriver();
    emit sigUpdateInfo();
    emit sigUpdateButtons();
}

namespace {

void setExpandedBelow(QTreeWidgetItem* poTop, bool bExpanded)
{
    if (!poTop)
        return;
    poTop->setExpanded(bExpanded);
    for (int i = 0; i < poTop->childCount(); ++i)
        setExpandedBelow(poTop->child(i), bExpanded);
}

} // namespace

void CVdaqControl::slExpandSelectedNode()
{
    setExpandedBelow(m_poCurrentItem, true);
}

void CVdaqControl::slCollapseSelectedNode()
{
    setExpandedBelow(m_poCurrentItem, false);
}

void CVdaqControl::slDisableStarhub(bool bState)
{
    if (!m_poCurrentItem || m_poCurrentItem->type() != ITEM_STARHUB_GROUP)
        return;
    const int32_t lSerial = m_poCurrentItem->data(0, Qt::UserRole).toInt();
    QString sText = m_poCurrentItem->text(0);
    if (bState && !m_alDisabledStarhubs.contains(lSerial)) {
        m_alDisabledStarhubs.append(lSerial);
        sText += g_sDisabledSuffix;
    } else if (!bState) {
        m_alDisabledStarhubs.removeAll(lSerial);
        if (sText.endsWith(g_sDisabledSuffix))
            sText.chop(g_sDisabledSuffix.size());
    }
    m_poCurrentItem->setText(0, sText);
}

void CVdaqControl::vStoreDisabledStarhubs()
{
    if (m_alDisabledStarhubs.isEmpty())
        return;
    DrvRegEnsureKey(STARHUB_DISABLED_KEY, true);
    for (int i = 0; i < m_alDisabledStarhubs.size(); ++i) {
        DrvRegWriteDword(STARHUB_DISABLED_KEY, QStringLiteral("SN%1").arg(i).toLatin1().constData(),
                         static_cast<uint32_t>(m_alDisabledStarhubs[i]), true);
    }
}

void CVdaqControl::slTabChanged(int lIdx)
{
    if (lIdx == TAB_SUPPORT) {
        m_poSupportSettings->vLoadSettings();
        return;
    }
    // Back on the support tab without a reload, so the user's values stay.
    if (m_poSupportSettings->bEntered() && !m_poSupportSettings->bApplyKernelSettings()) {
        const QSignalBlocker oBlock(m_poTabWidget);
        m_poTabWidget->setCurrentIndex(TAB_SUPPORT);
    }
}

void CVdaqControl::vLookUpMeasurementApplication()
{
    QSettings oMachine(QSettings::SystemScope, QLatin1String(ProgramSettings::ORGANISATION), QStringLiteral("Scopix6"));
    const QString sInstall = oMachine.value(QStringLiteral("InstallPath")).toString();
    const QString sProgram = sInstall + QStringLiteral("/Scopix6");
    m_sMeasurementAppPath = !sInstall.isEmpty() && QFileInfo(sProgram).isExecutable() ? sProgram : QString();
}

void CVdaqControl::slStartScopix6()
{
    if (m_sMeasurementAppPath.isEmpty() || !m_poSelectedCard)
        return;
    QProcess::startDetached(m_sMeasurementAppPath,
                            {QStringLiteral("-sn") + QString::number(m_poSelectedCard->lSerialNumber)});
}

QList<QAction*> CVdaqControl::contextMenuActions(QTreeWidgetItem* poItem, QObject* poParent)
{
    const NodeFacts oFacts = oNodeFacts(poItem);
    QList<QAction*> apoActions;
    for (MenuEntry eEntry : contextMenuEntries(oFacts)) {
        auto* poAction = new QAction(menuEntryText(eEntry), poParent);
        apoActions.append(poAction);
        auto on = [&](auto pmfSlot) { connect(poAction, &QAction::triggered, this, pmfSlot); };
        switch (eEntry) {
        case MenuEntry::Separator:
            poAction->setSeparator(true);
            break;
        case MenuEntry::AddDemo:
            on(&CVdaqControl::slAddDemo);
            break;
        case MenuEntry::EditDemo:
            on(&CVdaqControl::slEditDemo);
            break;
        case MenuEntry::DeleteDemo:
            on(&CVdaqControl::slDeleteDemo);
            break;
        case MenuEntry::Calibration:
            on(&CVdaqControl::slCalibrate);
            break;
        case MenuEntry::FirmwareUpdate:
            on(&CVdaqControl::slFirmwareUpdate);
            break;
        case MenuEntry::SwitchFirmware:
            on(&CVdaqControl::slFirmwareSwitch);
            break;
        case MenuEntry::MemoryTest:
            on(&CVdaqControl::slMemTest);
            break;
        case MenuEntry::Monitor:
            on(&CVdaqControl::slMonitor);
            break;
        case MenuEntry::SpeedTest:
            on(&CVdaqControl::slSpeedTest);
            break;
        case MenuEntry::Identification:
            on(&CVdaqControl::slCardID);
            break;
        case MenuEntry::Refresh:
            on(&CVdaqControl::slRefresh);
            break;
        case MenuEntry::Discovery:
            on(&CVdaqControl::slDiscovery);
            break;
        case MenuEntry::UpdateCached:
            on(&CVdaqControl::slUpdateCachedCards);
            break;
        case MenuEntry::DeleteCached:
            on(&CVdaqControl::slDeleteCachedCards);
            break;
        case MenuEntry::RemoveRemote:
            on(&CVdaqControl::slRemoveLanbay);
            break;
        case MenuEntry::Expand:
            on(&CVdaqControl::slExpandSelectedNode);
            break;
        case MenuEntry::Collapse:
            on(&CVdaqControl::slCollapseSelectedNode);
            break;
        case MenuEntry::StartScopix6:
            on(&CVdaqControl::slStartScopix6);
            break;
        case MenuEntry::MapRemote:
            on(&CVdaqControl::slDevMappingRemoteCard);
            break;
        case MenuEntry::DownloadManual:
            on(&CVdaqControl::slOpenDocumentTab);
            break;
        case MenuEntry::DisableStarhub:
            poAction->setCheckable(true);
            poAction->setChecked(oFacts.bStarhubDisabled);
            connect(poAction, &QAction::toggled, this, &CVdaqControl::slDisableStarhub);
            break;
        case MenuEntry::WakeRemote:
            on(&CVdaqControl::slWakeOnLAN);
            break;
        case MenuEntry::StartRemoteServer:
            on(&CVdaqControl::slStartRemoteServer);
            break;
        case MenuEntry::StartLanbayMonitorDummy:
            on(&CVdaqControl::slOpenLanbayMonitorDummy);
            break;
        case MenuEntry::OpenWebInterface:
        case MenuEntry::StartLanbayMonitor: {
            // The entry carries the address of its LAN box, fixed when the menu is built.
            const QString sAddress = sLanbayAddressOf(poItem);
            const bool bWeb = eEntry == MenuEntry::OpenWebInterface;
            connect(poAction, &QAction::triggered, this, [this, sAddress, bWeb]() {
                if (bWeb)
                    slOpenLanbayWebInterface(sAddress);
                else
                    slOpenLanbayMonitor(sAddress);
            });
            break;
        }
        case MenuEntry::CopyToClipboard: {
            auto* poMenu = new QMenu(menuEntryText(eEntry));
            connect(poMenu->addAction(QStringLiteral("IP Address")), &QAction::triggered, this,
                    &CVdaqControl::slCopyIPAddress);
            connect(poMenu->addAction(QStringLiteral("VISA String")), &QAction::triggered, this,
                    &CVdaqControl::slCopyVISAString);
            poAction->setMenu(poMenu);
            connect(poAction, &QObject::destroyed, poMenu, &QObject::deleteLater);
            break;
        }
        default: // the remote device and document functions come with their own parts
            break;
        }
    }
    return apoActions;
}

void CVdaqControl::vShowContextMenu(const QPoint& oPos)
{
    QTreeWidgetItem* poItem = m_poTreeWidget->itemAt(oPos);
    if (!poItem)
        poItem = m_poCurrentItem;
    QMenu oMenu(this);
    oMenu.addActions(contextMenuActions(poItem, &oMenu));
    oMenu.exec(m_poTreeWidget->viewport()->mapToGlobal(oPos));
}

void CVdaqControl::slExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath)
{
    m_eRelaunchMode = InstallerHandover::eRecordDownloadedInstaller(*m_poSettings, bUpdateNow, sUpdateInstallerPath);
    if (bUpdateNow) {
        m_sInstallerPath = sUpdateInstallerPath;
        close();
    }
}

void CVdaqControl::slVersionCheckFailed(const QString& sError)
{
    m_poLabelBracketOpen->show();
    m_poLabelCheckFailed->show();
    m_poLabelBracketClose->show();
    m_poLabelCheckFailed->setToolTip(QStringLiteral("Error: ") + sError);
}

void CVdaqControl::vScheduleStartUpCheck()
{
    // After the first event-loop turn, so the window is up before any
    // question and the start is not held up by the network.
    QTimer::singleShot(0, m_poVersionCheck, &VDAQ_CheckForNewVersion::slDoStartUpCheck);
}

void CVdaqControl::vEndAutomaticRunAtOnce(int32_t lExitCode)
{
    g_oStartOptions.lExitCode = lExitCode;
    m_bAutomaticRunEnded = true;
}

void CVdaqControl::slShowMessageBox(int lMBoxType, const QString& sTitle, const QString& sMessage)
{
    switch (lMBoxType) {
    case 0:
        UserNotice::information(this, sTitle, sMessage);
        break;
    case 1:
        UserNotice::warning(this, sTitle, sMessage);
        break;
    default:
        UserNotice::critical(this, sTitle, sMessage);
        break;
    }
}

Qt::WindowFlags CVdaqControl::oFunctionDialogFlags() const
{
    return Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
}

void CVdaqControl::vShowFunctionDialog(QDialog* poDialog)
{
    if (g_oStartOptions.bAutoMode && g_oStartOptions.bMinimized)
        poDialog->setWindowState(Qt::WindowMinimized);
    poDialog->exec();
}

void CVdaqControl::slMemTest()
{
    if (!m_poSelectedCard) {
        if (g_oStartOptions.bAutoMode)
            QCoreApplication::exit(4);
        return;
    }
    SharedStatusBlock oStatus;
    CMemTest oTest(m_poSelectedCard, oStatus.pszOpen(), this, oFunctionDialogFlags());
    connect(&oTest, &CMemTest::sigPrepareForCloseApplication, m_poDeviceMapping, &CDeviceMapping::slStoreDeviceMapping);
    vShowFunctionDialog(&oTest);
    emit sigUpdateButtons();
}

void CVdaqControl::slSpeedTest()
{
    const bool bAuto = g_oStartOptions.bAutoMode;
    if (!bAuto && g_lDriverLogLevel > 2) {
        QMessageBox oBox(QMessageBox::Question, QStringLiteral("Speedtest Settings"),
                         QStringLiteral("Debug mode is enabled. Tests will run slowly, results may be inaccurate. "
                                        "Continue?"),
                         QMessageBox::Yes | QMessageBox::No, this);
        oBox.setDefaultButton(QMessageBox::Yes);
        oBox.setEscapeButton(QMessageBox::No);
        if (oBox.exec() != QMessageBox::Yes) {
            emit sigUpdateButtons();
            return;
        }
    }
    SpeedStandardSetup oStd;
    SpeedFifoSetup oFifo;
    SpeedHdSetup oHd;
    CardInfo* poCard = m_poSelectedCard;
    if (bAuto) {
        // Standard and FIFO tests need the card; the disk test runs without.
        if (!poCard && g_oStartOptions.lTest != TEST_SPEED_FIFO_DISK) {
            QCoreApplication::exit(4);
            return;
        }
        SpeedTestStore::bLoad(oStd, oFifo, oHd);
        const QString sProblem = SpeedTestRules::sApplyStartOptions(g_oStartOptions, poCard, oStd, oFifo, oHd);
        if (!sProblem.isEmpty()) {
            UserNotice::vReportUnattended(QStringLiteral("Speed Test"), sProblem);
            QCoreApplication::exit(2);
            return;
        }
    } else {
        bool bFifoWrite = false;
        bool bFifoRead = false;
        SpeedTestRules::vFifoDirections(poCard ? poCard->lFunctionType : 0, bFifoWrite, bFifoRead);
        CSpeedTestDialog oSetup(&oStd, &oFifo, &oHd, poCard != nullptr, bFifoWrite, bFifoRead, true, this);
        if (oSetup.exec() != QDialog::Accepted)
            return;
    }
    if (!oStd.bRun && !oFifo.bRun)
        poCard = nullptr; // the disk alone: no card is opened
    CSpeedTest::Versions oVersions;
    oVersions.lProgram = VDAQCONTROL_VERSION_PACKED;
    oVersions.lLibrary = m_lDriverVersion;
    oVersions.lKernelFamily = poCard ? CardSeries::lDriverFamily(poCard->lSeries()) : 0;
    oVersions.lKernel = m_poInventory->lKernelVersion(oVersions.lKernelFamily);
    SharedStatusBlock oStatus;
    CSpeedTest oTest(&oStd, &oFifo, &oHd, poCard, bAuto ? oStatus.pszOpen() : nullptr, oVersions, this,
                     oFunctionDialogFlags());
    connect(&oTest, &CSpeedTest::sigPrepareForCloseApplication, m_poDeviceMapping,
            &CDeviceMapping::slStoreDeviceMapping);
    vShowFunctionDialog(&oTest);
    emit sigUpdateButtons();
}

void CVdaqControl::slCalibrate()
{
    if (!m_poSelectedCard)
        return;
    CCalibration oJob(m_poSelectedCard, this, oFunctionDialogFlags());
    vShowFunctionDialog(&oJob);
    emit sigUpdateButtons();
}

void CVdaqControl::slMonitor()
{
    if (!m_poSelectedCard)
        return;
    CMonitor oJob(m_poSelectedCard, this, oFunctionDialogFlags());
    vShowFunctionDialog(&oJob);
    emit sigUpdateButtons();
}

void CVdaqControl::slCardID()
{
    const IdentificationTarget oTarget = IdentificationTarget::oFind(
        m_poCurrentItem, m_poSelectedCard, [this](QTreeWidgetItem* poItem) { return poCardOfItem(poItem); });
    if (!oTarget.poCard)
        return;
    CardIdentification::dwIdentify(
        oTarget.poCard->pszDeviceName, oTarget.eLed,
        CardNameFormatter::sCardName(oTarget.poCard->lCardType, oTarget.poCard->lSerialNumber),
        [this](const QString& sTitle, const QString& sText) { UserNotice::information(this, sTitle, sText); },
        [this](const QString& sTitle, const QString& sText) { UserNotice::warning(this, sTitle, sText); });
}

void CVdaqControl::slOpenDocumentTab()
{
    const QString sUrl = VendorWebPages::sDownloadPageUrl(m_poSelectedCard ? m_poSelectedCard->lCardType : 0, 0);
    if (!sUrl.isEmpty())
        QDesktopServices::openUrl(QUrl(sUrl));
}

void CVdaqControl::slDevMappingRemoteCard()
{
    if (!m_poDeviceMapping || !m_poSelectedCard || !m_poSelectedCard->bRemote)
        return;
    // Mapped by the name the cached list knows the card by: a card reopened
    // as "TCPIP[]::ip::instN" is the same card as "TCPIP[0]::ip::instN::INSTR".
    m_poDeviceMapping->bMapRemoteCard(CachedCardStore::sCanonicalVisaName(*m_poSelectedCard),
                                      m_poSelectedCard->lCardType, m_poSelectedCard->lSerialNumber, this);
}

void CVdaqControl::slOnQuitClicked()
{
    close();
}

void CVdaqControl::slSetDeviceMapping(bool bState)
{
    // Only the tab text changes now; the store is written on close.
    m_poDeviceMapping->setEnabled(bState);
    m_poTabWidget->setTabText(m_poTabWidget->indexOf(m_poGroupMapping->parentWidget()),
                              DeviceMappingModel::sTabText(bState));
}

void CVdaqControl::vStoreOnClose()
{
    if (m_poDeviceMapping)
        m_poDeviceMapping->slStoreDeviceMapping();
    vStoreDisabledStarhubs();
    m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_GEOMETRY), saveGeometry());
    m_poSettings->sync();
}

void CVdaqControl::vQuitOnSignal(int lSignal)
{
    if (m_bQuittingOnSignal)
        return;
    // A job that may not be aborted (a firmware write) runs to its end first.
    const QList<CJob*> apoJobs = findChildren<CJob*>();
    for (CJob* poJob : apoJobs) {
        poJob->slCancel();
        if (poJob->bRunning()) {
            if (!std::exchange(m_bQuitWaitsForJob, true) && TraceEnabled(TRACE_ERROR))
                TraceLine("%s received: the running job cannot be aborted, the program ends after it\n",
                          QuitSignals::szName(lSignal));
            QTimer::singleShot(250, this, [this, lSignal] { vQuitOnSignal(lSignal); });
            return;
        }
    }
    m_bQuittingOnSignal = true;
    if (TraceEnabled(TRACE_ERROR))
        TraceLine("%s received: the program ends like Quit%s\n", QuitSignals::szName(lSignal),
                  apoJobs.isEmpty() ? "" : ", the running job was cancelled");
    for (CJob* poJob : apoJobs)
        poJob->close();
    // Whatever else is open (a question, the set-up) is answered "Cancel".
    for (QWidget* poWidget : QApplication::topLevelWidgets()) {
        auto* poDialog = qobject_cast<QDialog*>(poWidget);
        if (poDialog && poDialog != this && poDialog->isVisible())
            poDialog->reject();
    }
    vStoreOnClose();
    if (g_oStartOptions.bAutoMode)
        g_oStartOptions.lExitCode = 3;
    const int lCode = g_oStartOptions.bAutoMode ? 3 : 0;
    QCoreApplication::exit(lCode);
}

void CVdaqControl::closeEvent(QCloseEvent* poEvent)
{
    vStoreOnClose();
    if (m_poTabWidget->currentIndex() == TAB_SUPPORT && m_poSupportSettings &&
        !m_poSupportSettings->bApplyKernelSettings()) {
        poEvent->ignore();
        return;
    }
    // Accepted here: the dialog's own close handling would reject() again.
    poEvent->accept();
}

void CVdaqControl::reject()
{
    // Escape ends the program like the close button: through closeEvent, so
    // the mapping, the star-hubs and the geometry are saved.
    close();
}

int32_t CVdaqControl::lDemoSlot(const CardInfo* poCard) const
{
    // The driver lists every demo entry as one card, in slot order.
    int32_t lPosition = 0;
    for (const CardInfo* poLocal : m_poInventory->apoLocalCards()) {
        if (!poLocal->lDemo)
            continue;
        ++lPosition;
        if (poLocal == poCard)
            return DemoStore::lSlotOfCard(lPosition);
    }
    return 0;
}

void CVdaqControl::vRefreshAfterDemoChange()
{
    emit sigCleanDriver(false);
    emit sigReloadDriver();
    m_poSelectedCard = nullptr;
    for (CardInfo* poCard : m_poInventory->apoLocalCards()) {
        if (poCard->lDemo) {
            m_poSelectedCard = poCard;
            break;
        }
    }
    for (const QList<CardInfo*>* papo :
         {&m_poInventory->apoRemoteCards(), &m_poInventory->apoCachedCards(), &m_poInventory->apoLocalCards()}) {
        if (!m_poSelectedCard && !papo->isEmpty())
            m_poSelectedCard = papo->first();
    }
    emit sigUpdateInfo();
    emit sigUpdateButtons();
    vMakeSelectedCardCurrent();
}

void CVdaqControl::slAddDemo()
{
    CAddDemo oDialog(m_dwDemoType, m_lDemoMemory, m_lDemoGroup, DemoStore::asStarhubCards(), this);
    if (oDialog.exec() != QDialog::Accepted)
        return;
    m_dwDemoType = oDialog.dwType();
    m_lDemoMemory = oDialog.lMemoryData();
    m_lDemoGroup = oDialog.lGroup();
    vRefreshAfterDemoChange();
}

void CVdaqControl::slEditDemo()
{
    const int32_t lSlot = m_poSelectedCard ? lDemoSlot(m_poSelectedCard) : 0;
    DemoCardEntry oEntry;
    if (lSlot == 0 || !DemoStore::bRead(lSlot, oEntry))
        return;
    CAddDemo oDialog(oEntry.dwType, -1, oEntry.lSyncGroup, DemoStore::asStarhubCards(), this);
    oDialog.vSetEditEntry(lSlot, oEntry);
    if (oDialog.exec() == QDialog::Accepted)
        vRefreshAfterDemoChange();
}

void CVdaqControl::slDeleteDemo()
{
    // A group node of demo cards (also a demo LAN box): all cards below it.
    // An information row of a demo LAN box stands for its box.
    QTreeWidgetItem* poItem = m_poTreeWidget->currentItem();
    while (poItem && poItem->type() == ITEM_LANBAY_ROW)
        poItem = poItem->parent();
    if (poItem &&
        (poItem->type() == ITEM_DEMO_GROUP || poItem->type() == ITEM_STARHUB_GROUP || poItem->type() == ITEM_LANBAY)) {
        QList<QTreeWidgetItem*> apoCards;
        bool bAllDemo = true;
        std::function<void(QTreeWidgetItem*)> vCollect = [&](QTreeWidgetItem* poNode) {
            for (int i = 0; i < poNode->childCount(); ++i) {
                QTreeWidgetItem* poChild = poNode->child(i);
                if (const CardInfo* poCard = poChild->type() == ITEM_CARD ? poCardOfItem(poChild) : nullptr) {
                    bAllDemo = bAllDemo && poCard->lDemo;
                    apoCards.append(poChild);
                } else {
                    vCollect(poChild);
                }
            }
        };
        vCollect(poItem);
        if (bAllDemo && !apoCards.isEmpty()) {
            m_poTreeWidget->clearSelection();
            for (QTreeWidgetItem* poCardItem : qAsConst(apoCards))
                poCardItem->setSelected(true);
            slDeleteDemoCards();
        }
        return;
    }
    const int32_t lSlot = m_poSelectedCard ? lDemoSlot(m_poSelectedCard) : 0;
    if (lSlot == 0)
        return;
    if (bConfirmDemoDelete(QStringLiteral("Delete Demo Device"), QStringLiteral("Please confirm delete of demo card")))
        vDeleteDemoSlots({lSlot});
}

void CVdaqControl::slDeleteDemoCards()
{
    QVector<int32_t> alSlots;
    for (QTreeWidgetItem* poItem : m_poTreeWidget->selectedItems()) {
        const int32_t lSlot = lDemoSlot(poCardOfItem(poItem));
        if (lSlot > 0)
            alSlots.append(lSlot);
    }
    if (alSlots.isEmpty())
        return;
    if (bConfirmDemoDelete(QStringLiteral("Delete Demo Devices"), QStringLiteral("Really delete demo device?")))
        vDeleteDemoSlots(alSlots);
}

bool CVdaqControl::bConfirmDemoDelete(const QString& sTitle, const QString& sText)
{
    QMessageBox oAsk(QMessageBox::Question, sTitle, sText, QMessageBox::NoButton, this);
    QPushButton* poDelete = oAsk.addButton(QStringLiteral("&Delete"), QMessageBox::AcceptRole);
    QPushButton* poCancel = oAsk.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
    oAsk.setDefaultButton(poCancel);
    oAsk.setEscapeButton(poCancel);
    oAsk.exec();
    return oAsk.clickedButton() == poDelete;
}

void CVdaqControl::vDeleteDemoSlots(const QVector<int32_t>& alSlots)
{
    // The highest slot first, so that moving the later entries down never
    // shifts one still to be deleted; all of it as one change of the store.
    if (DemoStore().dwDeleteAll(alSlots)) {
        QMessageBox::warning(this, QStringLiteral("Delete Demo Card"),
                             QStringLiteral("Delete of card failed. Please check write protection"), QMessageBox::Ok);
        return;
    }
    vRefreshAfterDemoChange();
}

void CVdaqControl::slFirmwareSwitch()
{
    if (!m_poSelectedCard)
        return;
    bool bRescan = false;
    {
        CSwitchFirmwareJob oJob(m_poSelectedCard, this, oFunctionDialogFlags());
        // The choice of the variant is the first thing the job asks.
        QTimer::singleShot(0, &oJob, &CSwitchFirmwareJob::slStart);
        vShowFunctionDialog(&oJob);
        bRescan = oJob.result() == QDialog::Accepted || oJob.bCardChanged();
    }
    if (!bRescan)
        return;
    emit sigCleanDriver(false);
    emit sigReloadDriver();
    emit sigUpdateInfo();
    // The records were rebuilt: the first card stands in for the old selection.
    vSelectFirstCard();
    emit sigUpdateButtons();
    vMakeSelectedCardCurrent();
}

void CVdaqControl::slFirmwareUpdate()
{
    const QString sStored = m_poSettings->value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString();
    const FirmwareCommand::Decision oDecision = FirmwareCommand::decide(m_poSelectedCard, sStored);
    QString sFolder = oDecision.sFolder;
    switch (oDecision.eAction) {
    case FirmwareCommand::None:
        return;
    case FirmwareCommand::OpenWebPage:
        QDesktopServices::openUrl(oDecision.oUrl);
        return;
    case FirmwareCommand::ShowFirmwareInfo: {
        DlgFirmwareInfo oInfo(m_poSelectedCard, m_poVersionCheck, this);
        if (oInfo.exec() != QDialog::Accepted)
            return;
        if (!oInfo.m_bSelectFolderManually) {
            sFolder = oInfo.m_strFirmwarePath;
            break;
        }
        sFolder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Please select the directory containing the firmware files"), sStored);
        if (sFolder.isEmpty())
            return;
        m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
        m_poSettings->sync();
        break;
    }
    }
    bool bChanged = false;
    {
        CFwUpgrade oUpgrade(m_poSelectedCard, sFolder, this, oFunctionDialogFlags());
        vShowFunctionDialog(&oUpgrade);
        bChanged = oUpgrade.bUpdateStarted();
    }
    if (bChanged) {
        emit sigCleanDriver(false);
        emit sigReloadDriver();
        emit sigUpdateInfo();
        emit sigUpdateButtons();
    }
}

// ---- Remote devices: LAN boxes and remote servers -------------------------

namespace {

constexpr int32_t REG_WAKE_ON_LAN = 400007;
constexpr int32_t DISCOVERY_STEPS = 5;
constexpr int32_t DISCOVERY_TIMEOUT_MS = 5000;
constexpr int32_t LANBAY_MONITOR_MIN_FW = 13;

QString sCardText(const char* pszField, std::size_t dwSize)
{
    return QString::fromLatin1(pszField, static_cast<int>(qstrnlen(pszField, dwSize)));
}

} // namespace

void CVdaqControl::vReportRemoteProblems(const QStringList& asProblems)
{
    for (const QString& sProblem : asProblems) {
        const QByteArray baLine = sProblem.toLocal8Bit();
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s\n", baLine.constData());
        fprintf(stderr, "%s\n", baLine.constData());
    }
}

void CVdaqControl::vSetRemoteBusy(bool bBusy)
{
    // A disabled tab widget disables every button on it, while each button
    // keeps its own state: afterwards each is again what its rules made it.
    m_poTabWidget->setEnabled(!bBusy);
}

QList<CardInfo*> CVdaqControl::apoRecordsOfSelection() const
{
    QList<QTreeWidgetItem*> apoItems = m_poTreeWidget->selectedItems();
    if (apoItems.isEmpty() && m_poCurrentItem)
        apoItems.append(m_poCurrentItem);
    auto bBelow = [](const QTreeWidgetItem* poItem, const QTreeWidgetItem* poTop) {
        for (; poItem; poItem = poItem->parent())
            if (poItem == poTop)
                return true;
        return false;
    };
    QList<CardInfo*> apoRecords;
    for (const QList<CardInfo*>* papo :
         {&m_poInventory->apoLocalCards(), &m_poInventory->apoRemoteCards(), &m_poInventory->apoCachedCards()}) {
        for (CardInfo* poCard : *papo) {
            for (QTreeWidgetItem* poItem : apoItems) {
                if (poCard->poTreeItem && bBelow(poCard->poTreeItem, poItem)) {
                    apoRecords.append(poCard);
                    break;
                }
            }
        }
    }
    return apoRecords;
}

QString CVdaqControl::sAddressOfCurrentItem() const
{
    if (!m_poCurrentItem)
        return QString();
    const QString sStored = m_poCurrentItem->data(0, Qt::UserRole).toString();
    if (!sStored.isEmpty())
        return sStored;
    return m_poCurrentItem->type() == ITEM_LANBAY ? m_poCurrentItem->text(0) : QString();
}

QString CVdaqControl::sLanbayAddressOf(QTreeWidgetItem* poItem) const
{
    for (QTreeWidgetItem* p = poItem; p; p = p->parent()) {
        if (p->type() == ITEM_LANBAY) {
            const QString sStored = p->data(0, Qt::UserRole).toString();
            return sStored.isEmpty() ? p->text(0) : sStored;
        }
    }
    const CardInfo* poCard = poCardOfItem(poItem);
    if (!poCard)
        poCard = m_poSelectedCard;
    return poCard ? QString::fromLatin1(
                        RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost)
                  : QString();
}

void CVdaqControl::vUpdateInfoKeepingSelection()
{
    // Rebuilding the tree moves the current item; the selected card stays
    // selected when it is still listed, else the first card is.
    CardInfo* poKeep = m_poSelectedCard;
    emit sigUpdateInfo();
    const auto& apoLocal = m_poInventory->apoLocalCards();
    const auto& apoRemote = m_poInventory->apoRemoteCards();
    const auto& apoCached = m_poInventory->apoCachedCards();
    if (!poKeep || !(apoLocal.contains(poKeep) || apoRemote.contains(poKeep) || apoCached.contains(poKeep)))
        poKeep = !apoLocal.isEmpty()    ? apoLocal.first()
                 : !apoRemote.isEmpty() ? apoRemote.first()
                 : !apoCached.isEmpty() ? apoCached.first()
                                        : nullptr;
    m_poSelectedCard = poKeep;
    vMakeSelectedCardCurrent();
    m_poSelectedCard = poKeep;
    emit sigUpdateButtons();
}

void CVdaqControl::vStoreRemoteCards()
{
    // The store mirrors the cached cards followed by the live remote cards,
    // contiguous from 01, so no card is written twice or lost behind a gap.
    // One atomic write of the whole list; when it fails, the list stored
    // before stays and the user is told.
    const QList<CardInfo*> apoAll = m_poInventory->apoCachedCards() + m_poInventory->apoRemoteCards();
    if (!CachedCardStore::bReplace(apoAll))
        UserNotice::warning(this, QStringLiteral("Cached remote cards"),
                            QStringLiteral("The cached remote cards could not be written to the driver settings "
                                           "store\n%1\nThe list stored before is kept.")
                                .arg(QDir::toNativeSeparators(DrvRegLocation())));
}

void CVdaqControl::vRefreshCachedCards(const QList<CardInfo*>& apoCards)
{
    QList<CardInfo*> apoRefreshed;
    QStringList asNames;
    for (CardInfo* poCard : apoCards) {
        if (!m_poInventory->apoCachedCards().contains(poCard) || apoRefreshed.contains(poCard))
            continue;
        apoRefreshed.append(poCard);
        asNames.append(QStringLiteral("TCPIP[]::%1::inst%2")
                           .arg(sCardText(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup))
                           .arg(poCard->lInstance));
    }
    if (apoRefreshed.isEmpty())
        return;
    // The cached records stay until the boxes answered: a box that does not
    // answer leaves its card known by what the cached list says.
    slReloadDriverForDiscovery(asNames);
    const bool bSelected = apoRefreshed.contains(m_poSelectedCard);
    if (bSelected)
        m_poSelectedCard = nullptr;
    m_poInventory->deleteCachedCards(apoRefreshed);
    if (bSelected && !m_poInventory->apoRemoteCards().isEmpty())
        m_poSelectedCard = m_poInventory->apoRemoteCards().last();
}

void CVdaqControl::slDiscovery()
{
    // One discovery at a time: its buffers are shared with the evaluation.
    if (m_bDiscoveryRunning || !m_poInventory)
        return;
    m_bDiscoveryRunning = true;
    vSetRemoteBusy(true);
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    m_poDiscoveryBuffers =
        std::make_unique<DiscoveryBuffers>(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::VISA_LEN);
    slCleanRemoteCards();
    slClearCachedCards();
    // The tree must not point at the records just freed.
    m_poTreeWidget->clear();
    m_poCurrentItem = nullptr;

    if (!m_poDiscoveryProgress) {
        m_poDiscoveryProgress = new QProgressDialog(QStringLiteral("Discovering Lanbayes and remote cards..."),
                                                    QString(), 0, DISCOVERY_STEPS, this);
        m_poDiscoveryProgress->setWindowTitle(QStringLiteral("Discovery"));
        m_poDiscoveryProgress->setWindowModality(Qt::WindowModal);
        m_poDiscoveryProgress->setCancelButton(nullptr);
        m_poDiscoveryProgress->setAutoClose(false);
        m_poDiscoveryProgress->setAutoReset(false);
        m_poDiscoveryProgress->setMinimumDuration(0);
        m_poDiscoveryWatcher = new QFutureWatcher<uint32_t>(this);
        connect(m_poDiscoveryWatcher, &QFutureWatcher<uint32_t>::finished, this, &CVdaqControl::slDiscoveryFinished);
        m_poDiscoveryTimer = new QTimer(this);
        m_poDiscoveryTimer->setInterval(1000);
        connect(m_poDiscoveryTimer, &QTimer::timeout, this, [this]() {
            m_poDiscoveryProgress->setValue(++m_lDiscoveryTicks);
            if (m_lDiscoveryTicks >= DISCOVERY_STEPS) {
                m_poDiscoveryTimer->stop();
                m_lDiscoveryTicks = 0;
            }
        });
    }
    m_lDiscoveryTicks = 0;
    m_poDiscoveryProgress->setValue(0);
    m_poDiscoveryProgress->show();
    m_poDiscoveryTimer->start();

    g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, g_lDriverLogLevel);
    char** ppszBuffers = m_poDiscoveryBuffers->ppszBuffers();
    m_poDiscoveryWatcher->setFuture(QtConcurrent::run([ppszBuffers]() {
        return g_oVdaq.dwDiscovery(ppszBuffers, DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::VISA_LEN,
                                   DISCOVERY_TIMEOUT_MS);
    }));
}

void CVdaqControl::slDiscoveryFinished()
{
    if (!m_bDiscoveryRunning || !m_poDiscoveryBuffers)
        return;
    m_poDiscoveryTimer->stop();
    m_lDiscoveryTicks = 0;

    DiscoveryBuffers oIdn(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
    g_oVdaq.dwSendIDNRequest(oIdn.ppszBuffers(), DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
    // The entries of the cached cards go with the one write of the list
    // found (vStoreRemoteCards): a failed write keeps the old list.
    const DiscoveryEvaluation::Result oResult = DiscoveryEvaluation::oEvaluate(*m_poDiscoveryBuffers, oIdn);
    m_poDiscoveryBuffers.reset();
    g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 0);

    slReloadDriverForDiscovery(oResult.asFound);
    vStoreRemoteCards();

    QApplication::restoreOverrideCursor();
    vSetRemoteBusy(false);
    vUpdateInfoKeepingSelection();
    m_poDiscoveryProgress->hide();
    m_bDiscoveryRunning = false;

    switch (DiscoveryEvaluation::eReport(oResult)) {
    case DiscoveryEvaluation::Report::None:
        break;
    case DiscoveryEvaluation::Report::NothingFound:
        slShowMessageBox(0, DiscoveryEvaluation::sNothingFoundTitle(), DiscoveryEvaluation::sNothingFoundText());
        break;
    case DiscoveryEvaluation::Report::NonWorking:
        slShowMessageBox(1, DiscoveryEvaluation::sNonWorkingTitle(),
                         DiscoveryEvaluation::sNonWorkingText(oResult.asNonWorking));
        break;
    }
}

void CVdaqControl::slAddLanbayManually()
{
    CDlgLanbayManualIP oDialog(this);
    if (oDialog.exec() != QDialog::Accepted)
        return;
    addLanbay(oDialog.sIpAddress(), oDialog.dwInstrumentCount());
}

void CVdaqControl::addLanbay(const QString& sIp, uint32_t dwCount)
{
    if (!m_poInventory)
        return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QStringList asNames;
    QList<CardInfo*> apoCachedAgain;
    for (uint32_t k = 0; k < dwCount; ++k) {
        // A card that is already open is not added twice; one known from the
        // cached list is opened and leaves that list.
        bool bLive = false;
        for (const CardInfo* poCard : m_poInventory->apoRemoteCards())
            bLive |= RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost ==
                         sIp.toLatin1() &&
                     poCard->lInstance == k;
        for (CardInfo* poCard : m_poInventory->apoCachedCards())
            if (sCardText(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup) == sIp && poCard->lInstance == k)
                apoCachedAgain.append(poCard);
        if (!bLive)
            asNames.append(QStringLiteral("TCPIP::") + sIp + QStringLiteral("::inst") + QString::number(k) +
                           QStringLiteral("::INSTR"));
    }
    slReloadDriverForDiscovery(asNames);
    if (dwCount > 1)
        slUpdateRemoteSync();
    if (apoCachedAgain.contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poInventory->deleteCachedCards(apoCachedAgain);
    vStoreRemoteCards();
    QApplication::restoreOverrideCursor();
    vUpdateInfoKeepingSelection();
}

void CVdaqControl::slUpdateRemoteSync()
{
    // The remote scan probes the star-hubs while the cards are open; a probe
    // after they were closed is refused and leaves the records as they are.
    m_poInventory->updateRemoteSync();
}

void CVdaqControl::slUpdateCachedCards()
{
    if (!m_poInventory)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    vRefreshCachedCards(apoRecordsOfSelection());
    vUpdateInfoKeepingSelection();
    QApplication::restoreOverrideCursor();
}

void CVdaqControl::slDeleteCachedCards()
{
    if (!m_poInventory)
        return;
    QList<CardInfo*> apoDelete;
    for (CardInfo* poCard : apoRecordsOfSelection())
        if (m_poInventory->apoCachedCards().contains(poCard))
            apoDelete.append(poCard);
    if (apoDelete.contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poTreeWidget->clear();
    m_poCurrentItem = nullptr;
    m_poInventory->deleteCachedCards(apoDelete);
    vStoreRemoteCards();
    vUpdateInfoKeepingSelection();
}

void CVdaqControl::slRemoveLanbay()
{
    if (!m_poInventory)
        return;
    if (UserNotice::show(this, QMessageBox::Question, QStringLiteral("Remove Lanbay"),
                         QStringLiteral("Do you really want to remove this Lanbay from the list?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QByteArray baHost;
    const CardInfo* poCard = m_poSelectedCard;
    if (!poCard) {
        // The first card node of the LAN box the current node is or lies
        // below (an information row names no card itself), else at or below
        // the current node.
        QTreeWidgetItem* poTop = m_poCurrentItem;
        for (QTreeWidgetItem* p = m_poCurrentItem; p; p = p->parent()) {
            if (p->type() == ITEM_LANBAY) {
                poTop = p;
                break;
            }
        }
        QTreeWidgetItem* poCardItem = nullptr;
        QList<QTreeWidgetItem*> apoPending;
        if (poTop)
            apoPending.append(poTop);
        while (!apoPending.isEmpty() && !poCardItem) {
            QTreeWidgetItem* poItem = apoPending.takeFirst();
            if (poItem->type() == ITEM_CARD)
                poCardItem = poItem;
            for (int i = 0; i < poItem->childCount(); ++i)
                apoPending.append(poItem->child(i));
        }
        for (const CardInfo* p : m_poInventory->apoRemoteCards())
            if (poCardItem && p->poTreeItem == poCardItem)
                poCard = p;
    }
    if (poCard)
        baHost = RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost;
    if (!baHost.isEmpty()) {
        m_poTreeWidget->clear();
        m_poCurrentItem = nullptr;
        m_poSelectedCard = nullptr;
        m_poInventory->removeRemoteHost(baHost);
    }
    vStoreRemoteCards();
    vUpdateInfoKeepingSelection();
}

void CVdaqControl::slCopyIPAddress()
{
    const QString sAddress = sAddressOfCurrentItem();
    if (!sAddress.isEmpty())
        QGuiApplication::clipboard()->setText(sAddress);
}

void CVdaqControl::slCopyVISAString()
{
    const QString sAddress = sAddressOfCurrentItem();
    if (!sAddress.isEmpty())
        QGuiApplication::clipboard()->setText(QStringLiteral("TCPIP::") + sAddress + QStringLiteral("::INSTR"));
}

void CVdaqControl::slOpenLanbayWebInterface(const QString& rsIP)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + rsIP));
}

void CVdaqControl::slOpenLanbayMonitor(const QString& rsIP)
{
    // The monitor is installed beside this program.
    const QString sProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/LanbayMonitor");
    if (!QFileInfo(sProgram).isExecutable() || !QProcess::startDetached(sProgram, {rsIP}))
        slShowMessageBox(2, QStringLiteral("Error"), QStringLiteral("Could not start Lanbay Monitor"));
}

void CVdaqControl::slOpenLanbayMonitorDummy()
{
    slShowMessageBox(
        2, QStringLiteral("Lanbay firmware too old"),
        QStringLiteral("The Lanbay Monitor requires at least Lanbay firmware V%1.").arg(LANBAY_MONITOR_MIN_FW));
}

void CVdaqControl::slStartRemoteServer()
{
    QSettings oMachine(QSettings::SystemScope, QLatin1String(ProgramSettings::ORGANISATION),
                       QStringLiteral("VdaqRemoteServer"));
    const QString sInstall = QDir::fromNativeSeparators(oMachine.value(QStringLiteral("InstallPath")).toString());
    const QString sProgram = sInstall + QStringLiteral("/vdaq_remote_server_linux");
    if (sInstall.isEmpty() || !QFileInfo(sProgram).isExecutable() || !QProcess::startDetached(sProgram, {}))
        slShowMessageBox(2, QStringLiteral("Error"), QStringLiteral("Could not start Remote Server"));
}

void CVdaqControl::slWakeOnLAN()
{
    const CardInfo* poCard = m_poSelectedCard;
    if (!poCard) {
        for (CardInfo* p : apoRecordsOfSelection()) {
            if (m_poInventory->apoCachedCards().contains(p)) {
                poCard = p;
                break;
            }
        }
    }
    if (!poCard)
        return;
    if (poCard->llLanbayMac == 0) {
        // Without a MAC there is nobody to wake.
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("Wake-on-LAN: %s has no MAC address\n", poCard->pszVISA);
        return;
    }
    g_oVdaq.dwSetParam_i64(0, REG_WAKE_ON_LAN, poCard->llLanbayMac);
}
