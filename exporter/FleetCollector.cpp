#include "exporter/FleetCollector.h"

#include "common/LanbayMonitor.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInfoReader.h"
#include "control/core/CardSeries.h"
#include "control/core/FirmwareVersionText.h"
#include "control/core/RemoteResourceName.h"
#include "control/core/SensorRead.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "exporter/ResultFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t REG_SCAN_PREPARE = 200122;
constexpr int32_t REG_MAPPING_STATE = 200124;
constexpr int32_t MAPPING_IGNORED = 2;

QString sDeviceText(const char* pszText, size_t dwSize)
{
    return QString::fromLatin1(pszText, static_cast<int>(qstrnlen(pszText, dwSize)));
}

} // namespace

// A cached remote card as the store knows it.
struct FleetCollector::CachedCard
{
    QString sDevice;
    QString sHost;
    int32_t lCardType = 0;
    int32_t lSerialNumber = 0;
    int32_t lLanbayType = 0;
    int32_t lLanbaySerialNumber = 0;
};

// What identifies one version of the store file: a write replaces the file
// (new inode) or at least changes its time.
struct FleetCollector::FileStamp
{
    bool bExists = false;
    dev_t dwDevice = 0;
    ino_t dwInode = 0;
    int64_t llSize = 0;
    int64_t llModifiedNs = 0;

    static FileStamp oOf(const QString& sPath)
    {
        FileStamp oStamp;
        struct stat oStat
        {
        };
        if (::stat(QFile::encodeName(sPath).constData(), &oStat) != 0)
            return oStamp;
        oStamp.bExists = true;
        oStamp.dwDevice = oStat.st_dev;
        oStamp.dwInode = oStat.st_ino;
        oStamp.llSize = oStat.st_size;
        oStamp.llModifiedNs = int64_t(oStat.st_mtim.tv_sec) * 1000000000 + oStat.st_mtim.tv_nsec;
        return oStamp;
    }
    bool operator==(const FileStamp& o) const
    {
        return bExists == o.bExists && dwDevice == o.dwDevice && dwInode == o.dwInode && llSize == o.llSize &&
               llModifiedNs == o.llModifiedNs;
    }
};

// What a card's firmware and sensor list were when last read: they change
// only with a firmware update, so they are read again after a while, not on
// every collection.
struct FleetCollector::InfoCache
{
    struct Entry
    {
        int32_t lCardType = 0;
        int32_t lSerialNumber = 0;
        Clock::time_point oRead;
        std::shared_ptr<const CardInfo> poCard;
        QVector<SensorEntry> aoSensors;
    };
    std::mutex oMutex;
    QHash<QString, Entry> oEntries;
    int64_t llMaxAgeMs = 0;

    // Reads the open card hCard into oOut; returns the number of failures.
    int32_t lRead(drv_handle hCard, int32_t lDriverBuild, CardReading& oOut);
};

struct FleetCollector::BoxJob
{
    QString sHost;
    QVector<CachedCard> aoCards;
    // Guarded by Shared::oMutex.
    bool bStateDone = false;
    bool bDone = false;
    int32_t lState = -1;
    uint32_t dwResult = 0;
    QString sName;
    QVector<CardReading> aoReadings;
    int32_t lErrors = 0;
};

struct FleetCollector::LocalJob
{
    // Guarded by Shared::oMutex.
    bool bDone = false;
    QVector<CardReading> aoCards;
    int32_t lErrors = 0;
};

struct FleetCollector::ScanJob
{
    // Guarded by Shared::oMutex.
    bool bDone = false;
    ResultFolder::Scan oScan;
};

