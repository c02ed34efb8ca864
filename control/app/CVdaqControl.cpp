/*
 * Runs the program's main window: a tab dialog whose Information tab shows a tree of local, remote
 * and cached cards beside grouped function buttons, followed by device mapping, support and about
 * tabs. The constructor binds the driver library and creates the card inventory, tree builder and
 * the remote-device and demo helpers, and the buttons and tree context menu route to modal dialogs
 * for tests, calibration, firmware and monitoring. The window's own signals (sigCleanDriver,
 * sigReloadDriver, sigLoadCachedCards, sigUpdateInfo, sigUpdateButtons) are connected to its own
 * slots, so emitting them in sequence runs a rescan and tree rebuild directly, in order.
 * m_poSelectedCard and m_poCurrentItem are read by most slots and are reset whenever tree items or
 * card records are rebuilt. Outside automatic runs the first scan waits until the window has
 * painted once, and closing stores the mapping, disabled star-hubs and geometry.
 */
#include "control/app/CVdaqControl.h"

#include "common/ScreenFit.h"
#include "common/TraceLog.h"
#include "control/app/AboutTab.h"
#include "control/app/DemoActions.h"
#include "control/app/DriverStartup.h"
#include "control/app/IdentificationTarget.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/QuitSignals.h"
#include "control/app/RemoteDevices.h"
#include "control/app/SharedStatusBlock.h"
#include "control/app/SupportReportSources.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/Announce.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/ProgramSettings.h"
#include "control/core/ScrollPanel.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/core/VendorWebPages.h"
#include "control/core/VersionTexts.h"
#include "control/diagnostics/CCalibration.h"
#include "control/diagnostics/CMemTest.h"
#include "control/diagnostics/CMonitor.h"
#include "control/diagnostics/CSpeedTest.h"
#include "control/diagnostics/CSpeedTestDialog.h"
#include "control/diagnostics/SpeedTestRules.h"
#include "control/diagnostics/SpeedTestStore.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/switching/CSwitchFirmwareJob.h"
#include "control/firmware/update/CFwUpgrade.h"
#include "control/firmware/update/DlgFirmwareInfo.h"
#include "control/firmware/update/FirmwareCommand.h"
#include "control/jobs/CJob.h"
#include "control/mapping/CDeviceMapping.h"
#include "control/mapping/DeviceMappingModel.h"
#include "control/support/SupportSettings.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <utility>

namespace {

// A step of a tree rebuild: half a frame, the other half paints.
constexpr int32_t REBUILD_STEP_MS = 8;

// Tab indices as vBuildLayout adds the pages: Information 0, mapping 1, support 2, about 3;
// changing the order of the addTab calls means changing these too.
constexpr int TAB_MAPPING = 1;
constexpr int TAB_SUPPORT = 2;
// The tree fills at the latest this long after the window was shown.
constexpr int FILL_LATEST_MS = 250;
// Name of the driver settings key that vStoreDisabledStarhubs writes at close and the constructor
// deletes at the next start.
const char* const STARHUB_DISABLED_KEY = "StarhubDisabled";
// Marks a disabled star-hub's row; slDisableStarhub removes exactly this text again, so adding and
// removing must use the same string.
const QString g_sDisabledSuffix = QStringLiteral(" (Disabled)");

// Counts the items of type lType at any depth below poTop, poTop itself excluded; for example, a
// box with two card rows that each hold one cached row gives 2 for ITEM_CACHED_CARD.
int lCountBelow(const QTreeWidgetItem* poTop, int32_t lType)
{
    int lCount = 0;
    for (int i = 0; i < poTop->childCount(); ++i)
        lCount += (poTop->child(i)->type() == lType ? 1 : 0) + lCountBelow(poTop->child(i), lType);
    return lCount;
}

// The mapping tab's text with its mnemonic (Alt+P: the other letters are
// taken by the Information page's buttons).
QString sMappingTabText(bool bEnabled)
{
    // QString::replace changes every "Mapping" in the model's text; a text without that word gets
    // no mnemonic at all.
    return DeviceMappingModel::sTabText(bEnabled).replace(QStringLiteral("Mapping"), QStringLiteral("Ma&pping"));
}

} // namespace

