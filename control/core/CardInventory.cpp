#include "control/core/CardInventory.h"
#include "control/core/CardNameFormatter.h"

#include "control/core/CardInfo.h"
#include "control/core/CardInfoReader.h"
#include "control/core/CardSeries.h"
#include "control/core/InventoryUi.h"
#include "control/core/RemoteResourceName.h"
#include "control/driver/VdaqLibrary.h"

namespace {

constexpr int32_t REG_KERNEL_VERSION = VDAQ_REG_KERNEL_VERSION;
constexpr int32_t REG_SCAN_PREPARE = 200122;
constexpr int32_t REG_MAPPING_STATE = 200124;
constexpr int32_t REG_SYNC_COUNT = 48990;
constexpr int32_t REG_SYNC_MEMBER = 49000;
constexpr int32_t REG_SYNC_CONNECTOR = 49100;
constexpr int32_t MAPPING_IGNORED = 2;
// Member indices above this name no card; they are kept as read.
constexpr int32_t MAX_MEMBER_INDEX = 0x3FFFFFFF;

constexpr int32_t PROGRESS_MIN_DURATION_MS = 1000;
constexpr int32_t PROGRESS_MIN_DURATION_AUTO_MS = 1000000;

const QString s_sUpdating = QStringLiteral("Updating");
const QString s_sDriverOpen = QStringLiteral("Driver Open");

const char* const s_pszLogHint =
    "\n\nPlease check the log file that is defined in the\n\"Debug Logging\" Section under the "
    "\"Support\" Tab\nfor more detailled information.";
const char* const s_pszPowerCycleHint = "\n\nPower Cycle is needed to access card.";
const char* const s_pszTimeoutHint = "\n\nNetwork timeout. Please check if Lanbay or Remote Server has been started, "
                                     "and the LAN LED on Lanbayes is green";

struct OpenedCard
{
    drv_handle hCard;
    CardInfo* poCard;
};

void vCloseAll(const QVector<OpenedCard>& aoOpened)
{
    for (const OpenedCard& oOpened : aoOpened)
        g_oVdaq.vClose(oOpened.hCard);
}

bool bProbed(const CardInfo& oCard)
{
    return oCard.bStarhub && !oCard.bHasStatusMark();
}

// Marks a scan as running for its lifetime.
class ScanGuard
{
public:
    explicit ScanGuard(bool& bScanning) : m_bScanning(bScanning) { m_bScanning = true; }
    ~ScanGuard() { m_bScanning = false; }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;

private:
    bool& m_bScanning;
};

} // namespace

CardInventory::CardInventory(InventoryUi& oUi, bool bAutoMode) : m_oUi(oUi), m_bAutoMode(bAutoMode) {}

CardInventory::~CardInventory()
{
    vDeleteAll(m_apoLocal);
    vDeleteAll(m_apoRemote);
    vDeleteAll(m_apoCached);
}

void CardInventory::vDeleteAll(QList<CardInfo*>& apoList)
{
    qDeleteAll(apoList);
    apoList.clear();
}

int32_t CardInventory::lMinimumDurationMs() const
{
    return m_bAutoMode ? PROGRESS_MIN_DURATION_AUTO_MS : PROGRESS_MIN_DURATION_MS;
}

QString CardInventory::sOpenFailedHead(const CardInfo& oCard, const QString& sName, const QString& sDriverText)
{
    // The card by its name when the driver described it, not only by its handle.
    const QString sCard = oCard.lCardType
                              ? CardNameFormatter::sCardName(oCard.lCardType, oCard.lSerialNumber) + QLatin1Char(' ')
                              : QString();
    return QStringLiteral("Open of card ") + sCard + QStringLiteral("with handle ") + sName +
           QStringLiteral(" failed with error:\n") + sDriverText;
}

uint32_t CardInventory::cleanLocalCards()
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    vDeleteAll(m_apoLocal);
    return 0;
}