int32_t FleetCollector::InfoCache::lRead(drv_handle hCard, int32_t lDriverBuild, CardReading& oOut)
{
    CardInfoReader::bReadI32(hCard, VDAQ_REG_CARD_TYPE, oOut.lCardType);
    CardInfoReader::bReadI32(hCard, VDAQ_REG_SERIAL_NUMBER, oOut.lSerialNumber);

    Entry oEntry;
    bool bFresh = false;
    {
        std::lock_guard<std::mutex> oLock(oMutex);
        const auto it = oEntries.constFind(oOut.sDevice);
        if (it != oEntries.constEnd() && it->lCardType == oOut.lCardType && it->lSerialNumber == oOut.lSerialNumber &&
            Clock::now() - it->oRead < std::chrono::milliseconds(llMaxAgeMs)) {
            oEntry = *it;
            bFresh = true;
        }
    }
    if (!bFresh) {
        auto poCard = std::make_shared<CardInfo>();
        vSetCardText(poCard->pszDeviceName, oOut.sDevice.toLatin1());
        poCard->bRemote = oOut.bRemote;
        CardInfoReader::bReadI32(hCard, VDAQ_REG_DEMO_FLAG, poCard->lDemo);
        CardInfoReader::vReadCardInfo(hCard, *poCard, lDriverBuild);
        if (oOut.bRemote || (poCard->lDemo && (poCard->lFeatures & CARD_FEAT_LANBAY)))
            CardInfoReader::vReadLanbayInfo(hCard, *poCard);
        const uint32_t dwMasks = SensorRead::dwCardSensors(hCard, *poCard, oEntry.aoSensors);
        if (dwMasks != 0) {
            oOut.lState = CardReading::FAILED;
            oOut.dwError = dwMasks;
            oOut.sStatus = oVdaqErrorInfo(hCard).sText;
            return 1;
        }
        oEntry.lCardType = oOut.lCardType;
        oEntry.lSerialNumber = oOut.lSerialNumber;
        oEntry.oRead = Clock::now();
        oEntry.poCard = poCard;
        std::lock_guard<std::mutex> oLock(oMutex);
        oEntries.insert(oOut.sDevice, oEntry);
    }

    const CardInfo& oCard = *oEntry.poCard;
    if (CardSeries::bNewer(oCard.lSeries())) {
        oOut.sFirmwareControl = FirmwareVersionText::sComponentVersion(oCard.lFwCtrl);
        oOut.sFirmwareGolden = FirmwareVersionText::sGoldenVersion(oCard.lFwCtrlGolden);
        oOut.sFirmwareActive = FirmwareVersionText::sActiveControlVersion(oCard.lFwCtrlActive, oCard.lFwCtrlGolden);
    } else {
        oOut.sFirmwareControl = FirmwareVersionText::sHalfWords(oCard.lFwCtrl);
    }

    oOut.aoSensors.reserve(oEntry.aoSensors.size());
    for (const SensorEntry& oSensor : qAsConst(oEntry.aoSensors)) {
        SensorReading oReading;
        const uint32_t dwError = SensorRead::dwRead(hCard, oSensor, oReading);
        // A card or box that drops out fails every further read with its
        // time-out: the first failure ends the pass.
        if (dwError != 0) {
            oOut.lState = CardReading::FAILED;
            oOut.dwError = dwError;
            oOut.sStatus = oVdaqErrorInfo(hCard).sText;
            return 1;
        }
        oOut.aoSensors.append(oReading);
    }
    return 0;
}

FleetCollector::FleetCollector(const Options& oOptions)
    : m_oOptions(oOptions), m_poInfo(std::make_shared<InfoCache>()), m_poShared(std::make_shared<Shared>()),
      m_poCachedStamp(std::make_unique<FileStamp>())
{
    m_poInfo->llMaxAgeMs = oOptions.llCardInfoMaxAgeMs;
}

FleetCollector::~FleetCollector() = default;

bool FleetCollector::bWaitForBoxThreads(int64_t llTimeoutMs)
{
    std::unique_lock<std::mutex> oLock(m_poShared->oMutex);
    return m_poShared->oEnded.wait_for(oLock, std::chrono::milliseconds(llTimeoutMs),
                                       [this] { return m_poShared->lRunning.load() == 0; });
}

