#ifndef CVDAQCONTROL_H
#define CVDAQCONTROL_H

#include "control/app/ButtonRules.h"
#include "control/app/CardTreeAccess.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InstallerHandover.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <cstdint>
#include <memory>

class AboutTab;
class CDeviceMapping;
class CardInventory;
class DemoActions;
class QGroupBox;
class QLabel;
class QPushButton;
class QSettings;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class RemoteDevices;
class ScrollPanel;
class SupportSettings;
class VDAQ_CheckForNewVersion;
class WidgetInventoryUi;
struct CardInfo;
template <typename T> class QFutureWatcher;

// The program's only top-level window: the card tree with the function
// buttons, device mapping, support settings and the About tab.
class CVdaqControl : public QDialog, private CardTreeAccess
{
    Q_OBJECT

public:
    // pbAbort is set when the program must end without running (driver
    // library missing or unusable, driver too old).
    CVdaqControl(bool* pbAbort, uint32_t dwCustomStyle, QWidget* poParent = nullptr,
                 Qt::WindowFlags oFlags = Qt::WindowFlags());
    ~CVdaqControl() override;

    // The automatic run ended during construction; its code is in the start options.
    bool bAutomaticRunEnded() const { return m_bAutomaticRunEnded; }
    // The cards are scanned, the tree filled and the mapping applied. An
    // automatic run does that before the window appears; otherwise it
    // follows the window's first paint.
    bool bStartCompleted() const { return !m_bFillPending; }
    // Scans and fills at once when that is still to come.
    void vCompleteStart();
    QString sInstallerPath() const { return m_sInstallerPath; }
    InstallerHandover::RelaunchMode eRelaunchMode() const { return m_eRelaunchMode; }
    int32_t lDriverVersion() const { return m_lDriverVersion; }
    int32_t lDriverType() const { return m_lDriverType; }
    CardInfo* poSelectedCard() const override { return m_poSelectedCard; }
    QTreeWidget* poTree() const override { return m_poTreeWidget; }
    const CardInventory* poInventory() const { return m_poInventory.get(); }
    // Facts of the node the buttons and the menu decide on.
    NodeFacts oNodeFacts(QTreeWidgetItem* poItem) const;
    QList<QAction*> contextMenuActions(QTreeWidgetItem* poItem, QObject* poParent);
    DeleteAction eLastDeleteAction() const { return m_eLastDeleteAction; }
    VDAQ_CheckForNewVersion* poVersionCheck() const { return m_poVersionCheck; }
    // Queues the version check of the start (first-start question or
    // background check) behind the first event-loop turn.
    void vScheduleStartUpCheck();
    // SIGINT, SIGTERM or SIGHUP: ends the program like Quit. The running job
    // is cancelled through its Cancel (its clean-up runs), every dialog
    // closes, the settings are written; an automatic run ends with 3, the
    // code of an aborted test, any other with 0.
    void vQuitOnSignal(int lSignal);

signals:
    void sigUpdateInfo();
    void sigReloadDriver();
    void sigCleanDriver(bool bCleanRemote = true);
    void sigLoadCachedCards();
    void sigUpdateButtons();

public slots:
    void slUpdateDriverInfo();
    void slUpdateWindowTitle();
    void slUpdateCardInfo();
    void slUpdateCardInfoCachedCards();
    void slReloadDriver();
    void slReloadDriverForDiscovery(const QStringList& asResources);
    void slCleanDriver(bool bCleanRemoteCards = true);
    void slCleanRemoteCards();
    void slLoadCachedCards();
    void slUpdateButtons();
    void slCardSelectionChanged(QTreeWidgetItem* poCurrent, QTreeWidgetItem* poPrevious);
    void slItemExpanded(QTreeWidgetItem* poItem);
    void slDeleteDevice();
    void slRefresh();
    void slExpandSelectedNode();
    void slCollapseSelectedNode();
    void slDisableStarhub(bool bState);
    void slTabChanged(int lIdx);
    void slExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath);
    void slVersionCheckFailed(const QString& sError);
    void slShowMessageBox(int lMBoxType, const QString& sTitle, const QString& sMessage);
    void slStartScopix6();
    void slOnQuitClicked();
    void slSetDeviceMapping(bool bState);
    void slDevMappingRemoteCard();
    void slOpenDocumentTab();

    // The functions behind the buttons.
    void slAddDemo();
    void slEditDemo();
    void slDeleteDemo();
    void slDeleteDemoCards();
    void slFirmwareUpdate();
    void slFirmwareSwitch();
    void slCalibrate();
    void slSpeedTest();
    void slMemTest();
    void slCardID();
    void slMonitor();
    void slDiscovery();
    void slAddLanbayManually();
    void slUpdateCachedCards();
    void slRemoveLanbay();
    void slDeleteCachedCards();

    // Remote devices: LAN boxes and remote servers, served by RemoteDevices.
    void slDiscoveryFinished();
    void slClearCachedCards();
    void slUpdateRemoteSync();
    void slCopyIPAddress();
    void slCopyVISAString();
    void slOpenLanbayWebInterface(const QString& rsIP);
    void slOpenLanbayMonitor(const QString& rsIP);
    void slOpenLanbayMonitorDummy();
    void slStartRemoteServer();
    void slWakeOnLAN();