// m_pbAbort may be null; when it is set, the caller learns that the start failed. Several steps
// return early and leave later members unset; after a failed bind m_poInventory stays null, which
// is why many slots test their helper pointers first.
CVdaqControl::CVdaqControl(bool* pbAbort, uint32_t dwCustomStyle, QWidget* poParent, Qt::WindowFlags oFlags)
    : QDialog(poParent, oFlags), m_pbAbort(pbAbort)
{
    // Registers the compiled-in resources, so the ":/resources" icon path used in vSetWindowIcon
    // resolves.
    Q_INIT_RESOURCE(vdaqcontrol);
    // The settings object is parented to the window and holds the geometry and the last firmware
    // folder.
    m_poSettings = ProgramSettings::poOpen(this);

    // 1. Layout, custom style, icon.
    vBuildLayout();
    // vBuildLayout must run first: it creates the about tab and every other widget that the later
    // steps use.
    m_poAboutTab->vApplyCustomStyle(dwCustomStyle);
    // The icon's picture loads the image plugins: after the first paint,
    // unless an automatic run fills the window before it appears.
    if (g_oStartOptions.bAutoMode)
        vSetWindowIcon();

    // 2. The version checker; it makes no network object before a check.
    m_poVersionCheck = new VDAQ_CheckForNewVersion(this);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigExecUpdate, this, &CVdaqControl::slExecUpdate);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigSendMessage, this, &CVdaqControl::slShowMessageBox);

    // 3. Tree header.
    m_poTreeWidget->header()->setSectionResizeMode(QHeaderView::Interactive);
    // A first width for the name column; step 12 sets it again and then only lets it grow.
    m_poTreeWidget->header()->resizeSection(0, 200);

    // 4. The mapping object reads the stored mapping first; then the scans
    // must see the unmapped device names.
    m_poDeviceMapping = new CDeviceMapping(m_poGroupMapping, this);
    // The mapping page is laid out on first show and then asks for its content, which the mapping
    // object builds at that moment.
    connect(m_poMappingPanel, &ScrollPanel::sigContentNeeded, m_poDeviceMapping, &CDeviceMapping::vEnsureWidgets);
    connect(m_poGroupMapping, &QGroupBox::clicked, this, &CVdaqControl::slSetDeviceMapping);
    DrvRegWriteDword(nullptr, "Device Mapping", 0, true);

    // 5. Star-hubs disabled at the last close are enabled again at every start.
    if (DrvRegEnsureKey(STARHUB_DISABLED_KEY, false)) {
        // vStoreDisabledStarhubs writes this key only when its list is non-empty; deleting it
        // drops that list, and the flag triggers the notice of step 14.
        DrvRegDeleteKey(STARHUB_DISABLED_KEY);
        m_bStarhubsReenabled = true;
    }

    // 6. The driver library.
    if (!bBindDriver())
        return;

    // Each helper uses the ones made before it: inventory and tree builder use the UI adapter, and
    // the remote and demo helpers use the inventory and this window. The destructor frees them in
    // the reverse order.
    m_poInventoryUi = std::make_unique<WidgetInventoryUi>(this);
    m_poInventory = std::make_unique<CardInventory>(*m_poInventoryUi, g_oStartOptions.bAutoMode);
    m_poTreeBuilder = std::make_unique<InfoTreeBuilder>(*m_poInventoryUi, g_oStartOptions.bAutoMode);
    // The cast gives the helpers the window through its CardTreeAccess base.
    m_poRemoteDevices = std::make_unique<RemoteDevices>(*m_poInventory, static_cast<CardTreeAccess&>(*this), this);
    m_poDemoActions = std::make_unique<DemoActions>(*m_poInventory, static_cast<CardTreeAccess&>(*this), this);

    // 7. Connections.
    vConnectSignals();

    // 8. Driver log level.
    if (!DriverStartup::bReadDriverLogLevel(&g_lDriverLogLevel)) {
        UserNotice::warning(this, QStringLiteral("Setup"), QStringLiteral("Read of current setup failed"));
        // Without the setup no test can run: an automatic run ends with a failure.
        if (g_oStartOptions.bAutoMode)
            vEndAutomaticRunAtOnce(2);
        // The window stays open, but the buttons, scans, title and geometry of the later steps are
        // skipped. vEndAutomaticRunAtOnce only records the exit code; it does not quit.
        return;
    }
    m_poAboutTab->vShowProgramVersion();
    // Every card function starts greyed; slUpdateButtons enables them once a node is selected. Add
    // demo, discovery and add-manually stay usable without a card.
    for (QPushButton* poButton :
         {m_poButtonEditDemo, m_poButtonFirmware, m_poButtonSwitchFirmware, m_poButtonCalibration, m_poButtonSpeedTest,
          m_poButtonMemTest, m_poButtonIdentification, m_poButtonMonitor, m_poButtonUpdateCached, m_poButtonDelete})
        poButton->setEnabled(false);
    // Opens on the Information tab, whatever tab was last shown.
    m_poTabWidget->setCurrentIndex(0);

    // 9.-11. Scans, tree, selection, device mapping. An automatic run finds
    // its card before the window appears; otherwise the window is painted
    // first and the tree fills in right after. The driver's version is
    // checked before the window all the same.
    if (g_oStartOptions.bAutoMode) {
        // False only when reading the driver info set the abort flag; title and geometry are then
        // skipped.
        if (!bFillFromScans())
            return;
    } else {
        CardInventory::vPrepareScan();
        // Reads the driver version now, so a driver that is too old is reported and can abort the
        // start before the window appears.
        slUpdateDriverInfo();
        if (m_pbAbort && *m_pbAbort)
            return;
        // Read by paintEvent and showEvent, which both lead to one vCompleteStart run.
        m_bFillPending = true;
    }

    // 12. Title, measurement application, tree column.
    slUpdateWindowTitle();
    // Must run before the first tree is built: oNodeFacts reads the path to offer the menu entry
    // that starts the measurement application.
    vLookUpMeasurementApplication();
    // vWidenNameColumn afterwards only grows the column, so 250 is its least width.
    m_poTreeWidget->header()->resizeSection(0, 250);
    vWidenNameColumn();
    // The About tab's check box shows the stored start-up check setting.
    m_poAboutTab->vSetCheckOnStart(m_poVersionCheck->bCheckOnStart());

    // 13. Geometry: the stored one (else the default size), inside the
    // screen it is on now.
    restoreGeometry(m_poSettings->value(QLatin1String(ProgramSettings::KEY_GEOMETRY)).toByteArray());
    // restoreGeometry fails on an empty value (a first start) and leaves the 1000x680 size from
    // vBuildLayout. A stored geometry may lie on a screen that is no longer attached; it is moved
    // into the available area of the screen under its centre.
    setGeometry(ScreenFit::oFitInto(geometry(), ScreenFit::oAvailableAt(geometry().center())));

    // 14. Tell about re-enabled star-hubs once the window is up.
    if (m_bStarhubsReenabled && !g_oStartOptions.bAutoMode) {
        // Queued, so the box opens from the event loop after the window is up instead of blocking
        // the constructor.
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

// Runs the first scan and fill, either inside the constructor (automatic runs) or later from
// vCompleteStart. Returns false only when sigUpdateInfo's driver check set the abort flag.
bool CVdaqControl::bFillFromScans()
{
    // 9. Scans.
    emit sigLoadCachedCards();
    // Both signals run their slots directly, so the cached and local records exist when the next
    // lines use them.
    emit sigReloadDriver();

    // 10. Selection, information, buttons.
    vSelectStartCard();
    // The card was picked from the records first; this builds the tree, and only then does the
    // card have a tree item that vMakeSelectedCardCurrent can select.
    emit sigUpdateInfo();
    if (m_pbAbort && *m_pbAbort)
        return false;
    emit sigUpdateButtons();
    // Making the item current emits currentItemChanged, which sets m_poCurrentItem and the buttons
    // from that row.
    vMakeSelectedCardCurrent();
    m_poTreeWidget->setFocus();

    // 11. Device mapping of the installed local cards.
    const QList<CardInfo*>& apoLocalCards = m_poInventory->apoLocalCards();
    // The loop index is the card's position in the local list and is handed to the mapping with
    // the card. Demo cards, remote cards and cards whose mapping state is 2 are skipped.
    for (int i = 0; i < apoLocalCards.size(); ++i) {
        const CardInfo* poCard = apoLocalCards.at(i);
        if (!poCard->lDemo && !poCard->bRemote && poCard->lMappingState != 2)
            m_poDeviceMapping->addLocalDevice(i, poCard->lCardType, poCard->lSerialNumber);
    }
    // With the mapping off a stored mapping that no longer fits is reset
    // silently; an unattended test run only traces it.
    const bool bMappingWasOn = m_poDeviceMapping->bEnabled();
    // The state is read before applyStoredMapping, which can change it; the warning is shown only
    // if the mapping was on to begin with.
    if (!m_poDeviceMapping->applyStoredMapping() && bMappingWasOn)
        UserNotice::warning(this, QStringLiteral("Device Mapping"), m_poDeviceMapping->sMessage());
    // The group's check box and the tab text follow the state the mapping ended up in.
    m_poGroupMapping->setChecked(m_poDeviceMapping->bEnabled());
    slSetDeviceMapping(m_poDeviceMapping->bEnabled());
    return true;
}

// Runs at most once: std::exchange clears the pending flag, so the second of the queued call from
// paintEvent and the timer from showEvent returns at once.
void CVdaqControl::vCompleteStart()
{
    // After this point the icon is set, which loads the image plugins only once the window has
    // been painted.
    if (!std::exchange(m_bFillPending, false))
        return;
    vSetWindowIcon();
    // The result is not used; on an abort the title is still brought up to date.
    bFillFromScans();
    slUpdateWindowTitle();
}

void CVdaqControl::vSetWindowIcon()
{
    setWindowIcon(QIcon(QStringLiteral(":/resources/images/veltrona_control.png")));
}

void CVdaqControl::paintEvent(QPaintEvent* poEvent)
{
    // Paints first; m_bFillPosted lets only one vCompleteStart be queued even though paint events
    // repeat until it runs.
    QDialog::paintEvent(poEvent);
    // After this paint has reached the screen.
    if (m_bFillPending && !std::exchange(m_bFillPosted, true))
        QMetaObject::invokeMethod(this, &CVdaqControl::vCompleteStart, Qt::QueuedConnection);
}

CVdaqControl::~CVdaqControl()
{
    // The rows being made read the records freed below. Bounded: building
    // rows is plain work on memory, it waits for nothing.
    if (m_poRowsWatcher)
        m_poRowsWatcher->waitForFinished();
    // Before the inventory: a discovery still searching ends first.
    m_poRemoteDevices.reset();
    m_poDemoActions.reset();
    m_poTreeBuilder.reset();
    m_poInventory.reset();
    m_poInventoryUi.reset();
    // The library is unbound last, after every helper that could still call it is gone;
    // m_bDriverBound keeps a failed bind from being unbound.
    if (m_bDriverBound)
        vUnbindVdaqLibrary();
}

// Binds the driver library; on failure it shows the reason, sets the abort flag if there is one,
// and returns false so the constructor stops.
bool CVdaqControl::bBindDriver()
{
    // Read before binding, because the bind takes the logging switch as its argument.
    g_bDisableCCLogging = ProgramSettings::bDisableCCLogging(*m_poSettings);
    const uint32_t dwResult = dwBindVdaqLibrary(g_bDisableCCLogging);
    if (dwResult != VDAQ_BIND_OK) {
        UserNotice::critical(this, QStringLiteral("Driver Library Error"), DriverStartup::sBindFailureText(dwResult));
        if (m_pbAbort)
            *m_pbAbort = true;
        return false;
    }
    // From here on the destructor unbinds the library.
    m_bDriverBound = true;
    DriverStartup::vWriteDriverLogBanner();
    return true;
}

// Adds a button to a group box that already has a layout; addGroup in vBuildLayout gives every
// group one before any button is added.
QPushButton* CVdaqControl::poAddButton(QGroupBox* poGroup, const QString& sText, const QString& sToolTip)
{
    auto* poButton = new QPushButton(sText, poGroup);
    poButton->setToolTip(sToolTip);
    // Turned off so that Enter in the tree or another field does not press one of these buttons as
    // the dialog's default.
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
    // Hidden until a discovery sends a note; an empty note hides it again.
    m_poLabelStatus = new QLabel(this);
    m_poLabelStatus->setObjectName(QStringLiteral("m_poLabelStatus"));
    m_poLabelStatus->setAccessibleName(QStringLiteral("Status"));
    m_poLabelStatus->setTextFormat(Qt::PlainText);
    m_poLabelStatus->setWordWrap(true);
    m_poLabelStatus->hide();
    poLayout->addWidget(m_poLabelStatus);

    // Information: the tree and the button groups.
    auto* poInfoTab = new QWidget(m_poTabWidget);
    auto* poInfoLayout = new QHBoxLayout(poInfoTab);
    m_poTreeWidget = new QTreeWidget(poInfoTab);
    m_poTreeWidget->setColumnCount(2);
    m_poTreeWidget->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    // A custom menu policy makes a right-click emit customContextMenuRequested, connected to
    // vShowContextMenu.
    m_poTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_poTreeWidget->setAlternatingRowColors(true);
    m_poTreeWidget->setAccessibleName(QStringLiteral("Devices and their properties"));
    m_poTreeWidget->setToolTip(QStringLiteral("Shift+F10 or the Menu key opens the menu of the selected row"));
    poInfoLayout->addWidget(m_poTreeWidget, 1);

    // The buttons scroll on a low screen instead of stretching the window
    // past its edge.
    auto* poButtonScroll = new QScrollArea(poInfoTab);
    poButtonScroll->setWidgetResizable(true);
    poButtonScroll->setFrameShape(QFrame::NoFrame);
    poButtonScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    poButtonScroll->setFocusPolicy(Qt::NoFocus);
    auto* poButtonPanel = new QWidget(poButtonScroll);
    auto* poButtons = new QVBoxLayout(poButtonPanel);
    poButtons->setContentsMargins(0, 0, 0, 0);
    // Each group gets its own vertical layout before poAddButton adds buttons to it.
    auto addGroup = [&](const QString& sTitle) {
        auto* poGroup = new QGroupBox(sTitle, poButtonPanel);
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
    m_poButtonSwitchFirmware = poAddButton(poGroup, QStringLiteral("&Switch Firmware"), QString());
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
        poAddButton(poGroup, QStringLiteral("Identificatio&n"),
                    QStringLiteral("Lets status LED (Cyr) or LAN LED (Lanbay) blink for easy identification"));
    m_poButtonMonitor =
        poAddButton(poGroup, QStringLiteral("M&onitor"),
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
    poButtonScroll->setWidget(poButtonPanel);
    // The width includes a vertical scroll bar, so when the bar appears on a low screen the
    // buttons are not squeezed or cut.
    poButtonScroll->setMinimumWidth(poButtonPanel->sizeHint().width() +
                                    poButtonScroll->verticalScrollBar()->sizeHint().width());
    poInfoLayout->addWidget(poButtonScroll);
    m_poTabWidget->addTab(poInfoTab, QStringLiteral("&Information"));

    // Device mapping.
    auto* poMappingTab = new QWidget(m_poTabWidget);
    auto* poMappingLayout = new QVBoxLayout(poMappingTab);
    m_poGroupMapping = new QGroupBox(QStringLiteral("Device Mapping"), poMappingTab);
    m_poGroupMapping->setCheckable(true);
    m_poGroupMapping->setChecked(false);
    // The device mapping object fills the group with its tables.
    new QVBoxLayout(m_poGroupMapping);
    poMappingLayout->addWidget(m_poGroupMapping);
    // The pages but the first (which reflows) scroll on a small screen;
    // they are laid out when first shown, not before the window appears.
    m_poMappingPanel = new ScrollPanel(poMappingTab, nullptr, ScrollPanel::Layout::OnFirstShow);
    // Unchecked at first; slSetDeviceMapping updates the text when the group's state changes.
    m_poTabWidget->addTab(m_poMappingPanel, sMappingTabText(false));

    // Support: the kernel settings concern the local cards, the driver
    // answers for the first of them.
    m_poSupportSettings = new SupportSettings(m_poTabWidget);
    // The lambda reads m_poInventory each time it is called; before the driver binds the inventory
    // is null and it reports no card present.
    m_poSupportSettings->vSetCardPresenceSource([this] {
        CardPresence oCards;
        if (m_poInventory && !m_poInventory->apoLocalCards().isEmpty()) {
            oCards.bCardPresent = true;
            oCards.bFirstCardDemo = m_poInventory->apoLocalCards().first()->lDemo != 0;
        }
        return oCards;
    });
    // The version list goes in as read so far (if at all): the report
    // never fetches it.
    m_poSupportSettings->vSetReportSources([this] {
        return SupportReportSources::oMake(m_poVersionCheck->bXmlImported() ? &m_poVersionCheck->versionList()
                                                                            : nullptr);
    });
    auto* poSupportPanel = new ScrollPanel(m_poSupportSettings, nullptr, ScrollPanel::Layout::OnFirstShow);
    connect(poSupportPanel, &ScrollPanel::sigContentNeeded, m_poSupportSettings, &SupportSettings::vEnsureBuilt);
    m_poTabWidget->addTab(poSupportPanel, QStringLiteral("Suppo&rt"));

    // About / Versions.
    m_poAboutTab = new AboutTab(m_poTabWidget);
    m_poTabWidget->addTab(new ScrollPanel(m_poAboutTab, nullptr, ScrollPanel::Layout::OnFirstShow),
                          QStringLiteral("A&bout / Versions"));

    // The default size, used when no geometry is stored or it cannot be restored.
    resize(1000, 680);
}

// Must run after step 6: the last connections take the raw pointers of the remote and demo
// helpers.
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
    // The event filter turns the Menu key and Shift+F10 on the tree into the row's context menu.
    m_poTreeWidget->installEventFilter(this);
    // Ctrl+Q goes through close(), so closeEvent stores everything as the close button does.
    auto* poQuit = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q), this);
    connect(poQuit, &QShortcut::activated, this, &CVdaqControl::slOnQuitClicked);
    connect(m_poTabWidget, &QTabWidget::currentChanged, this, &CVdaqControl::slTabChanged);
    connect(m_poSupportSettings, &SupportSettings::sigLogSettingsStored, this, &CVdaqControl::slUpdateWindowTitle);
    connect(m_poAboutTab, &AboutTab::sigCheckForNewVersion, m_poVersionCheck,
            &VDAQ_CheckForNewVersion::slExecNewVersionCheck);
    connect(m_poAboutTab, &AboutTab::sigCheckOnStartToggled, m_poVersionCheck,
            &VDAQ_CheckForNewVersion::slSetCheckOnStart);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigCheckOnStartChanged, m_poAboutTab,
            &AboutTab::vSetCheckOnStart);
    connect(m_poVersionCheck, &VDAQ_CheckForNewVersion::sigErrorOccurred, this, &CVdaqControl::slVersionCheckFailed);

    // Three slots on one signal run in connection order: driver info, the card tree, then the
    // cached cards added to the tree just built.
    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateDriverInfo);
    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateCardInfo);
    connect(this, &CVdaqControl::sigUpdateInfo, this, &CVdaqControl::slUpdateCardInfoCachedCards);
    connect(this, &CVdaqControl::sigReloadDriver, this, &CVdaqControl::slReloadDriver);
    connect(this, &CVdaqControl::sigCleanDriver, this, &CVdaqControl::slCleanDriver);
    connect(this, &CVdaqControl::sigLoadCachedCards, this, &CVdaqControl::slLoadCachedCards);
    connect(this, &CVdaqControl::sigUpdateButtons, this, &CVdaqControl::slUpdateButtons);
    connect(m_poDemoActions.get(), &DemoActions::sigChanged, this, &CVdaqControl::vRefreshAfterDemoChange);
    connect(m_poRemoteDevices.get(), &RemoteDevices::sigBusy, this, &CVdaqControl::vSetRemoteBusy);
    // The note both fills and shows the status label; an empty note hides it.
    connect(m_poRemoteDevices.get(), &RemoteDevices::sigDiscoveryNote, this, [this](const QString& sText) {
        m_poLabelStatus->setText(sText);
        m_poLabelStatus->setVisible(!sText.isEmpty());
    });
    connect(m_poRemoteDevices.get(), &RemoteDevices::sigChanged, this, &CVdaqControl::vRebuildKeepingSelection);
}