uint32_t CardInventory::cleanRemoteCards()
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    vDeleteAll(m_apoRemote);
    return 0;
}

void CardInventory::setCachedCards(const QList<CardInfo*>& apoCached)
{
    clearCachedCards();
    m_apoCached = apoCached;
}

void CardInventory::clearCachedCards()
{
    vDeleteAll(m_apoCached);
}

void CardInventory::deleteCachedCards(const QList<CardInfo*>& apoCards)
{
    for (CardInfo* poCard : apoCards) {
        if (m_apoCached.removeAll(poCard) > 0)
            delete poCard;
    }
}

uint32_t CardInventory::removeRemoteHost(const QByteArray& baHost)
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    for (QList<CardInfo*>* papoList : {&m_apoRemote, &m_apoCached}) {
        for (int i = papoList->size() - 1; i >= 0; --i) {
            CardInfo* poCard = papoList->at(i);
            // The whole host of the resource string, not the cut group field.
            const QString sVisa = QString::fromLatin1(
                poCard->pszVISA, static_cast<int>(qstrnlen(poCard->pszVISA, sizeof poCard->pszVISA)));
            if (RemoteResourceName::oSplit(sVisa).baHost == baHost) {
                papoList->removeAt(i);
                delete poCard;
            }
        }
    }
    return 0;
}

QStringList CardInventory::asRemoteResources() const
{
    QStringList asResources;
    for (const CardInfo* poCard : m_apoRemote)
        asResources << QString::fromLatin1(poCard->pszVISA, qstrnlen(poCard->pszVISA, sizeof poCard->pszVISA));
    return asResources;
}

CardInfo* CardInventory::poCardOfItem(const QTreeWidgetItem* poItem) const
{
    if (!poItem)
        return nullptr;
    for (const QList<CardInfo*>* papo : {&m_apoLocal, &m_apoRemote, &m_apoCached}) {
        for (CardInfo* poCard : *papo) {
            if (poCard->poTreeItem == poItem)
                return poCard;
        }
    }
    return nullptr;
}

CardInfo* CardInventory::poFirstCard() const
{
    for (const QList<CardInfo*>* papo : {&m_apoLocal, &m_apoRemote, &m_apoCached}) {
        if (!papo->isEmpty())
            return papo->first();
    }
    return nullptr;
}

bool CardInventory::bListed(const CardInfo* poCard) const
{
    // QList::contains wants a pointer to non-const.
    CardInfo* poRecord = const_cast<CardInfo*>(poCard);
    return poCard &&
           (m_apoLocal.contains(poRecord) || m_apoRemote.contains(poRecord) || m_apoCached.contains(poRecord));
}

int32_t CardInventory::lKernelVersion(int32_t lFamily) const
{
    if (lFamily < 1 || lFamily > 2)
        return -1;
    return m_alKernelVersion[lFamily - 1];
}

void CardInventory::vReadDriverVersion()
{
    CardInfoReader::bReadI32(0, VDAQ_REG_DRIVER_VERSION, m_lDriverVersion);
}

void CardInventory::vReadKernelVersion(drv_handle hCard, const CardInfo& oCard)
{
    const int32_t lFamily = CardSeries::lDriverFamily(oCard.lSeries());
    if (!lFamily || m_abKernelRead[lFamily - 1])
        return;
    // Demo cards have no kernel driver behind them.
    if (oCard.lDemo) {
        m_alKernelVersion[lFamily - 1] = 0;
        return;
    }
    if (CardInfoReader::bReadI32(hCard, REG_KERNEL_VERSION, m_alKernelVersion[lFamily - 1]))
        m_abKernelRead[lFamily - 1] = true;
}