public:
    // Adds the dwCount instruments of the LAN box at sIp, as the manual-add
    // dialog does once accepted.
    void addLanbay(const QString& sIp, uint32_t dwCount);
    // True from the start of a discovery until its evaluation has ended.
    bool bDiscoveryRunning() const;

protected:
    void closeEvent(QCloseEvent* poEvent) override;
    void reject() override;
    // Escape does not end the program (it is often pressed to leave a menu
    // or a box); Ctrl+Q does, through the close button's path.
    void keyPressEvent(QKeyEvent* poEvent) override;
    // Once shown, its frame is known: the whole window is kept inside the screen.
    void showEvent(QShowEvent* poEvent) override;
    // The first paint lets the scans fill the window.
    void paintEvent(QPaintEvent* poEvent) override;
    // Shift+F10 and the Menu key open the tree's menu at the selected row.
    bool eventFilter(QObject* poWatched, QEvent* poEvent) override;

private:
    // What every end of the program writes: mapping, star-hubs, geometry.
    void vStoreOnClose();
    void vBuildLayout();
    void vConnectSignals();
    bool bBindDriver();
    // The scans, the tree, the selection and the device mapping of the
    // cards found; false when the program must end.
    bool bFillFromScans();
    void vSetWindowIcon();
    void vSelectFirstCard();
    void vSelectStartCard();
    void vMakeSelectedCardCurrent();
    // Every rebuild of the tree after the lists changed: poKeep stays
    // selected when it is still listed, else the first card is; its node
    // becomes current and the buttons follow.
    void vRebuildKeepingSelection(CardInfo* poKeep);
    // The same for the list a discovery found, in steps that each leave the
    // window's loop free within a frame: the rows are made on the thread
    // pool, the items here, the name column is widened in a turn of its own.
    // The discovery counts as running until the last step.
    void vRebuildInSteps(CardInfo* poKeep);
    void vStepRebuild(int32_t lBuild);
    void vRebuildFromRows(InfoTreeBuilder::Rows aoRows, CardInfo* poKeep);
    // Scans again after the cards changed: sigCleanDriver(false), then
    // sigReloadDriver.
    void vRescanLocalCards();
    void vLookUpMeasurementApplication();
    void vStoreDisabledStarhubs();
    void vShowContextMenu(const QPoint& oPos);
    void vShowContextMenuAtCurrentRow();
    void vWidenNameColumn();
    QPushButton* poAddButton(QGroupBox* poGroup, const QString& sText, const QString& sToolTip);
    CardInfo* poCardOfItem(QTreeWidgetItem* poItem) const;
    // Ends an automatic run during construction: main returns lExitCode
    // without running the test.
    void vEndAutomaticRunAtOnce(int32_t lExitCode);
    Qt::WindowFlags oFunctionDialogFlags() const;
    // Runs a function dialog modally (minimised in automatic mode when asked).
    void vShowFunctionDialog(QDialog* poDialog);
    // Demo cards: the rescan after a change.
    void vRefreshAfterDemoChange();
    // The tree and selection as the remote devices and the demo actions see them.
    void vSetSelectedCard(CardInfo* poCard) override { m_poSelectedCard = poCard; }
    QTreeWidgetItem* poCurrentItem() const override { return m_poCurrentItem; }
    void vClearTree() override;
    // A discovery runs: nothing else can be pressed.
    void vSetRemoteBusy(bool bBusy);

    bool m_bAutomaticRunEnded = false;
    bool m_bQuittingOnSignal = false;
    bool m_bQuitWaitsForJob = false;
    bool* m_pbAbort;
    bool m_bDriverBound = false;
    bool m_bStarhubsReenabled = false;
    bool m_bFirstScan = true;
    bool m_bLocalCardsRead = false;
    // While the tree is rebuilt its expansions do not each measure the
    // name column: it is widened once at the end.
    bool m_bRebuildingTree = false;
    // The scans wait for the first paint (see bStartCompleted).
    bool m_bFillPending = false;
    bool m_bStepRebuild = false;
    CardInfo* m_poStepKeep = nullptr;
    QFutureWatcher<InfoTreeBuilder::Rows>* m_poRowsWatcher = nullptr;
    bool m_bFillPosted = false;
    QSettings* m_poSettings = nullptr;
    int32_t m_lDriverVersion = 0;
    int32_t m_lDriverType = 0;
    QString m_sInstallerPath;
    InstallerHandover::RelaunchMode m_eRelaunchMode = InstallerHandover::RELAUNCH_NONE;
    QString m_sMeasurementAppPath;
    QList<int32_t> m_alDisabledStarhubs;
    DeleteAction m_eLastDeleteAction = DeleteAction::None;

    std::unique_ptr<WidgetInventoryUi> m_poInventoryUi;
    std::unique_ptr<CardInventory> m_poInventory;
    std::unique_ptr<InfoTreeBuilder> m_poTreeBuilder;
    std::unique_ptr<RemoteDevices> m_poRemoteDevices;
    std::unique_ptr<DemoActions> m_poDemoActions;
    CardInfo* m_poSelectedCard = nullptr;
    QTreeWidgetItem* m_poCurrentItem = nullptr;

    QTabWidget* m_poTabWidget = nullptr;
    // What a discovery does or found; the focus it leaves to come back to.
    QLabel* m_poLabelStatus = nullptr;
    QPointer<QWidget> m_poFocusBeforeBusy;
    QTreeWidget* m_poTreeWidget = nullptr;
    QPushButton* m_poButtonAddDemo = nullptr;
    QPushButton* m_poButtonEditDemo = nullptr;
    QPushButton* m_poButtonFirmware = nullptr;
    QPushButton* m_poButtonSwitchFirmware = nullptr;
    QPushButton* m_poButtonCalibration = nullptr;
    QPushButton* m_poButtonSpeedTest = nullptr;
    QPushButton* m_poButtonMemTest = nullptr;
    QPushButton* m_poButtonIdentification = nullptr;
    QPushButton* m_poButtonMonitor = nullptr;
    QPushButton* m_poButtonDiscovery = nullptr;
    QPushButton* m_poButtonAddManually = nullptr;
    QPushButton* m_poButtonUpdateCached = nullptr;
    QPushButton* m_poButtonDelete = nullptr;
    QGroupBox* m_poGroupMapping = nullptr;
    ScrollPanel* m_poMappingPanel = nullptr;
    CDeviceMapping* m_poDeviceMapping = nullptr;
    AboutTab* m_poAboutTab = nullptr;
    SupportSettings* m_poSupportSettings = nullptr;
    VDAQ_CheckForNewVersion* m_poVersionCheck = nullptr;
};

#endif