void CVdaqControl::vSelectFirstCard()
{
    m_poSelectedCard = m_poInventory->poFirstCard();
}

// Selects the first card; only in automatic runs is the card with the start options' serial looked
// for, first among local cards, then among remote ones.
void CVdaqControl::vSelectStartCard()
{
    vSelectFirstCard();
    // References to the inventory's lists, so after vRefreshCachedCards the search in apoRemote
    // sees the refreshed list.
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
        // Asks the cached boxes again, so their cards can show up among the remote cards; the
        // selection falls back to the first card of the new lists.
        m_poRemoteDevices->vRefreshCachedCards(apoCached);
        vSelectFirstCard();
    }
    if (!poMatch)
        poMatch = find(apoRemote);
    if (poMatch)
        m_poSelectedCard = poMatch;
}

// Only a card with a tree item can be made current; a record without one leaves the tree as it is.
void CVdaqControl::vMakeSelectedCardCurrent()
{
    if (m_poSelectedCard && m_poSelectedCard->poTreeItem) {
        m_poTreeWidget->setCurrentItem(m_poSelectedCard->poTreeItem);
        m_poSelectedCard->poTreeItem->setSelected(true);
    }
}

// During a discovery the tree is rebuilt in steps from rows made on a worker thread, so the window
// keeps painting; otherwise it is rebuilt at once.
void CVdaqControl::vRebuildKeepingSelection(CardInfo* poKeep)
{
    if (m_poRemoteDevices && m_poRemoteDevices->bDiscoveryRunning()) {
        vRebuildInSteps(poKeep);
        return;
    }
    // Rebuilding the tree moves the current item; the card stays selected
    // when it is still listed, else the first card is.
    emit sigUpdateInfo();
    // poKeep may no longer be among the listed cards after the rebuild; the first card then takes
    // its place.
    if (!m_poInventory->bListed(poKeep))
        poKeep = m_poInventory->poFirstCard();
    m_poSelectedCard = poKeep;
    vMakeSelectedCardCurrent();
    // Set again because making the item current runs slCardSelectionChanged, which recomputes the
    // selected card from the row and may find none; this keeps the chosen record.
    m_poSelectedCard = poKeep;
    emit sigUpdateButtons();
}