CardInfo* CardInventory::poOpenFailedLocal(const QByteArray& baName, uint32_t dwCode, const QString& sText)
{
    CardInfo* poCard = new CardInfo();
    vSetCardText(poCard->pszDeviceName, baName);
    // After a failed open the null handle describes the card that failed.
    CardInfoReader::vReadIdentity(0, *poCard);
    switch (dwCode) {
    case VDAQ_ERR_USED_BY_OTHER:
        poCard->bUsedByOther = true;
        vSetCardText(poCard->szStatus, QByteArrayLiteral("used by other application"));
        if (poCard->lDemo) {
            CardInfoReader::bReadI32(0, VDAQ_REG_FEATURES, poCard->lFeatures);
            if (poCard->lFeatures & CARD_FEAT_LANBAY) {
                CardInfoReader::vReadLanbayInfo(0, *poCard);
                vSetCardText(poCard->pszLanbayGroup, QByteArrayLiteral("DemoLanbay"));
            }
        }
        break;
    case VDAQ_ERR_POWER_CYCLE:
        poCard->bPowerCycle = true;
        vSetCardText(poCard->szStatus, QByteArrayLiteral("power cycle needed"));
        break;
    default:
        m_oUi.vForceProgressVisible();
        m_oUi.vShowWarning(s_sDriverOpen, sOpenFailedHead(*poCard, QString::fromLatin1(baName), sText) +
                                              QString::fromLatin1(s_pszLogHint));
        poCard->bOpenError = true;
        vSetCardText(poCard->szStatus, sText.toLatin1());
        break;
    }
    return poCard;
}

void CardInventory::vPrepareScan()
{
    if (g_oVdaq.dwSetParam_i32)
        g_oVdaq.dwSetParam_i32(0, REG_SCAN_PREPARE, 0);
}

uint32_t CardInventory::reloadDriver()
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    ScanGuard oGuard(m_bScanning);
    m_oUi.vShowProgress(s_sUpdating, QStringLiteral("Reading info from local cards..."), 0, lMinimumDurationMs());
    vDeleteAll(m_apoLocal);
    m_alKernelVersion[0] = m_alKernelVersion[1] = -1;
    m_abKernelRead[0] = m_abKernelRead[1] = false;

    QVector<OpenedCard> aoOpened;
    if (g_oVdaq.hOpen) {
        g_oVdaq.dwSetParam_i32(0, REG_SCAN_PREPARE, 0);
        vReadDriverVersion();
        const int32_t lDriverBuild = m_lDriverVersion & 0xFFFF;
        for (;;) {
            const QByteArray baName = QByteArrayLiteral("/dev/vdaq") + QByteArray::number(m_apoLocal.size());
            const drv_handle hCard = g_oVdaq.hOpen(baName.constData());
            m_oUi.vProcessEvents();
            if (!hCard) {
                const VdaqErrorInfo oError = oVdaqErrorInfo(0);
                if (oError.bEndOfLocalCards())
                    break;
                m_apoLocal.append(poOpenFailedLocal(baName, oError.dwCode, oError.sText));
                continue;
            }

            CardInfo* poCard = new CardInfo();
            vSetCardText(poCard->pszDeviceName, baName);
            aoOpened.append(OpenedCard{hCard, poCard});
            CardInfoReader::bReadI32(hCard, REG_MAPPING_STATE, poCard->lMappingState);
            if (poCard->lMappingState == MAPPING_IGNORED) {
                CardInfoReader::bReadI32(hCard, VDAQ_REG_CARD_TYPE, poCard->lCardType);
                CardInfoReader::bReadI32(hCard, VDAQ_REG_SERIAL_NUMBER, poCard->lSerialNumber);
                m_apoLocal.append(poCard);
                continue;
            }
            CardInfoReader::bReadI32(hCard, VDAQ_REG_DEMO_FLAG, poCard->lDemo);
            CardInfoReader::vReadCardInfo(hCard, *poCard, lDriverBuild);
            if (poCard->lDemo && (poCard->lFeatures & CARD_FEAT_LANBAY))
                CardInfoReader::vReadLanbayInfo(hCard, *poCard);
            vReadKernelVersion(hCard, *poCard);
            CardInfoReader::vSetupStarhub(*poCard);
            m_apoLocal.append(poCard);
        }
        // The cards stay open until their star-hubs are probed, so that the
        // driver keeps each group together.
        vProbeLocalStarhubs();
        vCloseAll(aoOpened);
    }
    m_oUi.vHideProgress();

    const QStringList asResources = asRemoteResources();
    vDeleteAll(m_apoRemote);
    if (!asResources.isEmpty())
        return dwReloadRemote(asResources);
    return 0;
}