void FleetCollector::vLoadCachedCards()
{
    // Reading the store costs more than the rest of a collection; it changes
    // only with a discovery or an edit, which changes the file.
    const FileStamp oStamp = FileStamp::oOf(DrvRegLocation());
    if (m_bCachedCardsRead && oStamp == *m_poCachedStamp)
        return;
    QStringList asProblems;
    const QList<CardInfo*> apoCached = CachedCardStore::apoLoad(&asProblems);
    m_aoCachedCards.clear();
    QSet<QString> oSeen;
    for (const CardInfo* poCached : apoCached) {
        CachedCard oCard;
        oCard.sDevice = sDeviceText(poCached->pszVISA, sizeof poCached->pszVISA);
        // A card listed twice (a store edited by hand) is one card: a
        // second series of the same labels would make Prometheus refuse the
        // whole scrape.
        if (oSeen.contains(oCard.sDevice))
            continue;
        oSeen.insert(oCard.sDevice);
        oCard.sHost = sDeviceText(poCached->pszLanbayGroup, sizeof poCached->pszLanbayGroup);
        oCard.lCardType = poCached->lCardType;
        oCard.lSerialNumber = poCached->lSerialNumber;
        oCard.lLanbayType = poCached->lLanbayType;
        oCard.lLanbaySerialNumber = poCached->lLanbaySerialNumber;
        m_aoCachedCards.append(oCard);
    }
    qDeleteAll(apoCached);
    *m_poCachedStamp = oStamp;
    m_bCachedCardsRead = true;
}