// Starts a stepped rebuild: the window is made busy, the tree emptied, and the rows are computed
// on a worker thread.
void CVdaqControl::vRebuildInSteps(CardInfo* poKeep)
{
    // Nothing may be pressed until the tree is whole again.
    m_bStepRebuild = true;
    vSetRemoteBusy(true);
    // Clears the items that point into card records and forgets the current item with them.
    vClearTree();
    // Created once and reused; its finished handler reads m_poStepKeep when it runs, so a later
    // call decides which card is kept.
    if (!m_poRowsWatcher) {
        m_poRowsWatcher = new QFutureWatcher<InfoTreeBuilder::Rows>(this);
        connect(m_poRowsWatcher, &QFutureWatcher<InfoTreeBuilder::Rows>::finished, this,
                [this] { vRebuildFromRows(m_poRowsWatcher->result(), m_poStepKeep); });
    }
    m_poStepKeep = poKeep;
    // The lists are copied into the worker's lambda, so the worker never reads the inventory's own
    // lists; the records they point to are shared, which is why the destructor waits for the
    // worker.
    const QList<CardInfo*> apoLocal = m_poInventory->apoLocalCards();
    const QList<CardInfo*> apoRemote = m_poInventory->apoRemoteCards();
    // A new future replaces the one the watcher followed, so only the latest rows reach
    // vRebuildFromRows.
    m_poRowsWatcher->setFuture(
        QtConcurrent::run([apoLocal, apoRemote] { return InfoTreeBuilder::aoRows(apoLocal, apoRemote); }));
}

void CVdaqControl::vRebuildFromRows(InfoTreeBuilder::Rows aoRows, CardInfo* poKeep)
{
    // What sigUpdateInfo does, with the rows made already; the items are
    // made in steps between which the window paints and takes input.
    slUpdateDriverInfo();
    m_bRebuildingTree = true;
    m_poStepKeep = poKeep;
    // lBegin returns an id for this build; eStep answers Dropped for an id once a newer build has
    // begun, which is how an overtaken build stops.
    vStepRebuild(m_poTreeBuilder->lBegin(m_poTreeWidget, std::move(aoRows)));
}

void CVdaqControl::vStepRebuild(int32_t lBuild)
{
    // Each call builds items for up to REBUILD_STEP_MS and, while work remains, queues the next
    // call so the window paints in between.
    const InfoTreeBuilder::Step eStep = m_poTreeBuilder->eStep(lBuild, REBUILD_STEP_MS);
    if (eStep == InfoTreeBuilder::Step::More) {
        QMetaObject::invokeMethod(
            this, [this, lBuild] { vStepRebuild(lBuild); }, Qt::QueuedConnection);
        return;
    }
    // Another rebuild took over: the tree is its work, and the window is
    // free again when none is under way any more.
    if (eStep == InfoTreeBuilder::Step::Dropped) {
        // The window is freed only when no build is running and no rows are still being made;
        // otherwise the build still under way frees it at its end.
        if (!m_poTreeBuilder->bBuilding() && !(m_poRowsWatcher && m_poRowsWatcher->isRunning())) {
            m_bStepRebuild = false;
            vSetRemoteBusy(false);
        }
        return;
    }
    // The same disabled star-hub marking that slUpdateCardInfo applies to a direct rebuild.
    for (QTreeWidgetItemIterator it(m_poTreeWidget); *it; ++it) {
        if ((*it)->type() == ITEM_STARHUB_GROUP && m_alDisabledStarhubs.contains((*it)->data(0, Qt::UserRole).toInt()))
            (*it)->setText(0, (*it)->text(0) + g_sDisabledSuffix);
    }
    m_poTreeBuilder->updateCachedCards(m_poTreeWidget, m_poInventory->apoCachedCards());
    m_bRebuildingTree = false;
    CardInfo* poKeep = m_poStepKeep;
    if (!m_poInventory->bListed(poKeep))
        poKeep = m_poInventory->poFirstCard();
    m_poSelectedCard = poKeep;
    vMakeSelectedCardCurrent();
    m_poSelectedCard = poKeep;
    emit sigUpdateButtons();
    // Queued, so the column is widened and the window re-enabled only after pending events, such
    // as painting the finished tree, have run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            vWidenNameColumn();
            m_bStepRebuild = false;
            vSetRemoteBusy(false);
        },
        Qt::QueuedConnection);
}

