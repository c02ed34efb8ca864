#ifndef REMOTEDEVICES_H
#define REMOTEDEVICES_H

#include "control/app/DiscoveryEvaluation.h"
#include "control/core/CardInventory.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

class CardTreeAccess;
class DiscoveryBuffers;
class QProgressDialog;
class QTimer;
class QTreeWidgetItem;
class QWidget;
template <typename T> class QFutureWatcher;
struct CardInfo;

// LAN boxes and remote servers: discovery on the thread pool and its
// evaluation, manual add, the cached remote cards in the driver settings
// store, removal, clipboard, web interface, the monitor and the remote
// server started, wake-on-LAN. It changes the inventory's remote and cached
// lists; the tree is rebuilt by whoever listens to sigChanged.
class RemoteDevices : public QObject
{
    Q_OBJECT

public:
    // poParent carries the boxes and the discovery's progress dialog.
    RemoteDevices(CardInventory& oInventory, CardTreeAccess& oTree, QWidget* poParent);
    ~RemoteDevices() override;

    // True from the start of a discovery until its evaluation has ended.
    bool bDiscoveryRunning() const { return m_bDiscoveryRunning; }
    // Adds the dwCount instruments of the LAN box at sIp, as the manual-add
    // dialog does once accepted.
    void addLanbay(const QString& sIp, uint32_t dwCount);
    // Opens these cards of the cached list again; those that the boxes
    // answer for leave it. The selection moves to the last card opened
    // when it was one of them.
    void vRefreshCachedCards(const QList<CardInfo*>& apoCards);
    // The address a menu entry of the node carries: its LAN box or host
    // node's, else the VISA name's of its card (or of the selected card).
    QString sLanbayAddressOf(QTreeWidgetItem* poItem) const;

signals:
    // The lists changed: rebuild the tree, keeping poPrefer selected when it
    // is still listed.
    void sigChanged(CardInfo* poPrefer);
    // A discovery runs: nothing else may be pressed meanwhile.
    void sigBusy(bool bBusy);
    // What the discovery does or found, for the window's status line.
    void sigDiscoveryNote(const QString& sText);

public slots:
    void slDiscovery();
    void slDiscoveryFinished();
    void slAddLanbayManually();
    void slLoadCachedCards();
    void slClearCachedCards();
    void slCleanRemoteCards();
    void slUpdateCachedCards();
    void slDeleteCachedCards();
    void slRemoveLanbay();
    void slUpdateRemoteSync();
    void slCopyIPAddress();
    void slCopyVISAString();
    void slOpenLanbayWebInterface(const QString& rsIP);
    void slOpenLanbayMonitor(const QString& rsIP);
    void slOpenLanbayMonitorDummy();
    void slStartRemoteServer();
    void slWakeOnLAN();

private:
    QList<CardInfo*> apoRecordsOfSelection() const;
    QString sAddressOfCurrentItem() const;
    void vStoreRemoteCards();
    void vWarnStoreFailed();
    // The cards found were read (on the thread pool): into the lists, and
    // the list goes to the store.
    void vRemoteCardsRead();
    // The end of a discovery once its list is in the store (or not).
    void vDiscoveryStored(bool bStored);
    void vReportRemoteProblems(const QStringList& asProblems);

    CardInventory& m_oInventory;
    CardTreeAccess& m_oTree;
    QWidget* m_poParent;

    // The discovery: its buffers live from the start to the evaluation.
    bool m_bDiscoveryRunning = false;
    std::unique_ptr<DiscoveryBuffers> m_poDiscoveryBuffers;
    std::unique_ptr<DiscoveryBuffers> m_poIdnBuffers;
    DiscoveryEvaluation::Result m_oDiscoveryResult;
    QFutureWatcher<CardInventory::RemoteRead>* m_poReadWatcher = nullptr;
    std::shared_ptr<std::atomic<bool>> m_poStopRead;
    bool m_bReadPending = false; // started and its cards not yet taken
    QFutureWatcher<bool>* m_poStoreWatcher = nullptr;
    QProgressDialog* m_poDiscoveryProgress = nullptr;
    QFutureWatcher<uint32_t>* m_poDiscoveryWatcher = nullptr;
    QTimer* m_poDiscoveryTimer = nullptr;
    int32_t m_lDiscoveryTicks = 0;
    // Kept across the discovery: the hosts known before it (what is new)
    // and the selected card (device text and serial number).
    QSet<QString> m_asHostsBefore;
    QByteArray m_baKeepName;
    int32_t m_lKeepSerial = 0;
};

#endif