// lListOffset: where the cards the driver counts from start in the list.
bool CardInventory::bProbeStarhub(const QByteArray& baSyncName, CardInfo& oHub, QList<CardInfo*>& apoList,
                                  int32_t lListOffset, int32_t* plDemoLanbayCounter)
{
    const drv_handle hSync = g_oVdaq.hOpen(baSyncName.constData());
    if (!hSync) {
        const VdaqErrorInfo oError = oVdaqErrorInfo(0);
        oHub.lStarhubError = static_cast<int32_t>(oError.dwCode ? oError.dwCode : 1u);
        vSetCardText(oHub.szStarhubError, oError.sText.toLatin1());
        return false;
    }
    oHub.lStarhubError = 0;
    oHub.szStarhubError[0] = '\0';
    int32_t lSize = 0;
    CardInfoReader::bReadI32(hSync, REG_SYNC_COUNT, lSize);
    // The member slots are fixed; a larger count names no further card.
    oHub.lStarhubSize = qBound(0, lSize, CARDINFO_MAX_STARHUB);

    QByteArray baGroup;
    if (plDemoLanbayCounter && oHub.lDemo && (oHub.lFeatures & CARD_FEAT_LANBAY))
        baGroup = QByteArrayLiteral("DemoLanbay") + QByteArray::number((*plDemoLanbayCounter)++);
    for (int32_t l = 0; l < oHub.lStarhubSize; ++l) {
        int32_t lMember = -1;
        CardInfoReader::bReadI32(hSync, REG_SYNC_MEMBER + l, lMember);
        CardInfoReader::bReadI32(hSync, REG_SYNC_CONNECTOR + l, oHub.lStarhubConnector[l]);
        if (lMember >= 0 && lMember <= MAX_MEMBER_INDEX)
            lMember += lListOffset;
        oHub.lStarhubMember[l] = lMember;
        if (!baGroup.isEmpty() && lMember >= 0 && lMember < apoList.size())
            vSetCardText(apoList[lMember]->pszLanbayGroup, baGroup);
    }
    g_oVdaq.vClose(hSync);
    return true;
}

void CardInventory::vProbeLocalStarhubs()
{
    int32_t lSync = 0;
    int32_t lDemoLanbay = 0;
    for (CardInfo* poCard : qAsConst(m_apoLocal)) {
        if (!bProbed(*poCard))
            continue;
        bProbeStarhub(QByteArrayLiteral("sync") + QByteArray::number(lSync++), *poCard, m_apoLocal, 0, &lDemoLanbay);
    }
}

uint32_t CardInventory::updateRemoteSync()
{
    return m_bScanning ? ERR_SCAN_RUNNING : ERR_REMOTE_CARDS_CLOSED;
}

// The driver numbers the sync devices of the remote cards it holds open,
// and counts their members from the first card opened after the scan
// preparation: both refer to this batch, which may follow earlier ones.
void CardInventory::vProbeRemoteStarhubs(int32_t lBatchStart)
{
    uint32_t dwSync = 0;
    for (int32_t l = lBatchStart; l < m_apoRemote.size(); ++l) {
        CardInfo* poCard = m_apoRemote[l];
        if (!bProbed(*poCard))
            continue;
        if (!bProbeStarhub(QByteArrayLiteral("sync") + QByteArray::number(dwSync++), *poCard, m_apoRemote, lBatchStart,
                           nullptr))
            poCard->lStarhubSize = 0;
    }
}