namespace {

using CachedCard = FleetCollector::CachedCard;

// A card that did not open: busy when another program holds it (no error of
// the station), else failed. Returns the errors it adds.
int32_t lOpenFailed(const VdaqErrorInfo& oError, CardReading& oCard)
{
    oCard.dwError = oError.dwCode;
    oCard.sStatus = oError.sText;
    if (oError.dwCode == VDAQ_ERR_USED_BY_OTHER) {
        oCard.lState = CardReading::BUSY;
        return 0;
    }
    oCard.lState = CardReading::FAILED;
    return 1;
}

void vRunBoxJob(std::shared_ptr<FleetCollector::BoxJob> poJob, std::shared_ptr<FleetCollector::InfoCache> poInfo,
                std::shared_ptr<FleetCollector::Shared> poShared, uint32_t dwTimeoutMs, int32_t lDriverBuild)
{
    char szName[LanbayMonitor::NAME_SIZE] = {};
    int32_t lState = LanbayMonitor::STATE_NO_REPLY;
    const QByteArray baHost = poJob->sHost.toLatin1();
    const uint32_t dwResult = LanbayMonitor::dwGetLanbayState(baHost.constData(), dwTimeoutMs, szName, &lState);
    {
        std::lock_guard<std::mutex> oLock(poShared->oMutex);
        poJob->bStateDone = true;
        poJob->dwResult = dwResult;
        poJob->lState = dwResult == LanbayMonitor::RESULT_OK ? lState : -1;
        poJob->sName = QString::fromLatin1(szName, static_cast<int>(qstrnlen(szName, sizeof szName)));
        if (dwResult != LanbayMonitor::RESULT_OK)
            ++poJob->lErrors;
    }

    QVector<CardReading> aoReadings;
    int32_t lErrors = 0;
    for (const CachedCard& oCached : qAsConst(poJob->aoCards)) {
        CardReading oCard;
        oCard.sDevice = oCached.sDevice;
        oCard.lCardType = oCached.lCardType;
        oCard.lSerialNumber = oCached.lSerialNumber;
        oCard.bRemote = true;
        oCard.sBox = poJob->sHost;
        const LanbayMonitor::CardAccess eAccess = LanbayMonitor::eCardAccess(dwResult, lState);
        if (eAccess == LanbayMonitor::CardAccess::UNREACHABLE) {
            // Opening would only wait for the driver's network time-out.
            oCard.lState = CardReading::UNREACHABLE;
        } else if (eAccess == LanbayMonitor::CardAccess::BUSY) {
            // A program of another PC or of this one works with the box: its
            // cards are not touched, so the exporter never takes a card from
            // under a test or competes with its transfers.
            oCard.lState = CardReading::BUSY;
        } else {
            const QByteArray baName = oCached.sDevice.toLatin1();
            const drv_handle hCard = g_oVdaq.hOpen(baName.constData());
            if (hCard) {
                lErrors += poInfo->lRead(hCard, lDriverBuild, oCard);
                g_oVdaq.vClose(hCard);
            } else {
                lErrors += lOpenFailed(oVdaqErrorInfo(0), oCard);
            }
        }
        aoReadings.append(oCard);
    }
    {
        std::lock_guard<std::mutex> oLock(poShared->oMutex);
        poJob->aoReadings = aoReadings;
        poJob->lErrors += lErrors;
        poJob->bDone = true;
        --poShared->lRunning;
    }
    poShared->oEnded.notify_all();
}

// The local cards, each opened alone, read and closed at once.
void vCollectLocal(FleetCollector::InfoCache& oInfo, int32_t lMaxLocalCards, int32_t lDriverBuild,
                   QVector<CardReading>& aoCards, int32_t& lErrors)
{
    for (int32_t lIndex = 0; lIndex < lMaxLocalCards; ++lIndex) {
        CardReading oCard;
        oCard.sDevice = QStringLiteral("/dev/vdaq%1").arg(lIndex);
        const QByteArray baName = oCard.sDevice.toLatin1();
        const drv_handle hCard = g_oVdaq.hOpen(baName.constData());
        if (!hCard) {
            const VdaqErrorInfo oError = oVdaqErrorInfo(0);
            if (oError.bEndOfLocalCards())
                break;
            // After a failed open the null handle describes the card that failed.
            CardInfo oIdentity;
            CardInfoReader::vReadIdentity(0, oIdentity);
            oCard.lCardType = oIdentity.lCardType;
            oCard.lSerialNumber = oIdentity.lSerialNumber;
            lErrors += lOpenFailed(oError, oCard);
            aoCards.append(oCard);
            continue;
        }
        int32_t lMapping = 0;
        CardInfoReader::bReadI32(hCard, REG_MAPPING_STATE, lMapping);
        // A remote card mapped to a local name is reported with its box.
        if (lMapping != MAPPING_IGNORED) {
            lErrors += oInfo.lRead(hCard, lDriverBuild, oCard);
            aoCards.append(oCard);
        }
        g_oVdaq.vClose(hCard);
    }
}

void vRunLocalJob(std::shared_ptr<FleetCollector::LocalJob> poJob, std::shared_ptr<FleetCollector::InfoCache> poInfo,
                  std::shared_ptr<FleetCollector::Shared> poShared, int32_t lMaxLocalCards, int32_t lDriverBuild)
{
    QVector<CardReading> aoCards;
    int32_t lErrors = 0;
    vCollectLocal(*poInfo, lMaxLocalCards, lDriverBuild, aoCards, lErrors);
    {
        std::lock_guard<std::mutex> oLock(poShared->oMutex);
        poJob->aoCards = aoCards;
        poJob->lErrors = lErrors;
        poJob->bDone = true;
        --poShared->lRunning;
    }
    poShared->oEnded.notify_all();
}

void vRunScanJob(std::shared_ptr<FleetCollector::ScanJob> poJob, std::shared_ptr<FleetCollector::Shared> poShared,
                 QString sFolder)
{
    const ResultFolder::Scan oScan = ResultFolder::oScan(sFolder);
    {
        std::lock_guard<std::mutex> oLock(poShared->oMutex);
        poJob->oScan = oScan;
        poJob->bDone = true;
        --poShared->lRunning;
    }
    poShared->oEnded.notify_all();
}

// Identity of a card whose part did not end in time: not read by this collection.
CardReading oNotInTime(const CardReading& oLast)
{
    CardReading oCard;
    oCard.sDevice = oLast.sDevice;
    oCard.lCardType = oLast.lCardType;
    oCard.lSerialNumber = oLast.lSerialNumber;
    oCard.bRemote = oLast.bRemote;
    oCard.sBox = oLast.sBox;
    oCard.lState = CardReading::FAILED;
    oCard.sStatus = QStringLiteral("no answer within the time limit");
    return oCard;
}

} // namespace

QString FleetCollector::sResultDevice(const QString& sDevice, const QHash<QString, QString>& oCachedByAddress)
{
    const QString sCanonical = RemoteResourceName::sCanonical(sDevice);
    if (sCanonical == sDevice && !sDevice.startsWith(QLatin1String("TCPIP"), Qt::CaseInsensitive))
        return sDevice;
    const RemoteResourceName oName = RemoteResourceName::oSplit(sCanonical);
    const QString sAddress = QString::fromLatin1(oName.baHost) + QLatin1Char('/') + QString::number(oName.dwInstance);
    return oCachedByAddress.value(sAddress, sCanonical);
}