void CVdaqControl::vClearTree()
{
    m_poTreeWidget->clear();
    m_poCurrentItem = nullptr;
}

void CVdaqControl::vRescanLocalCards()
{
    // False keeps the remote cards; only the local records are freed and read again.
    emit sigCleanDriver(false);
    emit sigReloadDriver();
}

// Reads the driver version and type and shows them with the kernel versions on the About tab.
void CVdaqControl::slUpdateDriverInfo()
{
    // Zeroed first, so a failed read leaves 0 and not the value of an earlier read.
    m_lDriverVersion = 0;
    m_lDriverType = 0;
    g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &m_lDriverVersion);
    g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &m_lDriverType);
    m_poAboutTab->vShowDriverInfo(m_lDriverVersion, m_poInventory->lKernelVersion(1), m_poInventory->lKernelVersion(2),
                                  m_lDriverType);

    // A driver that is too old is reported and sets the abort flag; the constructor and
    // bFillFromScans test that flag.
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
    // While set, slItemExpanded does not widen the column for each item the builder expands; it is
    // widened once at the end.
    m_bRebuildingTree = true;
    m_poTreeBuilder->update(m_poTreeWidget, *m_poInventory);
    // Star-hubs the user disabled keep their mark over a rebuild.
    for (QTreeWidgetItemIterator it(m_poTreeWidget); *it; ++it) {
        if ((*it)->type() == ITEM_STARHUB_GROUP && m_alDisabledStarhubs.contains((*it)->data(0, Qt::UserRole).toInt()))
            (*it)->setText(0, (*it)->text(0) + g_sDisabledSuffix);
    }
    m_bRebuildingTree = false;
    vWidenNameColumn();
}

void CVdaqControl::slUpdateCardInfoCachedCards()
{
    m_bRebuildingTree = true;
    m_poTreeBuilder->updateCachedCards(m_poTreeWidget, m_poInventory->apoCachedCards());
    m_bRebuildingTree = false;
    vWidenNameColumn();
}

void CVdaqControl::slReloadDriver()
{
    m_poInventory->reloadDriver();
    m_bLocalCardsRead = true;
    // From here on slCleanDriver acts; before the first reload it returns at once.
    m_bFirstScan = false;
}

void CVdaqControl::slReloadDriverForDiscovery(const QStringList& asResources)
{
    m_poInventory->reloadDriverForDiscovery(asResources);
}

void CVdaqControl::slCleanDriver(bool bCleanRemoteCards)
{
    // Before the first scan there are no records to free.
    if (m_bFirstScan)
        return;
    // Cleaning again without a reload in between is refused, since the local records are already
    // gone.
    if (!m_bLocalCardsRead) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("2xClose"));
        return;
    }
    // The tree items point into the records: drop them first.
    m_poTreeWidget->clear();
    m_poCurrentItem = nullptr;
    // A local selected card is dropped because its record is about to be freed; remote and cached
    // card records survive a local clean.
    if (m_poSelectedCard && !m_poSelectedCard->bRemote && !m_poInventory->apoCachedCards().contains(m_poSelectedCard))
        m_poSelectedCard = nullptr;
    m_poInventory->cleanLocalCards();
    if (bCleanRemoteCards)
        slCleanRemoteCards();
    // Cleared so a second clean before the next reload is refused above.
    m_bLocalCardsRead = false;
}

void CVdaqControl::slCleanRemoteCards()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slCleanRemoteCards();
}

void CVdaqControl::slLoadCachedCards()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slLoadCachedCards();
}

void CVdaqControl::slClearCachedCards()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slClearCachedCards();
}

// Null before the driver binds, when there is no inventory.
CardInfo* CVdaqControl::poCardOfItem(QTreeWidgetItem* poItem) const
{
    return m_poInventory ? m_poInventory->poCardOfItem(poItem) : nullptr;
}

// Collects what the button, delete and menu rules need to know about a tree item; with a null item
// only the measurement application flag is set.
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
    // Walks up from the item itself, so a LAN box row finds itself and any row below it finds its
    // box.
    for (QTreeWidgetItem* p = poItem; p; p = p->parent()) {
        if (p->type() == ITEM_LANBAY) {
            poLanbay = p;
            break;
        }
    }
    // True for a cached card row or any row with cached card rows below it.
    f.bCachedBelow = f.lItemType == ITEM_CACHED_CARD || lCountBelow(poItem, ITEM_CACHED_CARD) > 0;
    if (poLanbay) {
        f.bLanbayWithInfo = lCountBelow(poLanbay, ITEM_LANBAY_ROW) > 0;
        f.bLanbayHasCards = lCountBelow(poLanbay, ITEM_CARD) > 0;
        f.bInLanbayWithoutCached = lCountBelow(poLanbay, ITEM_CACHED_CARD) == 0;
    }
    // The LAN box firmware version: of the card, else of any card of the box.
    const CardInfo* poBoxCard = f.poCard;
    // The loop runs only when the item has no card of its own, such as a LAN box row; its first
    // child that maps to a card supplies the firmware version.
    for (int i = 0; !poBoxCard && poLanbay && i < poLanbay->childCount(); ++i)
        poBoxCard = poCardOfItem(poLanbay->child(i));
    f.lLanbayFwVersion = poBoxCard ? poBoxCard->lLanbayFwVersion : 0;
    f.bDemoLanbay = poLanbay && poBoxCard && poBoxCard->lDemo;
    // A remote card outside a LAN box is shared by a remote server.
    f.bRemoteServer = poBoxCard && poBoxCard->bRemote && poBoxCard->lLanbayType == 0;
    // Star-hubs are identified by the serial stored in the row's UserRole data.
    if (f.lItemType == ITEM_STARHUB_GROUP)
        f.bStarhubDisabled = m_alDisabledStarhubs.contains(poItem->data(0, Qt::UserRole).toInt());
    if (m_poDemoActions)
        f.sDemoNotEditable = m_poDemoActions->sWhyNotEditable(poItem);
    return f;
}

// Any row inside a card, such as a property row, selects that card; rows outside every card leave
// no card selected.
void CVdaqControl::slCardSelectionChanged(QTreeWidgetItem* poCurrent, QTreeWidgetItem* /*poPrevious*/)
{
    m_poCurrentItem = poCurrent;
    m_poSelectedCard = nullptr;
    // The first card or cached card row on the way up wins.
    for (QTreeWidgetItem* p = poCurrent; p; p = p->parent()) {
        if (p->type() == ITEM_CARD || p->type() == ITEM_CACHED_CARD) {
            m_poSelectedCard = poCardOfItem(p);
            break;
        }
    }
    emit sigUpdateButtons();
}