const CardInfo* CardInventory::poFindCached(const CardInfo& oCard) const
{
    for (const CardInfo* poCached : m_apoCached)
        if (qstrcmp(poCached->pszLanbayGroup, oCard.pszLanbayGroup) == 0 && poCached->lInstance == oCard.lInstance)
            return poCached;
    return nullptr;
}

uint32_t CardInventory::reloadDriverForDiscovery(const QStringList& asResources)
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    ScanGuard oGuard(m_bScanning);
    return dwReloadRemote(asResources);
}

int32_t CardInventory::lPrepareRemoteRead()
{
    g_oVdaq.dwSetParam_i32(0, REG_SCAN_PREPARE, 0);
    vReadDriverVersion();
    return m_lDriverVersion & 0xFFFF;
}

uint32_t CardInventory::dwReloadRemote(const QStringList& asResources)
{
    if (!g_oVdaq.hOpen)
        return 0;
    const int32_t lDriverBuild = lPrepareRemoteRead();
    m_oUi.vShowProgress(s_sUpdating, QStringLiteral("Reading info from remote cards..."), asResources.size(),
                        lMinimumDurationMs());
    RemoteRead aoRead = aoReadRemote(asResources, lDriverBuild, nullptr, [this](int32_t lIndex) {
        m_oUi.vSetProgressValue(lIndex);
        m_oUi.vProcessEvents();
    });
    vAdoptRemote(aoRead);
    return 0;
}

uint32_t CardInventory::dwBeginRemoteRead(int32_t* plDriverBuild)
{
    if (m_bScanning)
        return ERR_SCAN_RUNNING;
    m_bScanning = true;
    *plDriverBuild = g_oVdaq.hOpen ? lPrepareRemoteRead() : 0;
    return 0;
}

uint32_t CardInventory::dwEndRemoteRead(RemoteRead& aoRead)
{
    vAdoptRemote(aoRead);
    m_bScanning = false;
    return 0;
}

void CardInventory::vDropRemoteRead(RemoteRead& aoRead)
{
    for (const RemoteCard& oCard : aoRead) {
        if (oCard.hCard)
            g_oVdaq.vClose(oCard.hCard);
        delete oCard.poCard;
    }
    aoRead.clear();
}

CardInventory::RemoteRead CardInventory::aoReadRemote(const QStringList& asResources, int32_t lDriverBuild,
                                                      const std::atomic<bool>* pbStop,
                                                      const std::function<void(int32_t)>& fnOpened)
{
    RemoteRead aoRead;
    if (!g_oVdaq.hOpen)
        return aoRead;
    for (int32_t lIndex = 0; lIndex < asResources.size(); ++lIndex) {
        if (pbStop && pbStop->load())
            break;
        const QString& sName = asResources[lIndex];
        const QByteArray baName = sName.toLatin1();
        RemoteCard oRemote;
        oRemote.sName = sName;
        oRemote.hCard = g_oVdaq.hOpen(baName.constData());
        if (fnOpened)
            fnOpened(lIndex);

        auto* poCard = new CardInfo();
        oRemote.poCard = poCard;
        poCard->bRemote = true;
        vSetCardText(poCard->pszDeviceName, baName);
        vSetCardText(poCard->pszVISA, baName);
        const RemoteResourceName oSplit = RemoteResourceName::oSplit(sName);
        vSetCardText(poCard->pszLanbayGroup, oSplit.baHost);
        poCard->lInstance = oSplit.dwInstance;

        if (oRemote.hCard) {
            CardInfoReader::bReadI32(oRemote.hCard, VDAQ_REG_DEMO_FLAG, poCard->lDemo);
            CardInfoReader::vReadCardInfo(oRemote.hCard, *poCard, lDriverBuild);
            CardInfoReader::vReadLanbayInfo(oRemote.hCard, *poCard);
            CardInfoReader::vSetupStarhub(*poCard);
        } else {
            // What the driver knows of a card it could not open is read
            // right after the open, before any other call.
            oRemote.oError = oVdaqErrorInfo(0);
            if (oRemote.oError.dwCode != VDAQ_ERR_NO_DEVICE) {
                CardInfoReader::vReadIdentity(0, *poCard);
                CardInfoReader::bReadI32(0, VDAQ_REG_FEATURES, poCard->lFeatures);
                CardInfoReader::vReadLanbayInfo(0, *poCard);
            }
        }
        aoRead.append(oRemote);
    }
    return aoRead;
}

