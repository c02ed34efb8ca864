#ifndef CARDINVENTORY_H
#define CARDINVENTORY_H

#include "control/driver/VdaqLibrary.h"
#include "control/driver/vdaq_api.h"

#include <QList>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>

struct CardInfo;
class InventoryUi;
class QTreeWidgetItem;

// The card inventory: the lists of local, remote and cached remote card
// records, filled by the device scans. It owns every record and deletes it
// when its list is emptied. All driver access goes through the driver
// function table; every handle a scan opens is closed before it returns.
class CardInventory
{
public:
    // bAutoMode: the progress dialogs never show (automatic test runs).
    CardInventory(InventoryUi& oUi, bool bAutoMode);
    ~CardInventory();
    CardInventory(const CardInventory&) = delete;
    CardInventory& operator=(const CardInventory&) = delete;

    const QList<CardInfo*>& apoLocalCards() const { return m_apoLocal; }
    const QList<CardInfo*>& apoRemoteCards() const { return m_apoRemote; }
    const QList<CardInfo*>& apoCachedCards() const { return m_apoCached; }

    // A scan processes events after every open; a scan started from one of
    // those events is refused with this code instead of emptying the lists
    // under the running one.
    static constexpr uint32_t ERR_SCAN_RUNNING = 0xFFFF0101;

    // Local scan, then the remote cards read again by their resource strings.
    uint32_t reloadDriver();
    // What every scan asks the driver first: to take in the devices present
    // now. The driver's version read after it is the one the scan meets.
    static void vPrepareScan();
    // Opens the remote cards of the given resource strings, appends them and
    // probes their star-hubs (updateRemoteSync) while they are still open.
    uint32_t reloadDriverForDiscovery(const QStringList& asResources);
    // The star-hubs of remote cards ("sync%u") are probed by the remote scan
    // while its cards are open. Once they are closed the driver's sync names
    // address the local star-hubs again, so a probe on its own is refused
    // with ERR_REMOTE_CARDS_CLOSED and the records stay as the scan left them.
    static constexpr uint32_t ERR_REMOTE_CARDS_CLOSED = 0xFFFF0102;
    uint32_t updateRemoteSync();

    // The same as reloadDriverForDiscovery in three parts, so that the reads
    // over the network leave the window free. dwBeginRemoteRead (window
    // thread) marks a scan as running (else ERR_SCAN_RUNNING) and gives the
    // driver build the read needs; oReadRemote (any thread: driver calls
    // only, no list of the inventory touched) opens and reads the cards,
    // stopping before the next card once *pbStop is set; dwEndRemoteRead
    // (window thread) tells of the cards that failed, appends them all,
    // probes their star-hubs while they are open, closes them and ends the
    // scan. A read that is not ended so goes to vDropRemoteRead.
    struct RemoteCard
    {
        CardInfo* poCard = nullptr;
        drv_handle hCard = 0; // 0: the open failed with oError
        QString sName;
        VdaqErrorInfo oError;
    };
    using RemoteRead = QVector<RemoteCard>;
    uint32_t dwBeginRemoteRead(int32_t* plDriverBuild);
    static RemoteRead aoReadRemote(const QStringList& asResources, int32_t lDriverBuild,
                                   const std::atomic<bool>* pbStop = nullptr,
                                   const std::function<void(int32_t)>& fnOpened = {});
    uint32_t dwEndRemoteRead(RemoteRead& aoRead);
    static void vDropRemoteRead(RemoteRead& aoRead);

    // Delete the records of a list; refused while a scan fills the lists.
    uint32_t cleanLocalCards();
    uint32_t cleanRemoteCards();
    // Takes ownership of the records of the cached remote cards.
    void setCachedCards(const QList<CardInfo*>& apoCached);
    void clearCachedCards();
    // Deletes these records of the cached list (others are left alone).
    void deleteCachedCards(const QList<CardInfo*>& apoCards);
    // Deletes the remote and cached records of one host address; refused
    // while a scan fills the lists.
    uint32_t removeRemoteHost(const QByteArray& baHost);

    QStringList asRemoteResources() const;
    // The record of the local, remote or cached list that this tree node
    // shows, else null.
    CardInfo* poCardOfItem(const QTreeWidgetItem* poItem) const;
    // The card that stands in when no other is chosen: the first of the
    // local list, else of the remote list, else of the cached list.
    CardInfo* poFirstCard() const;
    // The record is one of the three lists (a null record never is).
    bool bListed(const CardInfo* poCard) const;
    // Kernel driver versions of family 1 (series 3-6) and 2 (series 7-10):
    // -1 until read, 0 when only demo cards were seen.
    int32_t lKernelVersion(int32_t lFamily) const;
    // Driver version register 1200, read by each scan.
    int32_t lDriverVersion() const { return m_lDriverVersion; }

    static QString sOpenFailedHead(const CardInfo& oCard, const QString& sName, const QString& sDriverText);

private:
    int32_t lMinimumDurationMs() const;
    void vReadDriverVersion();
    void vReadKernelVersion(drv_handle hCard, const CardInfo& oCard);
    CardInfo* poOpenFailedLocal(const QByteArray& baName, uint32_t dwCode, const QString& sText);
    void vProbeLocalStarhubs();
    bool bProbeStarhub(const QByteArray& baSyncName, CardInfo& oHub, QList<CardInfo*>& apoList, int32_t lListOffset,
                       int32_t* plDemoLanbayCounter);
    const CardInfo* poFindCached(const CardInfo& oCard) const;
    uint32_t dwReloadRemote(const QStringList& asResources);
    int32_t lPrepareRemoteRead();
    void vAdoptRemote(RemoteRead& aoRead);
    static void vDeleteAll(QList<CardInfo*>& apoList);
    void vProbeRemoteStarhubs(int32_t lBatchStart);

    InventoryUi& m_oUi;
    bool m_bAutoMode;
    bool m_bScanning = false;
    QList<CardInfo*> m_apoLocal;
    QList<CardInfo*> m_apoRemote;
    QList<CardInfo*> m_apoCached;
    int32_t m_alKernelVersion[2] = {-1, -1};
    bool m_abKernelRead[2] = {false, false};
    int32_t m_lDriverVersion = 0;
};

#endif