// Expanding a row can reveal longer names; during a rebuild the builder's expansions are ignored
// here.
void CVdaqControl::slItemExpanded(QTreeWidgetItem* /*poItem*/)
{
    if (!m_bRebuildingTree)
        vWidenNameColumn();
}

// For example, at width 250 with contents needing 180 the column stays 250; with contents needing
// 320 it becomes 320.
void CVdaqControl::vWidenNameColumn()
{
    // The name column never cuts a visible name; the user may still widen it.
    const int lWidth = m_poTreeWidget->columnWidth(0);
    m_poTreeWidget->resizeColumnToContents(0);
    if (m_poTreeWidget->columnWidth(0) < lWidth)
        m_poTreeWidget->setColumnWidth(0, lWidth);
}

namespace {

// A greyed button says why in its tool tip; an enabled one keeps its own.
void vEnableWithReason(QPushButton* poButton, bool bEnabled, const QString& sWhy)
{
    // Dynamic property holding the button's own tooltip from the first call on.
    const char* const szOwn = "vdaqOwnToolTip";
    // Only the first call finds the property invalid; an empty own tooltip is stored too, as an
    // empty string.
    if (!poButton->property(szOwn).isValid())
        poButton->setProperty(szOwn, poButton->toolTip());
    poButton->setEnabled(bEnabled);
    // For example, Edit Demo Device has no tooltip of its own: disabled with a reason it shows the
    // reason, enabled it shows nothing.
    poButton->setToolTip(!bEnabled && !sWhy.isEmpty() ? sWhy : poButton->property(szOwn).toString());
}

} // namespace

// Sets every button from the rules applied to the node's facts; the delete button also changes its
// label.
void CVdaqControl::slUpdateButtons()
{
    // The selected card's own row takes precedence over the current row, so a property row below a
    // card gives that card's buttons.
    QTreeWidgetItem* poNode =
        m_poSelectedCard && m_poSelectedCard->poTreeItem ? m_poSelectedCard->poTreeItem : m_poCurrentItem;
    const ButtonStates o = decideButtons(oNodeFacts(poNode));
    m_poButtonAddDemo->setEnabled(o.bAddDemo);
    vEnableWithReason(m_poButtonEditDemo, o.bEditDemo, o.sEditDemoWhy);
    vEnableWithReason(m_poButtonCalibration, o.bCalibration, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonFirmware, o.bFirmwareUpgrade, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonSwitchFirmware, o.bSwitchFirmware, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonSpeedTest, o.bSpeedTest, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonMemTest, o.bMemoryTest, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonIdentification, o.bIdentification, o.sFunctionsWhy);
    vEnableWithReason(m_poButtonMonitor, o.bMonitor, o.sFunctionsWhy);
    m_poButtonDiscovery->setEnabled(o.bDiscovery);
    m_poButtonAddManually->setEnabled(o.bAddManually);
    m_poButtonUpdateCached->setEnabled(o.bUpdateCached);
    // The label names what a press would delete, matching the action slDeleteDevice chooses.
    m_poButtonDelete->setText(o.sDeleteText);
    vEnableWithReason(m_poButtonDelete, o.bDelete, o.sDeleteWhy);
}