void CardInventory::vAdoptRemote(RemoteRead& aoRead)
{
    const int32_t lBatchStart = m_apoRemote.size();
    const int32_t lRead = aoRead.size();
    QVector<OpenedCard> aoOpened;
    for (const RemoteCard& oRemote : aoRead) {
        CardInfo* poCard = oRemote.poCard;
        if (oRemote.hCard) {
            aoOpened.append(OpenedCard{oRemote.hCard, poCard});
            m_apoRemote.append(poCard);
            continue;
        }
        const VdaqErrorInfo& oError = oRemote.oError;
        if (oError.dwCode == VDAQ_ERR_NO_DEVICE) {
            delete poCard;
            continue;
        }
        const QString sHead = sOpenFailedHead(*poCard, oRemote.sName, oError.sText);
        switch (oError.dwCode) {
        case VDAQ_ERR_USED_BY_OTHER:
            poCard->bUsedByOther = true;
            vSetCardText(poCard->szStatus, QByteArrayLiteral("used by other application"));
            break;
        case VDAQ_ERR_POWER_CYCLE:
            m_oUi.vForceProgressVisible();
            m_oUi.vShowWarning(s_sDriverOpen, sHead + QString::fromLatin1(s_pszPowerCycleHint));
            poCard->bPowerCycle = true;
            vSetCardText(poCard->szStatus, QByteArrayLiteral("power cycle needed"));
            break;
        case VDAQ_ERR_NETWORK_TIMEOUT:
            m_oUi.vForceProgressVisible();
            m_oUi.vShowWarning(s_sDriverOpen, sHead + QString::fromLatin1(s_pszTimeoutHint));
            poCard->bNetworkTimeout = true;
            vSetCardText(poCard->szStatus, oError.sText.toLatin1());
            // What the cached list knows about the card stands in for the
            // answer the host did not give.
            if (const CardInfo* poCached = poFindCached(*poCard)) {
                poCard->lCardType = poCached->lCardType;
                poCard->lSerialNumber = poCached->lSerialNumber;
                poCard->lLanbayType = poCached->lLanbayType;
                poCard->lLanbaySerialNumber = poCached->lLanbaySerialNumber;
                poCard->lLanbayFwVersion = poCached->lLanbayFwVersion;
                poCard->llLanbayMac = poCached->llLanbayMac;
            }
            break;
        case VDAQ_ERR_ACCESS_RESTRICTED:
            poCard->bAccessRestricted = true;
            vSetCardText(poCard->szStatus, oError.sText.toLatin1());
            break;
        default:
            m_oUi.vForceProgressVisible();
            m_oUi.vShowWarning(s_sDriverOpen, sHead + QString::fromLatin1(s_pszLogHint));
            poCard->bOpenError = true;
            vSetCardText(poCard->szStatus, oError.sText.toLatin1());
            break;
        }
        m_apoRemote.append(poCard);
    }
    aoRead.clear();
    m_oUi.vSetProgressValue(lRead);
    m_oUi.vHideProgress();

    // The cards stay open while their star-hubs are probed.
    vProbeRemoteStarhubs(lBatchStart);
    vCloseAll(aoOpened);
}