void FleetCollector::vTakeBoxAnswers()
{
    for (const auto& oEntry : m_oBusyHosts) {
        const BoxJob& oJob = *oEntry.second;
        if (!oJob.bStateDone)
            continue;
        m_oBoxStates.insert(oJob.sHost, oJob.lState >= 0 ? oJob.lState : int32_t(LanbayMonitor::STATE_NO_REPLY));
        if (oJob.lState > LanbayMonitor::STATE_NO_REPLY)
            m_oBoxNames.insert(oJob.sHost, oJob.sName);
    }
}

std::shared_ptr<FleetReading> FleetCollector::poCollect()
{
    QElapsedTimer oTimer;
    oTimer.start();
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(m_oOptions.llTimeLimitMs);
    auto poReading = std::make_shared<FleetReading>();
    if (!g_oVdaq.hOpen) {
        ++poReading->lErrors;
        return poReading;
    }

    // The driver reads its store and devices again (new demo cards, a
    // changed scenario) only when asked to.
    g_oVdaq.dwSetParam_i32(0, REG_SCAN_PREPARE, 0);
    int32_t lDriverVersion = 0;
    CardInfoReader::bReadI32(0, VDAQ_REG_DRIVER_VERSION, lDriverVersion);
    const int32_t lDriverBuild = lDriverVersion & 0xFFFF;

    // The boxes first: their answers take longest and come in parallel.
    vLoadCachedCards();
    QVector<std::shared_ptr<BoxJob>> aoJobs;
    QHash<QString, BoxReading> oBoxInfo;
    QHash<QString, QString> oCachedByAddress; // "host/instance" to the cached card's name
    for (const CachedCard& oCached : qAsConst(m_aoCachedCards)) {
        const QString& sHost = oCached.sHost;
        const RemoteResourceName oName = RemoteResourceName::oSplit(oCached.sDevice);
        oCachedByAddress.insert(
            QString::fromLatin1(oName.baHost) + QLatin1Char('/') + QString::number(oName.dwInstance), oCached.sDevice);
        std::shared_ptr<BoxJob> poJob;
        for (const auto& poKnown : qAsConst(aoJobs))
            if (poKnown->sHost == sHost)
                poJob = poKnown;
        if (!poJob) {
            poJob = std::make_shared<BoxJob>();
            poJob->sHost = sHost;
            aoJobs.append(poJob);
            BoxReading oBox;
            oBox.sAddress = sHost;
            oBoxInfo.insert(sHost, oBox);
        }
        poJob->aoCards.append(oCached);
        BoxReading& oBox = oBoxInfo[sHost];
        if (oCached.lLanbayType != 0) {
            oBox.bModel = true;
            oBox.lLanbayType = oCached.lLanbayType;
            oBox.lLanbaySerialNumber = oCached.lLanbaySerialNumber;
        }
    }

    QVector<std::shared_ptr<BoxJob>> aoStarted;
    {
        std::lock_guard<std::mutex> oLock(m_poShared->oMutex);
        vTakeBoxAnswers();
        for (auto it = m_oBusyHosts.begin(); it != m_oBusyHosts.end();)
            it = it->second->bDone ? m_oBusyHosts.erase(it) : std::next(it);
        for (const auto& poJob : qAsConst(aoJobs)) {
            if (m_oBusyHosts.count(poJob->sHost))
                continue; // its last thread still waits for an answer
            ++m_poShared->lRunning;
            m_oBusyHosts[poJob->sHost] = poJob;
            aoStarted.append(poJob);
            std::thread(vRunBoxJob, poJob, m_poInfo, m_poShared, m_oOptions.dwBoxTimeoutMs, lDriverBuild).detach();
        }
        // The local cards and the result folder on threads of their own too:
        // a driver that hangs in an open, or a file that blocks, must not
        // hold the collection beyond its limit.
        // A pass that ended after its collection is the last one now.
        if (m_poLocalJob && m_poLocalJob->bDone)
            m_aoLastLocal = m_poLocalJob->aoCards;
        if (m_poScanJob && m_poScanJob->bDone) {
            m_aoLastResults = m_poScanJob->oScan.aoResults;
            m_lLastIgnored = m_poScanJob->oScan.lIgnored;
        }
        if (!m_poLocalJob || m_poLocalJob->bDone) {
            m_poLocalJob = std::make_shared<LocalJob>();
            ++m_poShared->lRunning;
            std::thread(vRunLocalJob, m_poLocalJob, m_poInfo, m_poShared, m_oOptions.lMaxLocalCards, lDriverBuild)
                .detach();
        }
        if (!m_poScanJob || m_poScanJob->bDone) {
            m_poScanJob = std::make_shared<ScanJob>();
            ++m_poShared->lRunning;
            std::thread(vRunScanJob, m_poScanJob, m_poShared, m_oOptions.sResultFolder).detach();
        }
    }
    const std::shared_ptr<LocalJob> poLocal = m_poLocalJob;
    const std::shared_ptr<ScanJob> poScan = m_poScanJob;

    std::unique_lock<std::mutex> oLock(m_poShared->oMutex);
    m_poShared->oEnded.wait_until(oLock, oDeadline, [&aoStarted, &poLocal, &poScan] {
        if (!poLocal->bDone || !poScan->bDone)
            return false;
        for (const auto& poJob : qAsConst(aoStarted))
            if (!poJob->bDone)
                return false;
        return true;
    });

    // A pass still running from an earlier collection counts when it ended
    // meanwhile; otherwise the last one that ended stands in.
    if (poLocal->bDone) {
        poReading->aoCards = poLocal->aoCards;
        poReading->lErrors += poLocal->lErrors;
        m_aoLastLocal = poLocal->aoCards;
    } else {
        ++poReading->lErrors;
        for (const CardReading& oLast : qAsConst(m_aoLastLocal))
            poReading->aoCards.append(oNotInTime(oLast));
    }
    if (poScan->bDone) {
        m_aoLastResults = poScan->oScan.aoResults;
        m_lLastIgnored = poScan->oScan.lIgnored;
    } else {
        ++poReading->lErrors;
    }
    poReading->aoResults = m_aoLastResults;
    poReading->lResultFilesIgnored = m_lLastIgnored;
    for (StoredResult& oResult : poReading->aoResults)
        if (oResult.bHasCard)
            oResult.sDevice = sResultDevice(oResult.sDevice, oCachedByAddress);

    // Every box shows one state: this query's answer, or the last answer its
    // queries gave (also one that came after its collection ended), or none.
    vTakeBoxAnswers();
    for (const auto& poJob : qAsConst(aoJobs)) {
        BoxReading oBox = oBoxInfo.value(poJob->sHost);
        const bool bStarted = aoStarted.contains(poJob);
        if (!bStarted || !poJob->bStateDone)
            ++poReading->lErrors; // no answer in time, or the last thread still waits
        oBox.lState = m_oBoxStates.value(poJob->sHost, LanbayMonitor::STATE_NO_REPLY);
        if (bStarted && poJob->bStateDone)
            oBox.dwResult = poJob->dwResult;
        oBox.sName = m_oBoxNames.value(poJob->sHost);
        poReading->aoBoxes.append(oBox);
        if (bStarted && poJob->bDone) {
            poReading->aoCards += poJob->aoReadings;
            poReading->lErrors += poJob->lErrors;
            continue;
        }
        if (bStarted)
            poReading->lErrors += poJob->lErrors;
        for (const CachedCard& oCached : qAsConst(poJob->aoCards)) {
            CardReading oCard;
            oCard.sDevice = oCached.sDevice;
            oCard.lCardType = oCached.lCardType;
            oCard.lSerialNumber = oCached.lSerialNumber;
            oCard.bRemote = true;
            oCard.sBox = poJob->sHost;
            poReading->aoCards.append(oNotInTime(oCard));
        }
    }
    oLock.unlock();
    poReading->dDurationSeconds = static_cast<double>(oTimer.nsecsElapsed()) / 1e9;
    return poReading;
}