// Picks the node as slUpdateButtons does, so the action always matches the button's current label.
void CVdaqControl::slDeleteDevice()
{
    QTreeWidgetItem* poNode =
        m_poSelectedCard && m_poSelectedCard->poTreeItem ? m_poSelectedCard->poTreeItem : m_poCurrentItem;
    // The chosen action is kept in m_eLastDeleteAction after the slot returns.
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

// Full rescan: free and read the driver's cards, rebuild the tree, then set the buttons.
void CVdaqControl::slRefresh()
{
    emit sigCleanDriver();
    emit sigReloadDriver();
    emit sigUpdateInfo();
    emit sigUpdateButtons();
}

namespace {

// Expands or collapses the whole subtree.
void setExpandedBelow(QTreeWidgetItem* poTop, bool bExpanded)
{
    // A null item does nothing, so the expand and collapse slots work without a current item.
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

// Marks or unmarks the current star-hub row and its serial in m_alDisabledStarhubs; rows of other
// types are ignored.
void CVdaqControl::slDisableStarhub(bool bState)
{
    if (!m_poCurrentItem || m_poCurrentItem->type() != ITEM_STARHUB_GROUP)
        return;
    // The serial in the row's UserRole data identifies the star-hub, both here and when rebuilds
    // restore the mark.
    const int32_t lSerial = m_poCurrentItem->data(0, Qt::UserRole).toInt();
    QString sText = m_poCurrentItem->text(0);
    // Disabling an already listed serial changes nothing; enabling removes every copy of the
    // serial and the suffix once.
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

// Writes the disabled serials under the star-hub key as values named SN0, SN1 and so on in list
// order, e.g. two serials give SN0 and SN1.
void CVdaqControl::vStoreDisabledStarhubs()
{
    // An empty list writes nothing, so no key exists at the next start and nothing is re-enabled
    // there.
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
    // Entering the support tab loads its settings fresh each time.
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
    // The path is kept only if the settings give an install folder and the program file there is
    // executable; an empty path hides the menu entry that starts it.
    m_sMeasurementAppPath = !sInstall.isEmpty() && QFileInfo(sProgram).isExecutable() ? sProgram : QString();
}

void CVdaqControl::slStartScopix6()
{
    if (m_sMeasurementAppPath.isEmpty() || !m_poSelectedCard)
        return;
    // Started detached, so the program keeps running after this one closes; for serial 12345 the
    // single argument is "-sn12345".
    QProcess::startDetached(m_sMeasurementAppPath,
                            {QStringLiteral("-sn") + QString::number(m_poSelectedCard->lSerialNumber)});
}

// Builds one action per menu entry the rules allow for the item, parented to poParent so they are
// freed with the menu.
QList<QAction*> CVdaqControl::contextMenuActions(QTreeWidgetItem* poItem, QObject* poParent)
{
    const NodeFacts oFacts = oNodeFacts(poItem);
    QList<QAction*> apoActions;
    for (MenuEntry eEntry : contextMenuEntries(oFacts)) {
        auto* poAction = new QAction(menuEntryText(eEntry), poParent);
        apoActions.append(poAction);
        // Connects the action to a slot that takes no arguments; triggered's checked flag is
        // dropped.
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
            // toggled passes the new check state to slDisableStarhub, which acts on the current
            // row.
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
            const QString sAddress = m_poRemoteDevices ? m_poRemoteDevices->sLanbayAddressOf(poItem) : QString();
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
            // The submenu has no parent; the connection below deletes it when its action is
            // destroyed with the menu.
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

// Shows the menu for the row under the pointer, or for the current row when the click hit empty
// space.
void CVdaqControl::vShowContextMenu(const QPoint& oPos)
{
    QTreeWidgetItem* poItem = m_poTreeWidget->itemAt(oPos);
    if (!poItem)
        poItem = m_poCurrentItem;
    // The menu lives on the stack and owns the actions, so they are freed when it returns.
    QMenu oMenu(this);
    oMenu.addActions(contextMenuActions(poItem, &oMenu));
    oMenu.exec(m_poTreeWidget->viewport()->mapToGlobal(oPos));
}

void CVdaqControl::vShowContextMenuAtCurrentRow()
{
    QTreeWidgetItem* poItem = m_poTreeWidget->currentItem();
    QRect oRow = poItem ? m_poTreeWidget->visualItemRect(poItem) : QRect();
    // A current row scrolled out of view is scrolled in first, so the menu opens next to it.
    if (poItem && !m_poTreeWidget->viewport()->rect().intersects(oRow)) {
        m_poTreeWidget->scrollToItem(poItem);
        oRow = m_poTreeWidget->visualItemRect(poItem);
    }
    // Below the row's text, where a pointer would have opened it.
    const QPoint oPos = oRow.isValid() ? QPoint(oRow.left() + 20, oRow.bottom()) : QPoint(0, 0);
    QMenu oMenu(this);
    oMenu.addActions(contextMenuActions(poItem, &oMenu));
    // The first entry is made active so arrow keys and Enter act on the menu at once.
    if (!oMenu.actions().isEmpty())
        oMenu.setActiveAction(oMenu.actions().first());
    oMenu.exec(m_poTreeWidget->viewport()->mapToGlobal(oPos));
}

bool CVdaqControl::eventFilter(QObject* poWatched, QEvent* poEvent)
{
    if (poWatched == m_poTreeWidget && poEvent->type() == QEvent::KeyPress) {
        const auto* poKey = static_cast<QKeyEvent*>(poEvent);
        // Only the Menu key and Shift+F10 with no other modifier are taken; returning true keeps
        // the tree from handling them.
        if (poKey->key() == Qt::Key_Menu || (poKey->key() == Qt::Key_F10 && poKey->modifiers() == Qt::ShiftModifier)) {
            vShowContextMenuAtCurrentRow();
            return true;
        }
    }
    return QDialog::eventFilter(poWatched, poEvent);
}

void CVdaqControl::showEvent(QShowEvent* poEvent)
{
    QDialog::showEvent(poEvent);
    // A window the system does not paint yet (another desktop, covered)
    // fills all the same.
    if (m_bFillPending)
        QTimer::singleShot(FILL_LATEST_MS, this, &CVdaqControl::vCompleteStart);
    // The margins are the frame's extent around the client area; for example, client left 108 and
    // frame left 100 give a left margin of 8, so the whole frame, title bar included, is kept on
    // the screen.
    const QRect oClient = geometry();
    const QRect oFrame = frameGeometry();
    const QMargins oMargins(oClient.left() - oFrame.left(), oClient.top() - oFrame.top(),
                            oFrame.right() - oClient.right(), oFrame.bottom() - oClient.bottom());
    const QRect oFit = ScreenFit::oFitInto(oClient, oMargins, ScreenFit::oAvailableAt(oClient.center()));
    if (oFit != oClient)
        setGeometry(oFit);
}

// A plain Escape is accepted and dropped, so it cannot close the main window; Escape with a
// modifier goes on to QDialog.
void CVdaqControl::keyPressEvent(QKeyEvent* poEvent)
{
    if (poEvent->key() == Qt::Key_Escape && poEvent->modifiers() == Qt::NoModifier) {
        poEvent->accept();
        return;
    }
    QDialog::keyPressEvent(poEvent);
}

void CVdaqControl::slExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath)
{
    // The downloaded installer is recorded in every case; only an update now also closes the
    // window.
    m_eRelaunchMode = InstallerHandover::eRecordDownloadedInstaller(*m_poSettings, bUpdateNow, sUpdateInstallerPath);
    if (bUpdateNow) {
        m_sInstallerPath = sUpdateInstallerPath;
        close();
    }
}

void CVdaqControl::slVersionCheckFailed(const QString& sError)
{
    m_poAboutTab->vShowCheckFailed(sError);
}

void CVdaqControl::vScheduleStartUpCheck()
{
    // After the first event-loop turn, so the window is up before any
    // question and the start is not held up by the network.
    QTimer::singleShot(0, m_poVersionCheck, &VDAQ_CheckForNewVersion::slDoStartUpCheck);
}

// Records the exit code and marks the run as ended; the caller acts on the flag, this method does
// not quit.
void CVdaqControl::vEndAutomaticRunAtOnce(int32_t lExitCode)
{
    g_oStartOptions.lExitCode = lExitCode;
    m_bAutomaticRunEnded = true;
}

// Type 0 shows information, 1 a warning, and any other value a critical message.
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

// Window flags for the function dialogs: minimise, maximise and close buttons, no help button.
Qt::WindowFlags CVdaqControl::oFunctionDialogFlags() const
{
    return Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
}

// Runs the dialog modally; an automatic run started minimised opens it minimised too.
void CVdaqControl::vShowFunctionDialog(QDialog* poDialog)
{
    if (g_oStartOptions.bAutoMode && g_oStartOptions.bMinimized)
        poDialog->setWindowState(Qt::WindowMinimized);
    poDialog->exec();
}

void CVdaqControl::slMemTest()
{
    // Without a card an automatic run ends the event loop with code 4; an interactive one does
    // nothing.
    if (!m_poSelectedCard) {
        if (g_oStartOptions.bAutoMode)
            QCoreApplication::exit(4);
        return;
    }
    // The status block lives as long as the test and is handed over through pszOpen.
    SharedStatusBlock oStatus;
    CMemTest oTest(m_poSelectedCard, oStatus.pszOpen(), this, oFunctionDialogFlags());
    // If the test asks to end the program, the device mapping is stored first.
    connect(&oTest, &CMemTest::sigPrepareForCloseApplication, m_poDeviceMapping, &CDeviceMapping::slStoreDeviceMapping);
    vShowFunctionDialog(&oTest);
    emit sigUpdateButtons();
}

void CVdaqControl::slSpeedTest()
{
    const bool bAuto = g_oStartOptions.bAutoMode;
    // A log level above 2 means slow, possibly inaccurate tests; the user may stop here.
    if (!bAuto && g_lDriverLogLevel > 2) {
        QMessageBox oBox(QMessageBox::Question, QStringLiteral("Speedtest Settings"),
                         QStringLiteral("Debug mode is enabled. Tests will run slowly, results may be inaccurate. "
                                        "Continue?"),
                         QMessageBox::Yes | QMessageBox::No, this);
        oBox.setDefaultButton(QMessageBox::Yes);
        // Escape counts as No.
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
        // Without a card, function type 0 is used to pick the FIFO directions.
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
    // The kernel family follows the card's series; without a card it is 0, and the kernel version
    // is asked for family 0.
    oVersions.lKernelFamily = poCard ? CardSeries::lDriverFamily(poCard->lSeries()) : 0;
    oVersions.lKernel = m_poInventory->lKernelVersion(oVersions.lKernelFamily);
    SharedStatusBlock oStatus;
    // The status block is used only in automatic runs; interactive tests get null.
    CSpeedTest oTest(&oStd, &oFifo, &oHd, poCard, bAuto ? oStatus.pszOpen() : nullptr, oVersions, this,
                     oFunctionDialogFlags());
    connect(&oTest, &CSpeedTest::sigPrepareForCloseApplication, m_poDeviceMapping,
            &CDeviceMapping::slStoreDeviceMapping);
    vShowFunctionDialog(&oTest);
    emit sigUpdateButtons();
}

// Calibration and monitoring need a selected card and do nothing without one.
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
    // The target card and which LED to blink are found from the current row and the selected card.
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
    // Without a card, type 0 is passed and an empty URL opens nothing.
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
    m_poTabWidget->setTabText(TAB_MAPPING, sMappingTabText(bState));
}

// Called on every close and on a quit by signal; sync writes the settings to storage at once.
void CVdaqControl::vStoreOnClose()
{
    if (m_poDeviceMapping)
        m_poDeviceMapping->slStoreDeviceMapping();
    vStoreDisabledStarhubs();
    m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_GEOMETRY), saveGeometry());
    m_poSettings->sync();
}

// Ends the program on an operating-system signal as Quit would, waiting for jobs that cannot be
// cancelled.
void CVdaqControl::vQuitOnSignal(int lSignal)
{
    // Once the quit is under way, further signals are ignored.
    if (m_bQuittingOnSignal)
        return;
    // A job that may not be aborted (a firmware write) runs to its end first.
    const QList<CJob*> apoJobs = findChildren<CJob*>();
    // For example, a running firmware write ignores the cancel: the message is traced once and
    // this method is retried every 250 ms until no job runs any more.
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
    // Set only after all jobs have stopped, so retries can still pass the guard above.
    m_bQuittingOnSignal = true;
    if (TraceEnabled(TRACE_ERROR))
        TraceLine("%s received: the program ends like Quit%s\n", QuitSignals::szName(lSignal),
                  apoJobs.isEmpty() ? "" : ", the running job was cancelled");
    // Every job window is closed after its cancel.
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
    // Exit code 3 in automatic runs, 0 otherwise.
    const int lCode = g_oStartOptions.bAutoMode ? 3 : 0;
    QCoreApplication::exit(lCode);
}

// Stores the mapping, star-hubs and geometry first; the close itself can still be refused.
void CVdaqControl::closeEvent(QCloseEvent* poEvent)
{
    vStoreOnClose();
    // On the support tab, settings that cannot be applied keep the window open.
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
    // Only a programmatic reject() gets here (Escape is kept in
    // keyPressEvent): it ends the program like the close button, through
    // closeEvent, so the mapping, the star-hubs and the geometry are saved.
    close();
}

// Rescans local cards after a demo change and rebuilds the tree keeping the first demo card
// selected.
void CVdaqControl::vRefreshAfterDemoChange()
{
    vRescanLocalCards();
    // The first demo card shows what the change did.
    CardInfo* poDemo = nullptr;
    for (CardInfo* poCard : m_poInventory->apoLocalCards()) {
        if (poCard->lDemo) {
            poDemo = poCard;
            break;
        }
    }
    vRebuildKeepingSelection(poDemo);
}

void CVdaqControl::slAddDemo()
{
    if (m_poDemoActions)
        m_poDemoActions->slAddDemo();
}

void CVdaqControl::slEditDemo()
{
    if (m_poDemoActions)
        m_poDemoActions->slEditDemo();
}

void CVdaqControl::slDeleteDemo()
{
    if (m_poDemoActions)
        m_poDemoActions->slDeleteDemo();
}

void CVdaqControl::slDeleteDemoCards()
{
    if (m_poDemoActions)
        m_poDemoActions->slDeleteDemoCards();
}

void CVdaqControl::slFirmwareSwitch()
{
    if (!m_poSelectedCard)
        return;
    // The job is destroyed at the end of this block, before the rescan frees the local record it
    // was given.
    bool bRescan = false;
    {
        CSwitchFirmwareJob oJob(m_poSelectedCard, this, oFunctionDialogFlags());
        // The choice of the variant is the first thing the job asks.
        QTimer::singleShot(0, &oJob, &CSwitchFirmwareJob::slStart);
        vShowFunctionDialog(&oJob);
        // A rescan follows an accepted switch or any change the job reports, even a cancelled one.
        bRescan = oJob.result() == QDialog::Accepted || oJob.bCardChanged();
    }
    if (!bRescan)
        return;
    vRescanLocalCards();
    // The records were rebuilt: the first card stands in for the old selection.
    vRebuildKeepingSelection(nullptr);
}

// Decides from the selected card and the stored folder whether to do nothing, open a web page, or
// upgrade from a folder.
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
        // Either the folder the info dialog found, or one the user picks here.
        if (!oInfo.m_bSelectFolderManually) {
            sFolder = oInfo.m_strFirmwarePath;
            break;
        }
        sFolder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Please select the directory containing the firmware files"), sStored);
        if (sFolder.isEmpty())
            return;
        // A picked folder is stored and offered first next time.
        m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
        m_poSettings->sync();
        break;
    }
    }
    bool bChanged = false;
    {
        CFwUpgrade oUpgrade(m_poSelectedCard, sFolder, this, oFunctionDialogFlags());
        vShowFunctionDialog(&oUpgrade);
        // The upgrade dialog is destroyed at the end of this block, before the rescan frees the
        // record it was given.
        bChanged = oUpgrade.bUpdateStarted();
    }
    // Only a started update rescans: the card may now report other firmware.
    if (bChanged) {
        emit sigCleanDriver(false);
        emit sigReloadDriver();
        emit sigUpdateInfo();
        emit sigUpdateButtons();
    }
}

// ---- Remote devices: LAN boxes and remote servers -------------------------

void CVdaqControl::vSetRemoteBusy(bool bBusy)
{
    // A disabled tab widget disables every button on it, while each button
    // keeps its own state: afterwards each is again what its rules made it.
    // The focus goes back where it was (disabling moved it away); a busy
    // spell right after another (the tree rebuilt after a discovery) keeps
    // the widget that had it before the first.
    if (bBusy && focusWidget())
        m_poFocusBeforeBusy = focusWidget();
    m_poTabWidget->setEnabled(!bBusy);
    // The end of a discovery is told to a screen reader, with what it found.
    if (!bBusy && m_poInventory) {
        m_poTreeWidget->setAccessibleDescription(
            QStringLiteral("Lanbay discovery finished: %1 remote devices listed")
                .arg(m_poInventory->apoRemoteCards().size() + m_poInventory->apoCachedCards().size()));
        // Announces the changed description to assistive technology.
        Announce::vChanged(m_poTreeWidget);
    }
    if (!bBusy && m_poFocusBeforeBusy && m_poFocusBeforeBusy->isEnabled() && m_poFocusBeforeBusy->isVisible())
        m_poFocusBeforeBusy->setFocus(Qt::OtherFocusReason);
}

// Also true during a stepped tree rebuild, so callers see the window as busy until the tree is
// whole again.
bool CVdaqControl::bDiscoveryRunning() const
{
    return m_bStepRebuild || (m_poRemoteDevices && m_poRemoteDevices->bDiscoveryRunning());
}

// This and the remote slots below forward to RemoteDevices and do nothing before the driver binds,
// while it does not exist.
void CVdaqControl::addLanbay(const QString& sIp, uint32_t dwCount)
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->addLanbay(sIp, dwCount);
}

void CVdaqControl::slDiscovery()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slDiscovery();
}

void CVdaqControl::slDiscoveryFinished()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slDiscoveryFinished();
}

void CVdaqControl::slAddLanbayManually()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slAddLanbayManually();
}

void CVdaqControl::slUpdateCachedCards()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slUpdateCachedCards();
}

void CVdaqControl::slRemoveLanbay()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slRemoveLanbay();
}

void CVdaqControl::slDeleteCachedCards()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slDeleteCachedCards();
}

void CVdaqControl::slUpdateRemoteSync()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slUpdateRemoteSync();
}

void CVdaqControl::slCopyIPAddress()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slCopyIPAddress();
}

void CVdaqControl::slCopyVISAString()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slCopyVISAString();
}

// The address was fixed when the context menu was built, not read from the current row.
void CVdaqControl::slOpenLanbayWebInterface(const QString& rsIP)
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slOpenLanbayWebInterface(rsIP);
}

void CVdaqControl::slOpenLanbayMonitor(const QString& rsIP)
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slOpenLanbayMonitor(rsIP);
}

void CVdaqControl::slOpenLanbayMonitorDummy()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slOpenLanbayMonitorDummy();
}

void CVdaqControl::slStartRemoteServer()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slStartRemoteServer();
}

void CVdaqControl::slWakeOnLAN()
{
    if (m_poRemoteDevices)
        m_poRemoteDevices->slWakeOnLAN();
}
